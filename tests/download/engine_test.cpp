// The download engine in process: size texts, the worker cap, the stall
// limit, replies of the wrong length, files that cannot be fetched, and the
// temp files that keep a target whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "download/engine_fixture.h"
#include "support/common/cancel.h"
#include "support/fake_rest.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3_server.h"
#include "transfer/download.h"
#include "utils/output.h"

namespace veskv2::transfer::download {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;

TEST(FormatSizeTest, SiUnitsWithOneDecimalBelowTen) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {7, "7 B"},
      {9, "9 B"},
      {10, "10 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1500, "1.5 kB"},
      {9949, "9.9 kB"},
      {9950, "10 kB"},
      {150000, "150 kB"},
      {999999, "1000 kB"},
      {1500000, "1.5 MB"},
      {15000000, "15 MB"},
      {1073741824, "1.1 GB"},
      {18446744073709551615ull, "18 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(WorkerCountTest, ProcessorsByDefaultNeverAboveTheCap) {
  EXPECT_EQ(downloadWorkerCount(8, 0), 8);
  EXPECT_EQ(downloadWorkerCount(0, 0), 1);
  EXPECT_EQ(downloadWorkerCount(8, 3), 3);
  EXPECT_EQ(downloadWorkerCount(8, 500), MaxWorkers);
  EXPECT_EQ(downloadWorkerCount(256, -1), MaxWorkers);
}

TEST_F(EngineTest, ABatchRunsAtMostTheCapOfWorkers) {
  auto d = NewDownloader({}, 1000);
  EXPECT_FALSE(d.Download());
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "Using: 64 workers to download 0 files");
}

DownloadJob job(std::string url, std::string localPath, std::optional<uint64_t> size = std::nullopt) {
  return {.S3url = std::move(url), .LocalPath = std::move(localPath), .Size = size, .Failure = std::nullopt};
}

std::string fileName(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "f%d", i);
  return text;
}

// Many jobs on a few workers: every good file whole, the bad one tried three
// times and named in the summary.
TEST_F(EngineTest, ABatchDownloadsEveryJobAndReportsTheFailedOne) {
  std::vector<DownloadJob> jobs;
  for (int i = 0; i < 40; ++i) {
    std::string name = fileName(i);
    jobs.push_back(job(rest.AddDownload(name, std::string(1000 + i, static_cast<char>('a' + i % 26))), Path(name)));
  }
  jobs.push_back(job(rest.DownloadUrl("missing", std::chrono::hours(1)), Path("missing")));
  auto d = NewDownloader(jobs, 4);
  auto err = d.Download();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Errors during downloading files, please check output.");
  for (int i = 0; i < 40; ++i) {
    std::string name = fileName(i);
    EXPECT_EQ(testsupport::ReadFile(Path(name)), std::string(1000 + i, static_cast<char>('a' + i % 26)));
  }
  EXPECT_EQ(Names().size(), 40u);
  EXPECT_EQ(rest.RequestsTo("GET", "/download/missing").size(), 3u);
  const std::string text = out.str();
  EXPECT_NE(text.find("Using: 4 workers to download 41 files\n"), std::string::npos);
  EXPECT_NE(text.find("Finished downloading 40 files in "), std::string::npos);
  std::string summary = "after 2 retries : 1 files. Please check output for details.\n   ";
  summary += Path("missing");
  summary += " in error, not downloaded.\n";
  EXPECT_NE(text.find(summary), std::string::npos) << text;
}

