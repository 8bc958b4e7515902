// vesk-sandbox end to end: the program with the tests' S3 server, a folder
// uploaded through it and downloaded back, the byte ranges of its object
// route; the presigned URLs it hands out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "s3_link.h"
#include "support/http/http.h"
#include "support/process.h"
#include "support/s3_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The sandbox program in the background, ended by its pid.
class Sandbox {
 public:
  explicit Sandbox(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VESK_SANDBOX_BINARY, "--home", home_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Sandbox() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(log_, ec);
  }

  // True once it has printed its export lines (after its config is written);
  // false when it ended first (why then holds its output).
  bool Ready(std::string* why) {
    for (int i = 0; i < 600 && pid_ > 0; ++i) {
      if (testsupport::ReadFile(log_).find("export VESK_USE_HTTP=1\n") != std::string::npos) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *why = testsupport::ReadFile(log_);
    return false;
  }

  std::map<std::string, std::string> Env() const {
    std::string out = testsupport::ReadFile(log_);
    std::map<std::string, std::string> env;
    for (size_t at = 0; (at = out.find("export ", at)) != std::string::npos;) {
      size_t eq = out.find('=', at), end = out.find('\n', at);
      env[out.substr(at + 7, eq - at - 7)] = out.substr(eq + 1, end - eq - 1);
      at = end;
    }
    return env;
  }

 private:
  testsupport::TempDir home_;
  std::string log_ = home_.path() + ".log";
  pid_t pid_ = -1;
};

testsupport::RunResult veskv2(const Sandbox& sandbox, const std::vector<std::string>& args) {
  testsupport::RunOptions opts;
  opts.env = sandbox.Env();
  return testsupport::RunVeskv2(args, opts);
}

TEST(SandboxTest, AFolderUploadedThroughTheSandboxDownloadsBackByteForByte) {
  std::string why;
  Sandbox sandbox({"--s3"});
  if (!sandbox.Ready(&why)) {
    if (why.find("no S3 server") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  ASSERT_EQ(sandbox.Env().count("AWS_ENDPOINT_URL_S3"), 1u);

  // Above one read block of the object route, so that it is served in several.
  testsupport::TempDir local;
  const std::string big = testsupport::RandomBytes(9 * 1024 * 1024 + 17, 7);
  fs::create_directories(local.path() + "/run");
  testsupport::WriteFile(local.path() + "/run/big.bin", big);
  testsupport::WriteFile(local.path() + "/run/empty.txt", "");
  testsupport::WriteFile(local.path() + "/run/notes.txt", "three lines\nof\nnotes\n");
  // A sub-folder: the folder download takes the whole tree.
  const std::string reads = testsupport::RandomBytes(70000, 8);
  fs::create_directories(local.path() + "/run/lane1/deep");
  testsupport::WriteFile(local.path() + "/run/lane1/deep/reads.fastq", reads);
  auto r = veskv2(sandbox, {"projectdata", "upload", local.path() + "/run/", "/"});
  ASSERT_EQ(r.status, 0) << r.out;

  // The files of the completed upload are items of the project.
  r = veskv2(sandbox, {"projectdata", "list"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* path :
       {"/run/big.bin", "/run/empty.txt", "/run/notes.txt", "/run/lane1/deep/reads.fastq", "/inputs/readme.txt"}) {
    EXPECT_NE(r.out.find(path), std::string::npos) << path << "\n" << r.out;
  }

  testsupport::TempDir back;
  r = veskv2(sandbox, {"projectdata", "download", "/run/*", back.path()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/run/big.bin"), big);
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/run/empty.txt"), "");
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/run/notes.txt"), "three lines\nof\nnotes\n");
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/run/lane1/deep/reads.fastq"), reads);

  // The demo file lives in the S3 server too; its URL is the sandbox's object route.
  r = veskv2(sandbox, {"projectdata", "download", "/inputs/readme.txt", back.path() + "/readme.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/readme.txt"), "Welcome to the veskv2 sandbox.\n");
  size_t at = r.out.find("http://");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string readmeUrl = r.out.substr(at, r.out.find('\n', at) - at);
  const std::string bigUrl = readmeUrl.substr(0, readmeUrl.find("inputs")) + "run%2Fbig.bin";

  struct Case {
    std::string url, range;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {bigUrl, "bytes=8388600-8388615", 206, big.substr(8388600, 16)},  // across two read blocks
      {bigUrl, "bytes=-5", 206, big.substr(big.size() - 5)},
      {readmeUrl, "bytes=11-", 206, "the veskv2 sandbox.\n"},
      {readmeUrl, "", 200, "Welcome to the veskv2 sandbox.\n"},
      {readmeUrl, "bytes=31-", 416, "<Error><Code>InvalidRange</Code></Error>"},
      {readmeUrl.substr(0, readmeUrl.rfind("readme")) + "missing.txt", "", 404, ""},
  };
  for (const auto& c : cases) {
    support::http::Request req;
    req.method = "GET";
    req.url = c.url;
    if (!c.range.empty()) req.headers.push_back({"Range", c.range});
    auto resp = support::http::DefaultClient()->Do(req);
    ASSERT_TRUE(resp) << c.url << " " << resp.error().Text();
    EXPECT_EQ(resp->statusCode, c.status) << c.url << " " << c.range;
    if (!c.body.empty()) {
      EXPECT_EQ(resp->body, c.body) << c.url << " " << c.range;
    }
  }
}

TEST(SandboxTest, HelpPrintsTheUsage) {
  for (const char* flag : {"--help", "-h"}) {
    auto r = testsupport::RunProcess(VESK_SANDBOX_BINARY, {flag}, {});
    EXPECT_EQ(r.status, 0) << flag << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage: vesk-sandbox [--help] [--port N]", 0), 0u) << flag << ": " << r.out;
    EXPECT_EQ(r.err, "") << flag;
  }
  auto r = testsupport::RunProcess(VESK_SANDBOX_BINARY, {"--port"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("vesk-sandbox: missing value of --port\nusage: vesk-sandbox", 0), 0u) << r.err;
}

// A file uploaded on its own (not by a folder's upload session) gets its
// size and the status AVAILABLE once its object is stored, as on the platform.
TEST(SandboxTest, AFileUploadedAloneTakesItsObjectsSize) {
  std::string why;
  Sandbox sandbox({"--s3"});
  if (!sandbox.Ready(&why)) {
    if (why.find("no S3 server") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  testsupport::TempDir local;
  testsupport::WriteFile(local.path() + "/one.txt", "fourteen bytes");
  auto r = veskv2(sandbox, {"projectdata", "upload", local.path() + "/one.txt", "/inputs/"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = veskv2(sandbox, {"projectdata", "get", "/inputs/one.txt", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"fileSizeInBytes\": 14"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"status\": \"AVAILABLE\""), std::string::npos) << r.out;
  testsupport::TempDir back;
  r = veskv2(sandbox, {"projectdata", "download", "/inputs/one.txt", back.path() + "/one.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/one.txt"), "fourteen bytes");
}

// Each store of a file's object is recorded, as on a platform that records
// every upload: a file already AVAILABLE takes its object's new size (a file
// that a mount writes through several commands in turn), and so does a file
// of a folder uploaded again over it.
TEST(SandboxTest, AFileStoredAgainTakesItsObjectsNewSize) {
  std::string why;
  Sandbox sandbox({"--s3"});
  if (!sandbox.Ready(&why)) {
    if (why.find("no S3 server") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << why;
  }
  auto recorded = [&](const std::string& path) {
    auto r = veskv2(sandbox, {"projectdata", "get", path, "-o", "json"});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  };
  testsupport::TempDir local;
  testsupport::WriteFile(local.path() + "/one.txt", "fourteen bytes");
  auto r = veskv2(sandbox, {"projectdata", "upload", local.path() + "/one.txt", "/inputs/"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(recorded("/inputs/one.txt").find("\"fileSizeInBytes\": 14"), std::string::npos);

  // The object stored again with the item's credentials, as a mount's next close does.
  r = veskv2(sandbox, {"projectdata", "temporarycredentials", "/inputs/one.txt", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto aws = nlohmann::json::parse(r.out.substr(r.out.find('{')))["awsTempCredentials"];
  setenv("AWS_ENDPOINT_URL_S3", sandbox.Env().at("AWS_ENDPOINT_URL_S3").c_str(), 1);
  auto link = sandbox::S3Link::Open({aws["accessKey"], aws["secretKey"], aws["sessionToken"]}, aws["region"],
                                    aws["bucket"], false);
  ASSERT_TRUE(link) << link.error().Text();
  ASSERT_FALSE((*link)->Put(aws["objectPrefix"], "fourteen bytes, and six more"));
  const std::string item = recorded("/inputs/one.txt");
  EXPECT_NE(item.find("\"fileSizeInBytes\": 28"), std::string::npos) << item;
  EXPECT_NE(item.find("\"status\": \"AVAILABLE\""), std::string::npos) << item;
  testsupport::TempDir back;
  r = veskv2(sandbox, {"projectdata", "download", "/inputs/one.txt", back.path() + "/one.txt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(back.path() + "/one.txt"), "fourteen bytes, and six more");

  // A folder uploaded again, one of its files grown.
  std::filesystem::create_directories(local.path() + "/run");
  testsupport::WriteFile(local.path() + "/run/notes.txt", "one line\n");
  r = veskv2(sandbox, {"projectdata", "upload", local.path() + "/run/", "/"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(recorded("/run/notes.txt").find("\"fileSizeInBytes\": 9"), std::string::npos);
  testsupport::WriteFile(local.path() + "/run/notes.txt", "three lines\nof\nnotes\n");
  testsupport::RunOptions again;
  again.env = sandbox.Env();
  again.stdinText = "y\n";
  r = testsupport::RunVeskv2({"projectdata", "upload", local.path() + "/run/", "/"}, again);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(recorded("/run/notes.txt").find("\"fileSizeInBytes\": 21"), std::string::npos);
}

// The size of one object is looked up by its key, however many objects the
// bucket holds (a listing of the bucket stops at 1,000).
TEST(SandboxTest, AnObjectsSizeIsFoundAmongMoreThanAThousand) {
  std::string why;
  testsupport::S3Server* server = testsupport::S3Server::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  setenv("AWS_ENDPOINT_URL_S3", server->endpoint().c_str(), 1);
  auto link = sandbox::S3Link::Open({server->accessKey(), server->secretKey(), server->sessionToken()},
                                    server->region(), server->bucket(), false);
  ASSERT_TRUE(link) << link.error().Text();
  const std::string prefix = "many/";
  constexpr int count = 1001;
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        if ((*link)->Put(prefix + std::to_string(10000 + i), std::string(static_cast<size_t>(i % 7), 'x'))) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_EQ(failed.load(), 0);
  for (int i : {0, 500, count - 1}) {
    auto size = (*link)->Size(prefix + std::to_string(10000 + i));
    ASSERT_TRUE(size) << i << ": " << size.error().Text();
    EXPECT_EQ(*size, static_cast<uint64_t>(i % 7)) << i;
  }
  EXPECT_FALSE((*link)->Size(prefix + "missing"));
  EXPECT_FALSE((*link)->Size("many"));
}

// The example of a presigned GET in the documentation of SigV4 query signing.
TEST(SandboxTest, PresignedUrlsMatchThePublishedExample) {
  support::s3::Credentials creds{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
  EXPECT_EQ(sandbox::PresignGet(creds, "us-east-1", "https", "examplebucket.s3.amazonaws.com", "/test.txt",
                                std::chrono::seconds(86400), "20130524T000000Z"),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  // A session token is signed with the rest; the lifetime is kept within seven days.
  creds.sessionToken = "token/with+signs";
  std::string url = sandbox::PresignGet(creds, "us-east-1", "http", "127.0.0.1:9000", "/b/k",
                                        std::chrono::hours(24 * 30), "20130524T000000Z");
  EXPECT_NE(url.find("&X-Amz-Expires=604800&X-Amz-Security-Token=token%2Fwith%2Bsigns&X-Amz-SignedHeaders=host"),
            std::string::npos)
      << url;
}

}  // namespace
