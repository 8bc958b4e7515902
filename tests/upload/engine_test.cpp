/*
 * Runs the upload engine end to end against an S3 server and checks three things: the error it
 * returns, the lines it prints and the objects it leaves in the bucket. Tests pass their files to
 * run(), which points the engine at an endpoint through the environment and captures standard
 * output around Upload(). That endpoint is the server itself, or a proxy in front of it that
 * records requests or holds one back. Objects are read back from the server directly, so a proxy
 * has no part in the check. The replaced operator new serves the out-of-memory test, but its
 * counter is shared by the whole process and must be back at 0 when that test ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <regex>
#include <thread>

#include "support/common/cancel.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/progress_lines.h"
#include "support/s3/client.h"
#include "support/s3_server.h"
#include "transfer/upload.h"

// Memory that cannot be had, on demand: while largeAllocationsToRefuse is
// above 0, each allocation of at least a MiB takes one and throws
// std::bad_alloc. Every other allocation of the test program goes to malloc.
namespace {
// Atomic because any thread may allocate while a test has it raised.
std::atomic<int> largeAllocationsToRefuse{0};

void* allocate(std::size_t size) {
  if (size >= (std::size_t{1} << 20)) {
    // A failed exchange loads the present count into left, so the loop tries again with that or
    // ends at 0. With 3 to refuse and two threads racing, one takes 3 to 2 and the other then
    // takes 2 to 1; the count cannot fall below 0.
    for (int left = largeAllocationsToRefuse.load(); left > 0;) {
      if (largeAllocationsToRefuse.compare_exchange_weak(left, left - 1)) throw std::bad_alloc();
    }
  }
  // malloc(0) may return null without having failed, while operator new must return a pointer, so
  // an empty request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Goes through allocate as well, so a refusal counts here too. The exception must be caught
// inside, since leaving a noexcept function with it would end the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every form of delete replaced here frees with std::free, because the matching forms of new take
// their memory from std::malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace veskv2::transfer::upload {
namespace {

using testsupport::CountMatching;
using testsupport::DurationRe;
using testsupport::Lines;
using testsupport::QuoteRe;
using testsupport::RecordedRequest;
using testsupport::RecordingProxy;
using testsupport::S3Server;
using testsupport::ScopedEnv;
using testsupport::TimeRe;

class UploadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = S3Server::Get(&why);
    // A skip in SetUp keeps the test body from running, so the bodies may use server_ without
    // checking it.
    if (!server_) GTEST_SKIP() << why;
  }

  // Sets no endpoint: the engine gets that from the environment variable which run() sets. The
  // tests use different locations, so objects left by one do not answer the checks of another.
  StorageCredentials creds(const std::string& location) const {
    StorageCredentials c;
    c.AccessKey = server_->accessKey();
    c.SecretKey = server_->secretKey();
    c.SessionToken = server_->sessionToken();
    c.BucketName = server_->bucket();
    c.Region = server_->region();
    c.UploadLocation = location;
    return c;
  }

  std::shared_ptr<const support::s3::Bucket> reader() const {
    // The variable is set only until this function returns, so the session has to be opened within
    // it; the bucket handed out is used after that.
    ScopedEnv env("AWS_ENDPOINT_URL_S3", server_->endpoint());
    auto s = support::s3::NewSession(
        {{server_->accessKey(), server_->secretKey(), server_->sessionToken()}, server_->region(), "", 120});
    return *support::s3::Bucket::Open(*s, server_->bucket());
  }

  // Runs one upload, returning its error and what it printed.
  support::Err run(const std::string& endpoint, const std::vector<std::string>& files, const std::string& root,
                   int workers, const StorageCredentials& c, std::string* out,
                   const support::CancelToken* cancel = nullptr) {
    // Has to outlive both NewUploader and Upload, so that the engine sees this endpoint
    // throughout.
    ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint);
    auto u = NewUploader(files, root, workers, c, cancel);
    // ASSERT_TRUE returns without a value, which a function with a result cannot do. The failure
    // is recorded here and the error returned, with out left as it was.
    EXPECT_TRUE(u) << u.error().Text();
    if (!u) return u.error();
    u->Destination = "/dest/";
    // Capturing starts after the uploader is made, so out holds only what is printed during
    // Upload().
    testing::internal::CaptureStdout();
    auto err = u->Upload();
    *out = testing::internal::GetCapturedStdout();
    return err;
  }

  S3Server* server_ = nullptr;
};

TEST_F(UploadEngineTest, FolderWithManyFilesAndWorkers) {
  testsupport::TempDir dir;
  struct File {
    std::string rel;
    size_t size;
  };
  // The sizes stand around the 5 MiB part size: exact.bin is 5242880 bytes, over.bin is one byte
  // more, and twelve.bin needs three parts.
  std::vector<File> files = {{"empty.txt", 0},
                             {"small.fq", 1234},
                             {"lane1/exact.bin", 5242880},
                             {"lane1/over.bin", 5242881},
                             {"lane2/twelve.bin", 12582912}};
  // Adds sizes 0, 100 and so on to 1100, which makes 17 files in all, two of them empty.
  for (int i = 0; i < 12; ++i) files.push_back({"many/f" + std::to_string(i) + ".txt", static_cast<size_t>(100 * i)});
  std::vector<std::string> paths;
  std::map<std::string, std::string> content;
  for (const auto& f : files) {
    std::filesystem::create_directories(std::filesystem::path(dir.path() + "/" + f.rel).parent_path());
    // The seed follows the size, and no two files with content have the same size, so each has
    // bytes of its own and a file stored under another's key would show.
    content[f.rel] = testsupport::RandomBytes(f.size, static_cast<unsigned>(f.size + 1));
    testsupport::WriteFile(dir.path() + "/" + f.rel, content[f.rel]);
    paths.push_back(dir.path() + "/" + f.rel);
  }
  RecordingProxy proxy(server_->port());
  std::string out;
  auto err = run(proxy.endpoint(), paths, dir.path(), 4, creds("proj/run1/"), &out);
  ASSERT_FALSE(err) << err->Text() << "\n" << out;

  auto ls = Lines(out);
  ASSERT_GE(ls.size(), 2u);
  EXPECT_EQ(ls.front(), "Using: 4 workers to upload " + std::to_string(files.size()) + " files");
  EXPECT_TRUE(std::regex_match(
      ls.back(), std::regex("Finished uploading " + std::to_string(files.size()) + " files in " + DurationRe)))
      << ls.back();
  // Four workers finish in no fixed order, so the lines between the first and the last are counted
  // by pattern, not looked up by position.
  for (const auto& p : paths) {
    EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[[0-3]\\]  Uploading " + QuoteRe(p)), 1u) << p;
    EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[[0-3]\\]  Uploaded " + QuoteRe(p) + " to /dest/ in " + DurationRe), 1u)
        << p;
  }
  // One line at the start, one at the end and two for each file: 2 + 2 * 17 = 36. A single retry
  // would add lines and fail this.
  EXPECT_EQ(ls.size(), 2 + 2 * files.size()) << out;

  auto b = reader();
  for (const auto& f : files) {
    auto got = b->ReadAll("proj/run1/" + f.rel);
    ASSERT_TRUE(got) << f.rel << ": " << got.error().Text();
    // Compared inside EXPECT_TRUE so that a mismatch names the file and does not print megabytes
    // of content.
    EXPECT_TRUE(*got == content[f.rel]) << f.rel;
  }
  // Every body went with its MD5; the 12 MiB file went in 5+5+2 MiB parts.
  std::vector<uint64_t> twelveParts;
  for (const RecordedRequest& r : proxy.Requests()) {
    if (r.method != "PUT") continue;
    EXPECT_FALSE(r.header("content-md5").empty()) << r.target;
    // The question mark picks out requests with a query, which is how parts are sent.
    if (r.target.find("twelve.bin?") != std::string::npos) twelveParts.push_back(r.bodySize);
  }
  // Parts may reach the proxy in any order, so their sizes are sorted first: 2097152 + 2 * 5242880
  // = 12582912.
  std::sort(twelveParts.begin(), twelveParts.end());
  EXPECT_EQ(twelveParts, (std::vector<uint64_t>{2097152, 5242880, 5242880}));
}

TEST_F(UploadEngineTest, SingleFileGoesToTheLocationKey) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/reads.fq";
  testsupport::WriteFile(path, "@r1\nACGT\n+\nIIII\n");
  std::string out;
  // The location is the whole key here: the file is read back from exactly proj/single/reads.fq,
  // with no name added. Asking for 0 workers leaves the number to the engine, which takes 1 for
  // one file.
  auto err = run(server_->endpoint(), {path}, "", 0, creds("proj/single/reads.fq"), &out);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(Lines(out).front(), "Using: 1 workers to upload 1 files");
  auto got = reader()->ReadAll("proj/single/reads.fq");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, "@r1\nACGT\n+\nIIII\n");
}

// Once its token is raised the upload stops: the part that hangs on
// a store that does not answer is given up, the multipart upload is aborted,
// the files left are not begun, and no retry or failure line is printed.
TEST_F(UploadEngineTest, AnInterruptedUploadAbortsItsMultipartUploadAndStops) {
  testsupport::TempDir dir;
  const std::string location = "interrupted/";
  std::vector<std::string> paths;
  // With one worker, a.txt waits behind big.bin. At 12 MiB big.bin goes in parts, so a multipart
  // upload is open when the interruption comes.
  for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{{"big.bin", 12 << 20}, {"a.txt", 10}}) {
    paths.push_back(dir.path() + "/" + name);
    testsupport::WriteFile(paths.back(), testsupport::RandomBytes(size, 3));
  }
  testsupport::FaultProxy proxy(server_->port());
  // Ten minutes is far longer than the test should take, so only giving the part up lets it end
  // soon. The & in the prefix closes the number, so that 2 does not also match 20.
  proxy.AddRule({.method = "PUT",
                 .pathPrefix = "/" + server_->bucket() + "/" + location + "big.bin?partNumber=2&",
                 .fault = testsupport::Fault::Stall,
                 .delay = std::chrono::minutes(10)});
  support::CancelToken cancel;
  // Waits until the proxy has really held back part 2, since cancelling earlier could come before
  // there is a multipart upload to abort. The loop ends only when a stall is seen, so the rule
  // above must match a request the engine sends.
  std::thread raiser([&] {
    auto held = [&] {
      for (const auto& r : proxy.Requests()) {
        if (r.applied == testsupport::Fault::Stall) return true;
      }
      return false;
    };
    while (!held()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel.Cancel(SIGTERM);
  });
  std::string out;
  auto err = run(proxy.endpoint(), paths, dir.path(), 1, creds(location), &out, &cancel);
  // Joined before the first ASSERT, which may leave the test: destroying a thread that is still
  // joinable ends the process.
  raiser.join();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Upload interrupted by SIGTERM");
  EXPECT_NE(err->As<support::Interrupted>(), nullptr);
  EXPECT_EQ(server_->OpenUploads(location), std::vector<std::string>{});
  EXPECT_EQ(proxy.Forwarded("DELETE", "/" + server_->bucket() + "/" + location + "big.bin?uploadId="), 1);
  EXPECT_EQ(CountMatching(Lines(out), TimeRe + ": \\[0\\]  Uploading .*"), 1u) << out;
  EXPECT_EQ(out.find("a.txt"), std::string::npos) << out;
  EXPECT_EQ(out.find("Retrying"), std::string::npos) << out;
  EXPECT_EQ(out.find("Finished"), std::string::npos) << out;
  EXPECT_EQ(server_->Object(location + "a.txt"), "<missing>");
}

// No files means no workers, yet the opening and closing lines are still printed.
TEST_F(UploadEngineTest, EmptyListSucceeds) {
  std::string out;
  auto err = run(server_->endpoint(), {}, "/nowhere", 0, creds("proj/none/"), &out);
  EXPECT_FALSE(err);
  auto ls = Lines(out);
  ASSERT_EQ(ls.size(), 2u) << out;
  EXPECT_EQ(ls[0], "Using: 0 workers to upload 0 files");
  EXPECT_TRUE(std::regex_match(ls[1], std::regex("Finished uploading 0 files in " + DurationRe))) << ls[1];
}

TEST_F(UploadEngineTest, UnreadableFilesAreTriedThreeTimesAndOthersStillGo) {
  testsupport::TempDir dir;
  // The two bad paths stand between two good ones, so d.txt arrives only if the single worker goes
  // on after failures.
  std::string good1 = dir.path() + "/a.txt", missing = dir.path() + "/b-missing.txt", folder = dir.path() + "/c-folder",
              good2 = dir.path() + "/d.txt";
  testsupport::WriteFile(good1, "first");
  testsupport::WriteFile(good2, "last");
  std::filesystem::create_directory(folder);
  std::string out;
  auto err = run(server_->endpoint(), {good1, missing, folder, good2}, dir.path(), 1, creds("proj/fail/"), &out);
  ASSERT_TRUE(err);
  // The first file to fail gives the error returned; the folder's error appears only in the
  // printed lines.
  EXPECT_EQ(err->Text(), "open " + missing + ": No such file or directory");
  auto ls = Lines(out);
  // The missing file fails when it is opened, whereas a folder can be opened for reading and fails
  // at the first read, hence the different wording.
  struct Bad {
    std::string path, error;
  } bad[] = {{missing, "open " + missing + ": No such file or directory"},
             {folder, "read " + folder + ": Is a directory"}};
  for (const auto& b : bad) {
    // Three attempts print three Uploading lines. The first two failures each print a Retrying
    // line, and the third prints the Failed line instead.
    EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  Uploading " + QuoteRe(b.path)), 3u) << b.path;
    EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  An error occurred uploading " + QuoteRe(b.path) +
                                    "\\. Retrying\\.\\.\\." + QuoteRe(b.error)),
              2u)
        << out;
    // In the error colour when colours are on.
    EXPECT_EQ(CountMatching(ls, "(\x1b\\[[0-9]+m)?" + TimeRe + ": \\[0\\]  Failed to upload " + QuoteRe(b.path) + ": " +
                                    QuoteRe(b.error) + "(\x1b\\[0m)?"),
              1u)
        << out;
  }
  // Counts the files given, not those that arrived: it says 4 although two failed.
  EXPECT_TRUE(std::regex_match(ls.back(), std::regex("Finished uploading 4 files in " + DurationRe))) << ls.back();
  auto b = reader();
  EXPECT_EQ(*b->ReadAll("proj/fail/a.txt"), "first");
  EXPECT_EQ(*b->ReadAll("proj/fail/d.txt"), "last");
}

TEST_F(UploadEngineTest, WrongSecretFailsEveryAttempt) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/x.txt";
  testsupport::WriteFile(path, "data");
  auto c = creds("proj/refused/x.txt");
  c.SecretKey += "wrong";
  std::string out;
  auto err = run(server_->endpoint(), {path}, "", 0, c, &out);
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("SignatureDoesNotMatch"), std::string::npos) << err->Text();
  EXPECT_EQ(CountMatching(Lines(out), ".*Retrying\\.\\.\\.PutObject proj/refused/x\\.txt: SignatureDoesNotMatch.*"), 2u)
      << out;
  // The reader signs with the right secret, so the altered one plays no part in this result.
  EXPECT_FALSE(reader()->ReadAll("proj/refused/x.txt"));
}

TEST_F(UploadEngineTest, EncryptionSettingsReachTheStore) {
  struct Case {
    const char* algorithm;
    const char* key;
    const char* sent;
    const char* sentKey;
  } cases[] = {
      {"aes256", "", "AES256", ""},
      {"AWS:KMS", "kms-key-7", "aws:kms", "kms-key-7"},
      {"none", "kms-key-7", "", ""},
      {"", "", "", ""},
  };
  testsupport::TempDir dir;
  std::string path = dir.path() + "/s.txt";
  testsupport::WriteFile(path, "secret-ish");
  int n = 0;
  for (const auto& c : cases) {
    RecordingProxy proxy(server_->port());
    // Each case writes to a key of its own, proj/sse/0 to proj/sse/3.
    auto cr = creds("proj/sse/" + std::to_string(n++));
    cr.ServerSideEncryptionAlgorithm = c.algorithm;
    cr.ServerSideEncryptionKey = c.key;
    std::string out;
    auto err = run(proxy.endpoint(), {path}, "", 0, cr, &out);
    ASSERT_FALSE(err) << c.algorithm << ": " << err->Text();
    auto rs = proxy.Requests();
    // So small a file takes a single PUT, so one request also means that nothing was retried, and
    // rs[0] is the upload itself.
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].header("x-amz-server-side-encryption"), c.sent) << c.algorithm;
    EXPECT_EQ(rs[0].header("x-amz-server-side-encryption-aws-kms-key-id"), c.sentKey) << c.algorithm;
  }
}

// The file changes all the time, so the digest pass and the upload never see
// the same bytes: every attempt fails at the close and nothing is committed.
TEST_F(UploadEngineTest, ContentChangedAfterDigestCommitsNothing) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "timing: the writer thread must change the file while each attempt reads it, which the "
               << VESK_SANITIZERS << " build's slower threads do not ensure";
#endif
  testsupport::TempDir dir;
  std::string path = dir.path() + "/moving.bin";
  // 6 MiB is more than one 5 MiB part, so each attempt opens a multipart upload that must be
  // aborted afterwards.
  const size_t size = 6 * 1024 * 1024;
  testsupport::WriteFile(path, testsupport::RandomBytes(size, 9));
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    int fd = open(path.c_str(), O_WRONLY);
    for (uint64_t n = 0; !stop; ++n) {
      // Overwrites eight bytes in place at the start, the middle and the end, so the content
      // changes but the size does not. The first two places lie in the first 5 MiB part and the
      // last one in the second part.
      for (off_t off : {off_t{0}, static_cast<off_t>(size / 2), static_cast<off_t>(size - 8)}) {
        (void)!pwrite(fd, &n, sizeof n, off);
      }
    }
    close(fd);
  });
  RecordingProxy proxy(server_->port());
  std::string out;
  auto err = run(proxy.endpoint(), {path}, "", 0, creds("proj/moving.bin"), &out);
  // The writer is stopped and joined before any ASSERT can leave the test with the thread still
  // running.
  stop = true;
  changer.join();
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("does not match the expected MD5"), std::string::npos) << err->Text();
  EXPECT_EQ(CountMatching(Lines(out), ".*Uploading .*moving\\.bin"), 3u) << out;
  size_t aborts = 0;
  for (const auto& r : proxy.Requests()) {
    // A POST with an uploadId is the request that completes a multipart upload; the one that
    // starts it has no id yet.
    EXPECT_FALSE(r.method == "POST" && r.target.find("uploadId=") != std::string::npos) << "completed";
    aborts += r.method == "DELETE" ? 1 : 0;
  }
  // One abort for each of the three attempts, as each opens its own multipart upload.
  EXPECT_EQ(aborts, 3u);
  EXPECT_FALSE(reader()->ReadAll("proj/moving.bin"));
}

// Memory that one file's upload cannot have fails that file as any failure
// does (tried three times, named in its failure line), ends no thread and no
// process, and the next file goes on.
TEST_F(UploadEngineTest, AFileThatRunsOutOfMemoryFailsAloneAndTheOthersGoOn) {
  testsupport::TempDir dir;
  const std::string first = dir.path() + "/first.txt", second = dir.path() + "/second.txt";
  testsupport::WriteFile(first, "first");
  testsupport::WriteFile(second, "second");
  std::string out;
  // One worker takes the files in order; the first one's three attempts each meet the refusal.
  largeAllocationsToRefuse = 3;
  auto err = run(server_->endpoint(), {first, second}, dir.path(), 1, creds("oom/"), &out);
  // Reads what is left and switches the refusals off in one step, before an ASSERT can leave the
  // test with them still on.
  const int left = largeAllocationsToRefuse.exchange(0);
  // 0 shows that all three refusals were used up, so even a five-byte file makes an allocation of
  // at least a MiB at each attempt. The second file then finds the count at 0 and is not refused.
  EXPECT_EQ(left, 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "out of memory");
  auto ls = Lines(out);
  EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  An error occurred uploading " + QuoteRe(first) +
                                  "\\. Retrying\\.\\.\\.out of memory"),
            2u)
      << out;
  EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  Failed to upload " + QuoteRe(first) + ": out of memory"), 1u) << out;
  EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  Uploaded " + QuoteRe(second) + " to /dest/ in " + DurationRe), 1u)
      << out;
  EXPECT_EQ(server_->Object("oom/first.txt"), "<missing>");
  EXPECT_EQ(server_->Object("oom/second.txt"), "second");
}

}  // namespace
}  // namespace veskv2::transfer::upload
