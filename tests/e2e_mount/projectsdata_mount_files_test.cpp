// Real mounts: reading file contents through ranged GETs of the presigned
// URLs, and writing new files straight into the object store.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "e2e_mount/mount_fixture.h"
#include "support/fault_proxy.h"
#include "support/http/http.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

using json = nlohmann::json;
using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::S3Server;

using testsupport::MiB;
constexpr size_t window = 4 * MiB;

// The whole file read through the mount with reads of chunk bytes, or the error.
std::string readAll(const std::string& path, size_t chunk = 128 * 1024) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::string("<open: ") + std::strerror(errno) + ">";
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      out = std::string("<read: ") + std::strerror(errno) + ">";
      break;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// n bytes at offset, read with pread on a fresh descriptor, or the error.
std::string readAt(const std::string& path, size_t n, off_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::string("<open: ") + std::strerror(errno) + ">";
  std::string buf(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t k = ::pread(fd, buf.data() + got, n - got, offset + static_cast<off_t>(got));
    if (k < 0) {
      ::close(fd);
      return std::string("<pread: ") + std::strerror(errno) + ">";
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  ::close(fd);
  buf.resize(got);
  return buf;
}

int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class MountFilesTest : public MountTest {
 protected:
  void SetUp() override {
    MountTest::SetUp();
    if (IsSkipped()) return;
    std::string why;
    s3 = S3Server::Get(&why);
    if (s3 == nullptr) GTEST_SKIP() << why;
    SetCredentials(s3->secretKey());
    store.SetItemObjectPrefixes(true);
    extraEnv["AWS_ENDPOINT_URL_S3"] = s3->endpoint();
    // The download URL of an item presigns its object: what the object store
    // holds under the item's key is what the URL serves.
    rest.Route("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}:createDownloadUrl",
               [this](const testsupport::FakeRequest&, const testsupport::PathParams& p) {
                 const std::string id = testsupport::PathUnescape(p.at("dataId"));
                 auto data = store.DataJson(projectId, id);
                 if (!data) return FakeReply::Problem(404, "Not Found", "no data " + id);
                 std::string object = Object(KeyOf(json::parse(*data)["details"]["path"].get<std::string>()));
                 if (object != "<missing>") rest.SetDownload(id, std::move(object));
                 std::string url = rest.DownloadUrl(id, urlTtl, downloadBase);
                 {
                   std::lock_guard<std::mutex> lock(urlsMutex);
                   urls.push_back(url);
                 }
                 return FakeReply::Json(json({{"url", url}}).dump());
               });
  }

  // The mount reaches the object store through a fault proxy (before Serve).
  FaultProxy& StoreThroughProxy() {
    storeProxy = std::make_unique<FaultProxy>(s3->port());
    extraEnv["AWS_ENDPOINT_URL_S3"] = storeProxy->endpoint();
    return *storeProxy;
  }

  void SetCredentials(const std::string& secret) { store.SetTempCredentials(s3->TempCredentials(prefix, secret)); }

  // Sends signo to the child pid, which waits on the mount, and whether it
  // then ended by that signal (within a margin far wider than it needs).
  ::testing::AssertionResult EndedBy(pid_t pid, int signo) {
    if (::kill(pid, signo) != 0) return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
      return ::testing::AssertionFailure() << "it still waits on the mount";
    }
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    if (!WIFSIGNALED(status) || WTERMSIG(status) != signo) {
      return ::testing::AssertionFailure() << "wait status " << status;
    }
    return ::testing::AssertionSuccess();
  }

  // A project file with reproducible content of n bytes.
  std::string AddContent(const std::string& path, size_t n) {
    std::string bytes = testsupport::RandomBytes(n, static_cast<unsigned>(n) + 7);
    store.SetContent(projectId, store.AddFile(projectId, path), bytes);
    return bytes;
  }

  // The object key of the item at a platform path.
  std::string KeyOf(const std::string& path) const { return prefix + projectId + "/" + path.substr(1); }

  std::string Object(const std::string& key) const { return s3->Object(key); }

  // The data id of the item at a platform path, or empty.
  std::string IdOf(const std::string& path) const {
    for (const std::string& id : store.DataIds(projectId)) {
      // An item may go (the mount deletes one whose upload failed) between the two calls.
      auto data = store.DataJson(projectId, id);
      if (data && json::parse(*data)["details"]["path"] == path) return id;
    }
    return "";
  }
  bool HasItem(const std::string& path) const { return !IdOf(path).empty(); }

  // The platform records the size of an item once its object is stored, as
  // the fake does not by itself: entries re-read later (10 s on, which slow
  // runs reach) show it.
  void Recorded(const std::string& path, const std::string& bytes) { store.SetContent(projectId, IdOf(path), bytes); }

  S3Server* s3 = nullptr;
  std::unique_ptr<FaultProxy> storeProxy;
  std::chrono::seconds urlTtl = std::chrono::hours(1);  // of the download URLs handed out
  std::string downloadBase;                             // where they point (empty: the fake service)
  std::mutex urlsMutex;
  std::vector<std::string> urls;  // handed out, in order
  const std::string prefix =
      "mnt/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
};

TEST_F(MountFilesTest, ReadsWholeFilesAndRangesByteForByte) {
  const size_t sizes[] = {0, 1, window - 1, window + 1, 3 * window + 12345};
  std::map<std::string, std::string> files;
  for (size_t n : sizes) files["/f" + std::to_string(n)] = AddContent("/f" + std::to_string(n), n);
  Serve();

  for (const auto& [path, bytes] : files) {
    const std::string local = mnt + path;
    EXPECT_EQ(sizeOf(local), static_cast<int64_t>(bytes.size())) << path;
    EXPECT_TRUE(readAll(local) == bytes) << path;
    EXPECT_TRUE(readAll(local, 4096) == bytes) << path << " in 4 KiB reads";
    // Ranges inside a window, across a window's end, running past the end of the file.
    for (size_t at : {size_t{0}, bytes.size() / 2, window - 10, bytes.size() - std::min<size_t>(bytes.size(), 3)}) {
      if (at > bytes.size()) continue;
      const size_t n = 100000;
      EXPECT_TRUE(readAt(local, n, static_cast<off_t>(at)) == bytes.substr(at, n)) << path << " at " << at;
    }
    EXPECT_EQ(readAt(local, 10, static_cast<off_t>(bytes.size() + 5)), "") << path << " past its end";
  }

  // Programs that users run.
  const std::string big = mnt + "/f" + std::to_string(3 * window + 12345);
  const std::string& bigBytes = files["/f" + std::to_string(3 * window + 12345)];
  auto cp = testsupport::RunProcess("/bin/cp", {big, work.path() + "/copy"}, {});
  ASSERT_EQ(cp.status, 0) << cp.err;
  EXPECT_TRUE(testsupport::ReadFile(work.path() + "/copy") == bigBytes);
  auto dd = testsupport::RunProcess(
      "/bin/dd", {"if=" + big, "of=" + work.path() + "/dd", "bs=4096", "skip=1500", "count=700", "status=none"}, {});
  ASSERT_EQ(dd.status, 0) << dd.err;
  EXPECT_TRUE(testsupport::ReadFile(work.path() + "/dd") == bigBytes.substr(1500 * 4096, 700 * 4096));

  // The empty file is never fetched.
  EXPECT_TRUE(rest.RequestsTo("GET", "/download/" + store.DataIds(projectId)[0]).empty());
}

// A file held open past the expiry of its download URL still reads to the end.
TEST_F(MountFilesTest, AFileHeldOpenPastItsUrlsExpiryReadsToTheEnd) {
  urlTtl = std::chrono::seconds(1);
  // Longer than the windows fetched ahead while the first URL holds.
  const std::string bytes = AddContent("/long.bin", 6 * window + 5);
  Serve();
  int fd = ::open((mnt + "/long.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::string got(window, '\0');
  ASSERT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(window));
  // Until the last URL handed out is refused as expired (a second or two).
  auto expired = [&] {
    std::string url;
    {
      std::lock_guard<std::mutex> lock(urlsMutex);
      url = urls.back();
    }
    support::http::Request probe;
    probe.method = "GET";
    probe.url = url;
    probe.headers.push_back({"Range", "bytes=0-0"});
    auto r = support::http::DefaultClient()->Do(probe);
    return r && r->statusCode == 403;
  };
  ASSERT_TRUE(WaitFor(expired, std::chrono::seconds(10)));
  std::string tail(bytes.size() - window, '\0');
  size_t have = 0;
  while (have < tail.size()) {
    ssize_t n = ::pread(fd, tail.data() + have, tail.size() - have, static_cast<off_t>(window + have));
    ASSERT_GT(n, 0) << std::strerror(errno);
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  EXPECT_TRUE(got + tail == bytes);
  std::lock_guard<std::mutex> lock(urlsMutex);
  EXPECT_GE(urls.size(), 2u) << "a fresh URL for the open file";
}

// Resets and cut bodies on the way from the download URL are tried again.
TEST_F(MountFilesTest, ReadsGetTheirBytesThroughResetsAndCutBodies) {
  FaultProxy proxy(rest.Port());
  downloadBase = proxy.endpoint() + "/download";
  const std::string a = AddContent("/a.bin", 2 * window + 3), b = AddContent("/b.bin", 2 * window + 4);
  Serve();
  struct Case {
    const char* path;
    const std::string& bytes;
    Fault fault;
    int times;
  } cases[] = {
      // A reset on a kept connection is sent again by the HTTP client once:
      // two resets reach the read whatever the connection.
      {"/a.bin", a, Fault::ResetBeforeForward, 2},
      {"/b.bin", b, Fault::CutBody, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    proxy.ClearRules();
    const size_t before = proxy.Requests().size();
    proxy.AddRule({"GET", "/download/", 0, c.times, c.fault, 1000, {}});
    EXPECT_TRUE(readAll(mnt + c.path) == c.bytes);
    size_t faults = 0;
    auto seen = proxy.Requests();
    for (size_t i = before; i < seen.size(); ++i) faults += seen[i].applied == c.fault;
    EXPECT_EQ(faults, static_cast<size_t>(c.times));
  }
}

// A process whose read waits on a store that stopped answering is ended by
// Ctrl-C: the kernel interrupts the read, whose GET stops. The mount serves
// on, that file included.
TEST_F(MountFilesTest, AReaderWhoseStoreStallsIsEndedBySigint) {
  FaultProxy proxy(rest.Port());
  downloadBase = proxy.endpoint() + "/download";
  const std::string stuck = AddContent("/stuck.bin", 2 * window + 9), other = AddContent("/other.bin", 1000);
  const std::string log = work.path() + "/fuse.log";
  extraEnv["VESK_LOG"] = log;
  extraEnv["VESK_DEBUG"] = "1";
  Serve();
  proxy.AddRule({"GET", "/download/", 0, 1, Fault::Stall, 0, std::chrono::minutes(5)});
  pid_t cat = SpawnProgram({"/bin/cat", mnt + "/stuck.bin"}, "cat");
  ASSERT_TRUE(WaitFor([&] { return proxy.Requests().size() == 1; }));
  ASSERT_TRUE(EndedBy(cat, SIGINT)) << "cat, waiting on its read";
  // The read itself was interrupted, not left to the stall limit.
  EXPECT_TRUE(
      WaitFor([&] { return testsupport::ReadFile(log).find("Read - interrupted - EINTR") != std::string::npos; }));
  EXPECT_TRUE(readAll(mnt + "/stuck.bin") == stuck);
  EXPECT_TRUE(readAll(mnt + "/other.bin") == other);
  size_t gets = 0;
  for (const auto& r : proxy.Requests()) gets += r.target.rfind("/download/" + IdOf("/stuck.bin") + "?", 0) == 0;
  EXPECT_EQ(gets, 4u) << "the interrupted GET, then the file's three windows";
}

// A file read forwards has its next windows fetched before any read reaches
// them; serving that ends while the store holds such a fetch back ends at
// once, the fetch with it, and the file still open is released.
TEST_F(MountFilesTest, ForwardReadsFetchAheadAndServingEndsWhileAFetchIsHeldBack) {
  FaultProxy proxy(rest.Port());
  downloadBase = proxy.endpoint() + "/download";
  const std::string bytes = AddContent("/ahead.bin", 3 * window + 77);
  Serve();
  // The second fetch ahead of the reads.
  proxy.AddRule({"GET", "/download/", 3, 0, Fault::Stall, 0, std::chrono::minutes(5)});
  int fd = ::open((mnt + "/ahead.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // The kernel reads no further than asked (no read-ahead of its own): no
  // read reaches the windows fetched ahead, one of which is held back.
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM), 0);
  std::string got(window, '\0');
  size_t have = 0;
  while (have < got.size()) {
    ssize_t n = ::pread(fd, got.data() + have, got.size() - have, static_cast<off_t>(have));
    ASSERT_GT(n, 0) << std::strerror(errno);
    have += static_cast<size_t>(n);
  }
  EXPECT_TRUE(got == bytes.substr(0, got.size()));
  // Windows 1 to 3 are asked for once the reads have gone through window 0.
  EXPECT_TRUE(WaitFor([&] { return proxy.Requests().size() == 4; })) << proxy.Requests().size();
  EXPECT_EQ(StopServing(SIGTERM), 0) << testsupport::ReadFile(work.path() + "/fuse.err")
                                     << testsupport::ReadFile(MemcheckLog());
  ::close(fd);
}

// A file written again on the platform while a program reads it: the next
// window's reply names another version, and the read fails with EIO rather
// than returning the new file's bytes after the old one's.
TEST_F(MountFilesTest, AFileWrittenAgainWhileOpenFailsItsReadsRatherThanMixingThem) {
  const std::string bytes = AddContent("/changing.bin", 3 * window);
  Serve();
  int fd = ::open((mnt + "/changing.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::string got(128 * 1024, '\0');
  ASSERT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size())) << std::strerror(errno);
  EXPECT_TRUE(got == bytes.substr(0, got.size()));
  rest.SetDownload(IdOf("/changing.bin"), testsupport::RandomBytes(3 * window, 99));
  for (off_t at : {static_cast<off_t>(window), static_cast<off_t>(2 * window + 5)}) {
    errno = 0;
    EXPECT_EQ(::pread(fd, got.data(), got.size(), at), -1) << at;
    EXPECT_EQ(errno, EIO) << at;
  }
  ::close(fd);
}

TEST_F(MountFilesTest, SixteenReadersAtOnceOnOneFileAndOnManyFiles) {
  const std::string one = AddContent("/one.bin", 2 * window + 777);
  std::vector<std::string> many;
  for (int i = 0; i < 16; ++i) many.push_back(AddContent("/m" + std::to_string(i), window + 1000 * i + 1));
  Serve();

  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 16; ++i) {
    readers.emplace_back([&, i] {
      if (readAll(mnt + "/one.bin") != one) ++wrong;
      if (readAll(mnt + "/m" + std::to_string(i)) != many[static_cast<size_t>(i)]) ++wrong;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MountFilesTest, CopyIntoTheMountGoesToTheObjectStoreAndReadsBackAtOnce) {
  store.AddFolder(projectId, "/in/");
  Serve();
  // One part, and several (50 MiB parts, completed at cp's close).
  for (size_t size : {6 * MiB + 3, 120 * MiB}) {
    SCOPED_TRACE(size);
    const std::string name = "local" + std::to_string(size) + ".bam";
    const std::string bytes = testsupport::RandomBytes(size, 42);
    testsupport::WriteFile(work.path() + "/" + name, bytes);

    auto cp = testsupport::RunProcess("/bin/cp", {work.path() + "/" + name, mnt + "/in/"}, {});
    ASSERT_EQ(cp.status, 0) << cp.err;
    // cp's close stored the file: it shows its size and bytes at once, long
    // before a refresh is due.
    EXPECT_TRUE(Object(KeyOf("/in/" + name)) == bytes);
    EXPECT_TRUE(HasItem("/in/" + name));
    const std::string local = mnt + "/in/" + name;
    EXPECT_EQ(sizeOf(local), static_cast<int64_t>(bytes.size()));
    Recorded("/in/" + name, bytes);
    auto md5 = testsupport::RunProcess("/usr/bin/md5sum", {local}, {});
    auto want = testsupport::RunProcess("/usr/bin/md5sum", {work.path() + "/" + name}, {});
    EXPECT_EQ(md5.out.substr(0, 32), want.out.substr(0, 32));
    EXPECT_TRUE(readAll(local) == bytes);
  }

  // A shell's redirection opens the file, moves it to standard output and
  // closes the first descriptor (a flush) before the command writes.
  auto sh = testsupport::RunProcess("/bin/sh", {"-c", "echo hello > " + mnt + "/in/echo.txt"}, {});
  EXPECT_EQ(sh.status, 0) << sh.err;
  EXPECT_EQ(readAll(mnt + "/in/echo.txt"), "hello\n");
}

// A file that several commands write in turn is stored at each of their
// closes; the platform records each store, so that the item is recorded at
// the size of the whole file, also when the platform saw (and recorded) the
// first command's store.
TEST_F(MountFilesTest, AFileWrittenBySeveralCommandsIsRecordedWhole) {
  store.SetObjectSizes([this](const std::string&, const std::string& path) -> std::optional<uint64_t> {
    std::string object = Object(KeyOf(path));
    if (object == "<missing>") return std::nullopt;
    return object.size();
  });
  Serve();
  // The listing between the commands lets the platform see the first store.
  auto sh = testsupport::RunProcess(
      "/bin/sh", {"-c", "{ /bin/echo a; ls " + mnt + " > /dev/null; /bin/echo bb; } > " + mnt + "/group.txt"}, {});
  ASSERT_EQ(sh.status, 0) << sh.err;
  ASSERT_EQ(Object(KeyOf("/group.txt")), "a\nbb\n");
  EXPECT_EQ(NamesIn(mnt).count("group.txt"), 1u);
  auto item = json::parse(*store.DataJson(projectId, IdOf("/group.txt")));
  EXPECT_EQ(item["details"]["status"], "AVAILABLE");
  EXPECT_EQ(item["details"]["fileSizeInBytes"], 5) << item.dump();
  auto got = Run({"projectdata", "download", "/group.txt", work.path() + "/group.txt", "--project-id", projectId});
  EXPECT_EQ(got.status, 0) << got.out << got.err;
  EXPECT_EQ(testsupport::ReadFile(work.path() + "/group.txt"), "a\nbb\n");
}

// Every close of a descriptor stores the file written so far; writes through
// another descriptor afterwards are stored by the next close, whole.
TEST_F(MountFilesTest, ShellCommandGroupsWriteOneFileThroughSeveralDescriptors) {
  Serve();
  struct Case {
    const char* group;
    std::string want;
  } cases[] = {
      {"{ echo a; /bin/echo b; }", "a\nb\n"},
      {"{ /bin/echo a; echo b; /bin/echo c; }", "a\nb\nc\n"},
      {"{ /bin/echo a; /bin/true; /bin/echo b; }", "a\nb\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string name = "/group" + std::to_string(k++) + ".txt";
    auto sh = testsupport::RunProcess("/bin/sh", {"-c", std::string(c.group) + " > " + mnt + name}, {});
    ASSERT_EQ(sh.status, 0) << sh.err;
    EXPECT_EQ(Object(KeyOf(name)), c.want);
    EXPECT_EQ(sizeOf(mnt + name), static_cast<int64_t>(c.want.size()));
    EXPECT_EQ(readAll(mnt + name), c.want);
  }
}

// dd and a shell's redirection open the file, move the descriptor and close
// the first one before they write: that close stores nothing, so that the
// file is stored once, whole, by the close that follows the writes (an empty
// object first would stand for the file meanwhile).
TEST_F(MountFilesTest, ACloseBeforeTheFirstWriteStoresNothing) {
  FaultProxy& proxy = StoreThroughProxy();
  Serve();
  const std::string src = work.path() + "/src";
  const std::string bytes = testsupport::RandomBytes(3000, 6);
  testsupport::WriteFile(src, bytes);
  struct Case {
    const char* name;
    std::string command;
    std::string want;
  };
  const Case cases[] = {
      {"/dd.bin", "dd if=" + src + " of=" + mnt + "/dd.bin bs=1k status=none", bytes},
      {"/cat.bin", "cat " + src + " > " + mnt + "/cat.bin", bytes},
      {"/echo.txt", "echo hello > " + mnt + "/echo.txt", "hello\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sh = testsupport::RunProcess("/bin/sh", {"-c", c.command}, {});
    ASSERT_EQ(sh.status, 0) << sh.err;
    EXPECT_TRUE(Object(KeyOf(c.name)) == c.want);
    EXPECT_EQ(proxy.Forwarded("PUT", "/" + s3->bucket() + "/" + KeyOf(c.name)), 1);
    EXPECT_EQ(sizeOf(mnt + c.name), static_cast<int64_t>(c.want.size()));
  }
}

// A writer that starts a child while it writes a file larger than one part
// (the child's exec closes its copy of the descriptor: a flush from another
// process) goes on writing; its own close completes the file.
TEST_F(MountFilesTest, AWriterThatStartsAChildGoesOnWritingALargeFile) {
  Serve();
  const std::string src = work.path() + "/src";
  const std::string bytes = testsupport::RandomBytes(60 * MiB, 8);
  testsupport::WriteFile(src, bytes);
  const std::string script =
      "import subprocess, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "with open(sys.argv[2], 'wb') as f:\n"
      "    f.write(data[:52 << 20])\n"
      "    f.flush()\n"
      "    subprocess.run(['/bin/true'], check=True)\n"
      "    f.write(data[52 << 20:])\n";
  auto py = testsupport::RunProcess("/usr/bin/python3", {"-c", script, src, mnt + "/child.bin"}, {});
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_TRUE(Object(KeyOf("/child.bin")) == bytes);
  EXPECT_EQ(sizeOf(mnt + "/child.bin"), static_cast<int64_t>(bytes.size()));
}

// A writer that replaces itself by another program (execve) with the file
// still open: the close of the descriptor at the exec is its own, and
// stores the file, while the exec waits for it.
TEST_F(MountFilesTest, AWriterThatExecsWithTheFileOpenStoresIt) {
  Serve();
  const std::string script =
      "import os, sys\n"
      "f = open(sys.argv[1], 'wb')\n"
      "f.write(b'written before the exec\\n')\n"
      "f.flush()\n"
      "os.execv('/bin/true', ['true'])\n";
  auto py = testsupport::RunProcess("/usr/bin/python3", {"-c", script, mnt + "/exec.txt"}, {});
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(Object(KeyOf("/exec.txt")), "written before the exec\n");
  EXPECT_EQ(sizeOf(mnt + "/exec.txt"), 24);
}

// A file larger than one part is completed by the first close that follows
// its writes; the descriptors still open take no more bytes.
TEST_F(MountFilesTest, ALargeFileIsCompleteAtItsFirstCloseAndTakesNoMoreBytes) {
  Serve();
  const std::string path = mnt + "/big.bin";
  const std::string bytes = testsupport::RandomBytes(60 * MiB, 5);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  for (size_t at = 0; at < bytes.size(); at += MiB) {
    ASSERT_EQ(::write(fd, bytes.data() + at, MiB), static_cast<ssize_t>(MiB)) << at;
  }
  int other = ::dup(fd);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::close(other), 0) << std::strerror(errno);
  EXPECT_TRUE(Object(KeyOf("/big.bin")) == bytes) << "completed by the close";
  // Another open reads what the close stored while the file is still open for writing.
  EXPECT_TRUE(readAll(path) == bytes);
  Recorded("/big.bin", bytes);
  errno = 0;
  EXPECT_EQ(::write(fd, "more", 4), -1);
  EXPECT_EQ(errno, EIO);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(bytes.size()));
  EXPECT_EQ(::close(fd), 0) << std::strerror(errno);
  EXPECT_EQ(sizeOf(path), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(readAll(path) == bytes);
}

// A store that refuses the object, or the completion of its multipart
// upload: cp fails, and no item is left. The error is logged without VESK_DEBUG.
TEST_F(MountFilesTest, CopyThatTheStoreRefusesFailsAndLeavesNoItem) {
  FaultProxy& proxy = StoreThroughProxy();
  extraEnv["VESK_LOG"] = work.path() + "/fs.log";
  Serve();
  struct Case {
    const char* name;
    size_t size;
    bool refuseCompletion;  // else the credentials are refused
  } cases[] = {
      {"/small.txt", 1000, false},
      {"/big.bin", 120 * MiB, false},
      {"/big-incomplete.bin", 120 * MiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCredentials(c.refuseCompletion ? s3->secretKey() : "wrong-secret");
    proxy.ClearRules();
    if (c.refuseCompletion) {
      proxy.AddRule({"POST", "/" + s3->bucket() + "/" + KeyOf(c.name) + "?uploadId=", 0, 0, Fault::Refuse, 0, {}});
    }
    const std::string local = work.path() + "/local";
    testsupport::WriteFile(local, testsupport::RandomBytes(c.size, 3));

    auto cp = testsupport::RunProcess("/bin/cp", {local, mnt + c.name}, {});
    EXPECT_NE(cp.status, 0);
    EXPECT_NE(cp.err.find("Input/output error"), std::string::npos) << cp.err;
    EXPECT_TRUE(WaitFor([&] { return !HasItem(c.name); }, std::chrono::seconds(10)));
    EXPECT_EQ(Object(KeyOf(c.name)), "<missing>");
    if (c.refuseCompletion) {
      EXPECT_EQ(proxy.Forwarded("PUT", "/" + s3->bucket() + "/" + KeyOf(c.name)), 3) << "the parts went up";
    }
  }
  const std::string log = testsupport::ReadFile(work.path() + "/fs.log");
  EXPECT_NE(log.find(R"("level":"error")"), std::string::npos) << log;
  EXPECT_NE(log.find("Flush - storing the file returned an error"), std::string::npos) << log;
  EXPECT_EQ(log.find(R"("level":"debug")"), std::string::npos);
  for (const std::string& secret : {std::string("wrong-secret"), s3->secretKey(), s3->sessionToken()}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }
}

// The platform records an uploaded file's size some time after the upload;
// a listing in between reports the new item PARTIAL without a size. The file
// still shows and reads what was written; once the platform reports it, its
// values stand, and a later change on the platform shows.
TEST_F(MountFilesTest, ANewFileReadsBackAfterItsFolderIsListed) {
  store.AddFolder(projectId, "/in/");
  store.SetObjectSizes([this](const std::string&, const std::string& path) -> std::optional<uint64_t> {
    std::string object = Object(KeyOf(path));
    if (object == "<missing>") return std::nullopt;
    return object.size();
  });
  store.SetSizeRecordDelay(std::chrono::milliseconds::max());
  Serve();
  const std::string bytes = testsupport::RandomBytes(300000, 9);
  testsupport::WriteFile(work.path() + "/x.bin", bytes);
  auto cp = testsupport::RunProcess("/bin/cp", {work.path() + "/x.bin", mnt + "/in/x.bin"}, {});
  ASSERT_EQ(cp.status, 0) << cp.err;
  const std::string local = mnt + "/in/x.bin";
  auto item = [&] {
    for (const std::string& id : store.DataIds(projectId)) {
      json d = json::parse(*store.DataJson(projectId, id));
      if (d["details"]["path"] == "/in/x.bin") return d;
    }
    return json();
  };

  for (int listed = 0; listed < 2; ++listed) {
    EXPECT_EQ(NamesIn(mnt + "/in"), (std::set<std::string>{".", "..", "x.bin"}));
    EXPECT_EQ(item()["details"]["status"], "PARTIAL");
    EXPECT_FALSE(item()["details"].contains("fileSizeInBytes"));
    EXPECT_EQ(sizeOf(local), static_cast<int64_t>(bytes.size())) << "listing " << listed;
    EXPECT_TRUE(readAll(local) == bytes) << "listing " << listed;
  }

  // The platform records the upload; then the file changes there.
  store.SetSizeRecordDelay(std::chrono::milliseconds(0));
  EXPECT_EQ(NamesIn(mnt + "/in"), (std::set<std::string>{".", "..", "x.bin"}));
  EXPECT_EQ(item()["details"]["status"], "AVAILABLE");
  EXPECT_EQ(sizeOf(local), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(readAll(local) == bytes);
  store.PatchData(projectId, item()["id"],
                  R"({"details":{"fileSizeInBytes":12,"timeModified":"2030-01-01T00:00:00Z"}})");
  EXPECT_EQ(NamesIn(mnt + "/in").count("x.bin"), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 12);
  EXPECT_EQ(st.st_mtime, 1893456000);
}

TEST_F(MountFilesTest, EmptyNewFileUploadsAnEmptyObject) {
  Serve();
  int fd = ::open((mnt + "/empty.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(sizeOf(mnt + "/empty.txt"), 0);
  EXPECT_EQ(readAll(mnt + "/empty.txt"), "");
  EXPECT_EQ(Object(KeyOf("/empty.txt")), "");
}

// A new file whose write was refused (out of order) holds nothing that
// was meant: its close fails and it leaves no item, whether the refused
// write was its first (dd's seek, also through a shell's redirection) or
// came after bytes were taken, stored by an earlier close or sent as parts
// of a larger file (whose multipart upload is then aborted).
TEST_F(MountFilesTest, AFileWhoseWritesWereRefusedLeavesNoItem) {
  Serve();
  const std::string src = work.path() + "/src";
  testsupport::WriteFile(src, testsupport::RandomBytes(3000, 4));
  struct Command {
    const char* name;
    std::string command;
  };
  const Command commands[] = {
      {"/seek.bin", "dd if=" + src + " of=" + mnt + "/seek.bin bs=1k seek=2 status=none"},
      {"/notrunc.bin", "dd if=" + src + " of=" + mnt + "/notrunc.bin bs=1k seek=2 conv=notrunc status=none"},
      {"/redirected.bin", "dd if=" + src + " bs=1k seek=2 conv=notrunc status=none > " + mnt + "/redirected.bin"},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    auto sh = testsupport::RunProcess("/bin/sh", {"-c", c.command}, {});
    EXPECT_NE(sh.status, 0);
    EXPECT_NE(sh.err.find("Input/output error"), std::string::npos) << sh.err;
    EXPECT_TRUE(WaitFor([&] { return !HasItem(c.name); }, std::chrono::seconds(10)));
    EXPECT_EQ(NamesIn(mnt).count(std::string(c.name).substr(1)), 0u);
  }

  struct Written {
    const char* name;
    size_t before;    // bytes written in order first
    bool closeFirst;  // a close of another descriptor stores them
    off_t refusedAt;
  };
  const Written written[] = {
      {"/past.bin", 10, false, 20},
      {"/over-stored.bin", 10, true, 5},
      {"/large.bin", 52 * MiB, false, 60 * MiB},
  };
  for (const Written& c : written) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testsupport::RandomBytes(c.before, 5);
    int fd = ::open((mnt + c.name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (size_t at = 0; at < bytes.size(); at += MiB) {
      const size_t n = std::min(MiB, bytes.size() - at);
      ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n)) << at;
    }
    if (c.closeFirst) {
      ASSERT_EQ(::close(::dup(fd)), 0) << std::strerror(errno);
      ASSERT_TRUE(Object(KeyOf(c.name)) == bytes);
    }
    errno = 0;
    EXPECT_EQ(::pwrite(fd, "late", 4, c.refusedAt), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(::pwrite(fd, "more", 4, static_cast<off_t>(c.before)), -1) << "at the right offset after the refusal";
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(WaitFor([&] { return !HasItem(c.name); }, std::chrono::seconds(10)));
    if (!c.closeFirst) {
      EXPECT_EQ(Object(KeyOf(c.name)), "<missing>");
    }
    EXPECT_TRUE(WaitFor([&] { return s3->OpenUploads(KeyOf(c.name)).empty(); }, std::chrono::seconds(10)));
  }
}

// Serving ends (SIGTERM) while new files are open: each is released as its
// close would be. What was written is stored; a file the store refuses
// leaves no item, and the refusal is logged as an error.
TEST_F(MountFilesTest, NewFilesStillOpenWhenServingEndsAreStoredOrLeaveNoItem) {
  extraEnv["VESK_LOG"] = work.path() + "/fs.log";
  Serve();
  int kept = ::open((mnt + "/kept.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(kept, 0) << std::strerror(errno);
  ASSERT_EQ(::write(kept, "kept bytes", 10), 10);
  SetCredentials("wrong-secret");
  int refused = ::open((mnt + "/refused.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(refused, 0) << std::strerror(errno);
  ASSERT_EQ(::write(refused, "lost", 4), 4);
  ASSERT_TRUE(HasItem("/kept.txt") && HasItem("/refused.txt"));

  EXPECT_EQ(StopServing(SIGTERM), 0) << testsupport::ReadFile(work.path() + "/fuse.err")
                                     << testsupport::ReadFile(MemcheckLog());
  // The mount is gone: these closes reach nobody.
  ::close(kept);
  ::close(refused);
  EXPECT_EQ(Object(KeyOf("/kept.txt")), "kept bytes");
  EXPECT_TRUE(HasItem("/kept.txt"));
  EXPECT_FALSE(HasItem("/refused.txt"));
  EXPECT_EQ(Object(KeyOf("/refused.txt")), "<missing>");
  const std::string log = testsupport::ReadFile(work.path() + "/fs.log");
  EXPECT_NE(log.find(R"("level":"error")"), std::string::npos) << log;
  EXPECT_NE(log.find("Closing writer returned an error"), std::string::npos) << log;
}

TEST_F(MountFilesTest, WritesOnlyInOrderAndNeverReadsThroughAWriteHandle) {
  Serve();
  const std::string path = mnt + "/seq.txt";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::pwrite(fd, "0123456789", 10, 0), 10);
  ASSERT_EQ(::pwrite(fd, "abcdefghij", 10, 10), 10);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 20);
  // The size is the bytes written so far: it can be kept, not changed.
  EXPECT_EQ(::ftruncate(fd, 20), 0) << std::strerror(errno);
  errno = 0;
  EXPECT_EQ(::ftruncate(fd, 5), -1);
  EXPECT_EQ(errno, EPERM);
  char buf[4];
  errno = 0;
  EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), -1);
  EXPECT_EQ(errno, EACCES);
  ASSERT_EQ(::close(fd), 0);

  EXPECT_EQ(readAll(path), "0123456789abcdefghij");
  EXPECT_EQ(Object(KeyOf("/seq.txt")), "0123456789abcdefghij");
}

TEST_F(MountFilesTest, ANewFileThatCannotBeStoredLeavesNoItem) {
  struct Case {
    const char* what;
    std::function<void()> credentials;
    int createErr;  // 0: the create works and the upload fails at the close
  };
  const Case cases[] = {
      {"no object-store credentials", [&] { store.SetTempCredentials(R"({"awsTempCredentials":null})"); }, EROFS},
      {"credentials the object store refuses", [&] { SetCredentials("wrong-secret"); }, 0},
  };
  Serve();
  int k = 0;
  for (const Case& c : cases) {
    c.credentials();
    const std::string name = "/lost" + std::to_string(k++) + ".txt";
    errno = 0;
    int fd = ::open((mnt + name).c_str(), O_WRONLY | O_CREAT, 0600);
    if (c.createErr != 0) {
      EXPECT_EQ(fd, -1) << c.what;
      EXPECT_EQ(errno, c.createErr) << c.what << ": " << std::strerror(errno);
    } else {
      ASSERT_GE(fd, 0) << c.what << ": " << std::strerror(errno);
      EXPECT_EQ(::write(fd, "data", 4), 4) << c.what;
      errno = 0;
      EXPECT_EQ(::close(fd), -1) << c.what;
      EXPECT_EQ(errno, EIO) << c.what;
    }
    EXPECT_TRUE(WaitFor([&] { return !HasItem(name); }, std::chrono::seconds(5))) << c.what;
    EXPECT_EQ(Object(KeyOf(name)), "<missing>") << c.what;
  }
}

// Ctrl-C to a cp whose new file waits for its credentials (the service does
// not answer) ends it, and the item made for the file is deleted: the next
// cp to that name stores the file.
TEST_F(MountFilesTest, ACopyInterruptedWhileItsFileIsMadeLeavesNoItem) {
  FaultProxy proxy(rest.Port());
  Serve({"-s", proxy.hostPort()});
  const std::string items = "/vesk/rest/api/projects/" + projectId + "/data/";
  // The first POST on an item is the new file's credentials request; its
  // answer is held back longer than every wait below.
  proxy.AddRule({"POST", items, 0, 1, Fault::Stall, 0, std::chrono::seconds(60)});
  testsupport::WriteFile(work.path() + "/src.txt", "contents\n");
  const pid_t cp = SpawnProgram({"/bin/cp", work.path() + "/src.txt", mnt + "/new.txt"}, "cp");
  ASSERT_TRUE(WaitFor([&] { return proxy.Forwarded("POST", items) == 1; })) << "the credentials were asked for";
  ASSERT_TRUE(HasItem("/new.txt"));
  ASSERT_TRUE(EndedBy(cp, SIGINT)) << "cp, waiting on its create";
  EXPECT_FALSE(HasItem("/new.txt"));

  auto again = testsupport::RunProcess("/bin/cp", {work.path() + "/src.txt", mnt + "/new.txt"}, {});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(HasItem("/new.txt"));
  EXPECT_EQ(Object(KeyOf("/new.txt")), "contents\n");
}

TEST_F(MountFilesTest, LogsShowNeitherSignaturesNorCredentials) {
  const std::string bytes = AddContent("/a.bin", window + 5);
  extraEnv["VESK_DEBUG"] = "1";
  extraEnv["VESK_LOG"] = work.path() + "/fs.log";
  Serve();
  EXPECT_TRUE(readAll(mnt + "/a.bin") == bytes);
  testsupport::WriteFile(work.path() + "/new.txt", "new contents");
  auto cp = testsupport::RunProcess("/bin/cp", {work.path() + "/new.txt", mnt + "/new.txt"}, {});
  ASSERT_EQ(cp.status, 0) << cp.err;
  ASSERT_TRUE(WaitFor([&] { return Object(KeyOf("/new.txt")) == "new contents"; }, std::chrono::seconds(5)));
  ASSERT_EQ(testsupport::RunProcess("/usr/bin/fusermount3", {"-u", mnt}, {}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return !isMounted(mnt); }));

  const std::string log = testsupport::ReadFile(work.path() + "/fs.log");
  EXPECT_NE(log.find("Leave Release"), std::string::npos) << "the log was written";
  EXPECT_NE(log.find("/download/"), std::string::npos) << "the URL is logged without its query";
  for (const std::string& secret : {std::string("X-Amz-Signature"), std::string("fake-signature"), s3->secretKey(),
                                    s3->sessionToken(), rest.ApiKey()}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }
}

}  // namespace
}  // namespace cmdse2e