// A reply that moves nothing for the stall limit fails its attempt instead
// of hanging; the target is untouched and no temp file is left.
TEST_F(EngineTest, AStalledDownloadFailsItsAttempt) {
  testsupport::WriteFile(Path("a.txt"), "before");
  FakeReply slow;
  slow.body = "late bytes";
  slow.delay = std::chrono::seconds(8);  // cut short when the fake stops
  rest.Script("GET", "/download/{name}", {slow});
  rest.SetDownload("a", "late bytes");
  TransferOptions options;
  options.stallLimit = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  auto err = DownloadFile(Path("a.txt"), rest.DownloadUrl("a", std::chrono::hours(1)), false, std::nullopt, options);
  ASSERT_TRUE(err);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << "the reply was waited for";
  EXPECT_NE(err->Text().find("no data moved for 1 seconds"), std::string::npos) << err->Text();
  EXPECT_EQ(err->Text().find("X-Amz-Signature"), std::string::npos) << err->Text();
  EXPECT_EQ(testsupport::ReadFile(Path("a.txt")), "before");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

// Once its token is raised a batch stops its transfers, also those
// that wait on a silent server, fetches none of the jobs left, removes the
// temp files and fails with the interruption, without retry or summary lines.
TEST_F(EngineTest, AnInterruptedBatchStopsAndLeavesNoTempFiles) {
  FakeReply silent;
  silent.body = "never";
  silent.delay = std::chrono::minutes(10);
  rest.Script("GET", "/download/{name}", {silent, silent, silent});
  std::vector<DownloadJob> jobs;
  for (int i = 0; i < 8; ++i)
    jobs.push_back(job(rest.DownloadUrl(fileName(i), std::chrono::hours(1)), Path(fileName(i))));
  support::CancelToken cancel;
  std::thread raiser([&] {
    while (rest.Requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel.Cancel(SIGINT);
  });
  auto d = NewDownloader(jobs, 3);
  d.transfer.cancel = &cancel;
  auto err = d.Download();
  raiser.join();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Download interrupted by SIGINT");
  EXPECT_NE(err->As<support::Interrupted>(), nullptr);
  EXPECT_EQ(rest.Requests().size(), 3u);
  EXPECT_EQ(Names(), std::vector<std::string>{});
  EXPECT_EQ(out.str().find("Retrying"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Finished"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("in error"), std::string::npos) << out.str();
}

// A target that is a link is replaced by the file, never written through.
TEST_F(EngineTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  testsupport::TempDir elsewhere;
  const std::string victim = elsewhere.path() + "/victim";
  testsupport::WriteFile(victim, "untouched");
  ASSERT_EQ(::symlink(victim.c_str(), Path("a.txt").c_str()), 0);
  auto err = DownloadFile(Path("a.txt"), rest.AddDownload("a", "fresh"), false);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(testsupport::ReadFile(victim), "untouched");
  struct stat st {};
  ASSERT_EQ(::lstat(Path("a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::ReadFile(Path("a.txt")), "fresh");
}

// The file is made with 0666 less the umask, like any new file.
TEST_F(EngineTest, TheFileGetsTheModeOfANewFile) {
  mode_t old = ::umask(022);
  auto err = DownloadFile(Path("m.bin"), rest.AddDownload("m", std::string(3 << 20, 'm')), false);
  ::umask(old);
  ASSERT_FALSE(err) << err->Text();
  struct stat st {};
  ASSERT_EQ(::stat(Path("m.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), size_t{3} << 20);
  EXPECT_EQ(Names(), std::vector<std::string>{"m.bin"});
}

// A folder that does not exist: the attempt fails before any request.
TEST_F(EngineTest, AMissingFolderFailsBeforeTheRequest) {
  auto err = DownloadFile(Path("no/such/a.txt"), rest.AddDownload("a", "x"), false);
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("No such file or directory"), std::string::npos) << err->Text();
  EXPECT_TRUE(rest.RequestsTo("GET", "/download/a").empty());
}

TEST(CheckLocalPathTest, RefusesWhatNoFileCanBeNamed) {
  std::string deep;  // 40 segments of 101 bytes: 4040 bytes
  for (int i = 0; i < 40; ++i) deep += "/" + std::string(100, 'd');
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"a.txt", true},
      {"/out/" + std::string(255, 'n'), true},
      {"/out/" + std::string(256, 'n'), false},
      {std::string(256, 'n'), false},
      {deep + "/" + std::string(54, 'f'), true},   // 4095 bytes
      {deep + "/" + std::string(55, 'f'), false},  // PATH_MAX
  };
  for (const Case& c : cases) {
    auto err = CheckLocalPath(c.path);
    EXPECT_EQ(!err, c.ok) << c.path.size();
    if (err) {
      EXPECT_TRUE(err->Text().ends_with(": File name too long")) << err->Text();
    }
  }
}

// Lists the target's folder when the request goes out, while the temp file is open.
class PeekingClient : public support::http::Client {
 public:
  explicit PeekingClient(std::function<void()> peek) : peek_(std::move(peek)) {}
  support::Result<support::http::Response> Stream(const support::http::Request& request,
                                                  const support::http::BodySink& sink) const override {
    peek_();
    return support::http::DefaultClient()->Stream(request, sink);
  }

 private:
  std::function<void()> peek_;
};

// Names up to NAME_MAX download: the temp name is the name cut short enough
// (never inside a character), a dot, ten digits and ".tmp".
TEST_F(EngineTest, TheTempNameStaysWithinNameMaxWhateverTheName) {
  std::string accented;  // 255 bytes of two-byte characters and one "x"
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";
  accented += "x";
  const std::string names[] = {"a.txt", std::string(240, 'n'), std::string(241, 'n'), std::string(255, 'n'), accented};
  const std::string url = rest.AddDownload("n", "bytes");
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    std::vector<std::string> during;
    TransferOptions options;
    options.client = std::make_shared<PeekingClient>([&] { during = Names(); });
    auto err = DownloadFile(Path(name), url, false, 5, options);
    ASSERT_FALSE(err) << err->Text();
    ASSERT_EQ(during.size(), 1u);
    const std::string& temp = during[0];
    EXPECT_LE(temp.size(), size_t{255});
    ASSERT_TRUE(std::regex_match(temp, std::regex("(.*)\\.[0-9]{10}\\.tmp"))) << temp;
    const std::string stem = temp.substr(0, temp.size() - 15);
    EXPECT_TRUE(name.starts_with(stem));
    if (stem.size() < name.size()) {
      EXPECT_GE(stem.size(), size_t{239});
      EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0, 0x80);
    }
    EXPECT_EQ(testsupport::ReadFile(Path(name)), "bytes");
    EXPECT_EQ(Names(), std::vector<std::string>{name});
    fs::remove(Path(name));
  }

  // A longer name cannot be a file: refused before the request.
  rest.ClearRequests();
  auto err = DownloadFile(Path(std::string(256, 'n')), url, false);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Text().ends_with(": File name too long")) << err->Text();
  EXPECT_TRUE(rest.RequestsTo("GET", "/download/n").empty());
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// A reply in chunks of any size reaches the temp file in whole blocks of
// 1 MiB as soon as each is complete, whatever the boundaries of the chunks;
// the rest is written once the reply has ended.
TEST_F(EngineTest, EveryCompleteBlockIsInTheTempFileAsSoonAsItIsReceived) {
  constexpr size_t MiB = size_t{1} << 20;
  struct Case {
    const char* name;
    std::vector<size_t> chunks;
    std::vector<uintmax_t> held;  // the temp file's size after each chunk
  } cases[] = {
      {"short of a block, then across it", {MiB - 1, 2, 5}, {0, MiB, MiB}},
      {"a block exactly", {MiB / 2, MiB / 2, 1}, {0, MiB, MiB}},
      {"larger than two blocks", {5 * MiB / 2, MiB / 2, 3}, {2 * MiB, 3 * MiB, 3 * MiB}},
      {"small chunks", {3, MiB - 3, 7}, {0, MiB, MiB}},
  };
  class ChunkedClient : public support::http::Client {
   public:
    ChunkedClient(std::vector<size_t> chunks, std::function<void()> after)
        : chunks_(std::move(chunks)), after_(std::move(after)) {}
    support::Result<support::http::Response> Stream(const support::http::Request&,
                                                    const support::http::BodySink& sink) const override {
      size_t offset = 0;
      for (size_t n : chunks_) {
        std::string chunk(n, '\0');
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>('a' + (offset + i) % 26);
        offset += n;
        if (!sink(chunk)) return support::Error("stopped");
        after_();
      }
      support::http::Response reply;
      reply.statusCode = 200;
      reply.status = "200 OK";
      return reply;
    }

   private:
    std::vector<size_t> chunks_;
    std::function<void()> after_;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uintmax_t> held;
    TransferOptions options;
    options.client = std::make_shared<ChunkedClient>(c.chunks, [&] {
      std::vector<std::string> names = Names();
      ASSERT_EQ(names.size(), 1u);
      held.push_back(fs::file_size(Path(names[0])));
    });
    size_t total = 0;
    for (size_t n : c.chunks) total += n;
    auto err = DownloadFile(Path("f"), "http://127.0.0.1:1/f", false, total, options);
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(held, c.held);
    const std::string got = testsupport::ReadFile(Path("f"));
    ASSERT_EQ(got.size(), total);
    bool same = true;
    for (size_t i = 0; i < total && same; ++i) same = got[i] == static_cast<char>('a' + i % 26);
    EXPECT_TRUE(same);
    fs::remove(Path("f"));
  }
}

// A target path of up to PATH_MAX - 1 bytes downloads, whatever the length
// of its name: the temp file is opened within the target's folder, so its
// longer path never has to fit PATH_MAX.
TEST_F(EngineTest, ATargetPathJustBelowPathMaxDownloads) {
  const std::string url = rest.AddDownload("n", "bytes");
  struct Case {
    size_t total;  // bytes of the target path
    size_t name;   // bytes of its name
  };
  const Case cases[] = {{PATH_MAX - 15, 1}, {PATH_MAX - 1, 1}, {PATH_MAX - 1, 255}, {PATH_MAX - 8, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.name));
    std::string folder = dir.path() + "/t";
    for (size_t need = c.total - c.name - 1 - folder.size(); need > 0;) {
      size_t len = std::min<size_t>(200, need - 1);
      if (need - 1 - len == 1) --len;  // no segment of its own for a lone "/"
      folder += '/';
      folder.append(len, 'd');
      need -= len + 1;
    }
    fs::create_directories(folder);
    const std::string target = folder + "/" + std::string(c.name, 'n');
    ASSERT_EQ(target.size(), c.total);
    auto err = DownloadFile(target, url, false, 5);
    ASSERT_FALSE(err) << err->Text().substr(err->Text().size() - 80);
    EXPECT_EQ(testsupport::ReadFile(target), "bytes");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{std::string(c.name, 'n')});
    fs::remove_all(dir.path() + "/t");
  }
}

// With the item's size known, a reply of any other length fails, whether or
// not the transport can tell; the target stays as it was and no temp file is left.
TEST_F(EngineTest, AReplyOfAnotherLengthThanTheSizeFails) {
  const std::string bytes = testsupport::RandomBytes(300000, 3);
  rest.SetDownload("obj", bytes);
  FaultProxy proxy(rest.Port());
  const std::string url = rest.DownloadUrl("obj", std::chrono::hours(1), proxy.endpoint() + "/download");
  struct Case {
    const char* name;
    Fault fault;
    size_t bytes;
    std::optional<uint64_t> size;
    std::string error;  // the end of the error's text
  };
  const Case cases[] = {
      {"a short Content-Length", Fault::ShortLength, 299000, 300000, "the reply ended after 299000 of 300000 bytes"},
      {"no length, cut by the close", Fault::NoLengthCut, 70000, 300000, "the reply ended after 70000 of 300000 bytes"},
      {"no length, nothing before the close", Fault::NoLengthCut, 0, 300000, "the reply ended after 0 of 300000 bytes"},
      {"more bytes than the size", Fault::None, 0, 299999, "the reply holds more than the 299999 bytes of the file"},
      {"bytes for an empty file", Fault::None, 0, 0, "the reply holds more than the 0 bytes of the file"},
      // Without a size, the transport still sees a body cut short of its Content-Length.
      {"a cut body, no size", Fault::CutBody, 70000, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxy.ClearRules();
    if (c.fault != Fault::None) proxy.AddRule({"GET", "/download/obj", 0, 0, c.fault, c.bytes, {}});
    testsupport::WriteFile(Path("a.bin"), "before");
    auto err = DownloadFile(Path("a.bin"), url, false, c.size);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->Text().ends_with(c.error)) << err->Text();
    if (!c.error.empty()) {
      EXPECT_TRUE(err->Text().starts_with("GET " + proxy.endpoint() + "/download/obj: ")) << err->Text();
    }
    EXPECT_EQ(err->Text().find("X-Amz-Signature"), std::string::npos) << err->Text();
    EXPECT_EQ(testsupport::ReadFile(Path("a.bin")), "before");
    EXPECT_EQ(Names(), std::vector<std::string>{"a.bin"});
  }

  // The whole object, of its size, replaces the target.
  proxy.ClearRules();
  auto err = DownloadFile(Path("a.bin"), url, false, 300000);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(testsupport::ReadFile(Path("a.bin")), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.bin"});
}

// In a batch a short reply is one failed attempt: retried, then whole.
TEST_F(EngineTest, AShortReplyInABatchIsRetried) {
  const std::string bytes = testsupport::RandomBytes(200000, 5);
  rest.SetDownload("obj", bytes);
  FaultProxy proxy(rest.Port());
  proxy.AddRule({"GET", "/download/obj", 1, 0, Fault::ShortLength, 150000, {}});
  const std::string url = rest.DownloadUrl("obj", std::chrono::hours(1), proxy.endpoint() + "/download");
  auto d = NewDownloader({job(url, Path("obj"), bytes.size())}, 1);
  auto err = d.Download();
  ASSERT_FALSE(err) << err->Text() << out.str();
  EXPECT_EQ(testsupport::ReadFile(Path("obj")), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"obj"});
  EXPECT_EQ(proxy.Forwarded("GET", "/download/obj"), 2);
  EXPECT_NE(out.str().find(":   An error occurred downloading " + Path("obj") + ". Retrying...GET " + proxy.endpoint() +
                           "/download/obj: the reply ended after 150000 of 200000 bytes\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Finished downloading 1 files in "), std::string::npos);
}

// A job that cannot be fetched at all is reported once, like a failed file,
// without a request or a retry; the others come down.
TEST_F(EngineTest, AJobThatCannotBeFetchedIsReportedWithoutARequest) {
  std::vector<DownloadJob> jobs = {job(rest.AddDownload("ok", "fine"), Path("ok")),
                                   job(rest.AddDownload("never", "x"), Path("never"))};
  jobs[1].Failure = support::Error("no folder for it");
  auto err = NewDownloader(jobs, 2).Download();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Errors during downloading files, please check output.");
  EXPECT_EQ(testsupport::ReadFile(Path("ok")), "fine");
  EXPECT_EQ(Names(), std::vector<std::string>{"ok"});
  EXPECT_TRUE(rest.RequestsTo("GET", "/download/never").empty());
  const std::string text = out.str();
  EXPECT_NE(text.find(":   An error occurred downloading " + Path("never") + ": no folder for it\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Retrying"), std::string::npos) << text;
  EXPECT_NE(text.find("Finished downloading 1 files in "), std::string::npos);
  EXPECT_NE(text.find("after 2 retries : 1 files. Please check output for details.\n   " + Path("never") +
                      " in error, not downloaded.\n"),
            std::string::npos)
      << text;
}

// Memory that a job cannot have (a reply too large to hold) fails that file
// as any failure does, tried three times and named in the summary; it ends
// no thread and no process, leaves no temp file, and the others come down.
TEST_F(EngineTest, AJobThatRunsOutOfMemoryFailsAloneAndTheOthersComeDown) {
  class OutOfMemoryFor : public support::http::Client {
   public:
    explicit OutOfMemoryFor(std::string name) : name_(std::move(name)) {}
    support::Result<support::http::Response> Stream(const support::http::Request& request,
                                                    const support::http::BodySink& sink) const override {
      if (request.url.find("/download/" + name_) != std::string::npos) throw std::bad_alloc();
      return support::http::DefaultClient()->Stream(request, sink);
    }

   private:
    std::string name_;
  };
  std::vector<DownloadJob> jobs;
  for (const std::string name : {"a", "huge", "b", "c"}) jobs.push_back(job(rest.AddDownload(name, name), Path(name)));
  auto d = NewDownloader(jobs, 2);
  d.transfer.client = std::make_shared<OutOfMemoryFor>("huge");
  auto err = d.Download();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Errors during downloading files, please check output.");
  for (const std::string name : {"a", "b", "c"}) EXPECT_EQ(testsupport::ReadFile(Path(name)), name);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  const std::string text = out.str();
  EXPECT_NE(text.find(":   An error occurred downloading " + Path("huge") + ". Retrying...out of memory\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Finished downloading 3 files in "), std::string::npos) << text;
  EXPECT_NE(text.find("   " + Path("huge") + " in error, not downloaded.\n"), std::string::npos) << text;
}

// A batch whose workers cannot be started fails with that reason instead of
// ending the process. Run in a child process that may start no more threads
// (as a user at the limit of its processes; root has none).
TEST_F(EngineTest, WorkersThatCannotBeStartedFailTheBatch) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "the " VESK_SANITIZERS " build runs threads of its own";
#endif
  const std::vector<DownloadJob> jobs = {job(rest.AddDownload("a", "a"), Path("a")),
                                         job(rest.AddDownload("b", "b"), Path("b"))};
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    const rlimit none{0, 0};
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(2);
    auto d = NewDownloader(jobs, 2);
    auto err = d.Download();
    const std::string text = err ? err->Text() : "no error";
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this process may not take another user id";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, "cannot start a worker thread: Resource temporarily unavailable");
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veskv2::transfer::download
