// The parts of projectdata upload that stand alone: the walk of a local folder
// and the completion of a folder upload session with an injected sleeper.
#include "cmd/vesk/projectsdata_upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/process.h"

namespace veskv2::cmd::vesk {
namespace {

namespace fs = std::filesystem;

class EnumerateTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& rel, const std::string& content = "x") {
    std::string path = dir.path() + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    testsupport::WriteFile(path, content);
    return path;
  }
  testsupport::TempDir dir;
};

TEST_F(EnumerateTest, WalksDepthFirstInByteOrderAndListsLinksUnfollowed) {
  const std::string root = dir.path() + "/run";
  // "a" sorts before "a-b" and "a.txt", so its files come first; upper case before lower case.
  Make("run/a.txt");
  Make("run/a-b");
  Make("run/a/z.fq");
  Make("run/a/deep/y.fq");
  Make("run/B.txt");
  fs::create_directories(root + "/empty");
  Make("outside/o.txt");
  fs::create_symlink(dir.path() + "/outside", root + "/linkdir");
  fs::create_symlink(dir.path() + "/outside/o.txt", root + "/linkfile");

  EXPECT_EQ(enumerateFilesInDirectory(root), (std::vector<std::string>{
                                                 root + "/B.txt",
                                                 root + "/a/deep/y.fq",
                                                 root + "/a/z.fq",
                                                 root + "/a-b",
                                                 root + "/a.txt",
                                                 root + "/linkdir",
                                                 root + "/linkfile",
                                             }));
  // A trailing "/" changes nothing but the text of the paths.
  EXPECT_EQ(enumerateFilesInDirectory(root + "/").size(), 7u);
}

TEST_F(EnumerateTest, ALinkedRootIsTheOnlyEntryAndAMissingRootHasNone) {
  Make("real/f.txt");
  fs::create_symlink(dir.path() + "/real", dir.path() + "/link");
  EXPECT_EQ(enumerateFilesInDirectory(dir.path() + "/link"), std::vector<std::string>{dir.path() + "/link"});
  EXPECT_TRUE(enumerateFilesInDirectory(dir.path() + "/missing").empty());
  fs::create_directories(dir.path() + "/none");
  EXPECT_TRUE(enumerateFilesInDirectory(dir.path() + "/none").empty());
}

TEST_F(EnumerateTest, AnUnreadableFolderIsSkippedWithItsContents) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Make("run/a.txt");
  Make("run/locked/secret.txt");
  Make("run/z.txt");
  ASSERT_EQ(::chmod((dir.path() + "/run/locked").c_str(), 0), 0);
  auto files = enumerateFilesInDirectory(dir.path() + "/run");
  ::chmod((dir.path() + "/run/locked").c_str(), 0755);
  EXPECT_EQ(files, (std::vector<std::string>{dir.path() + "/run/a.txt", dir.path() + "/run/z.txt"}));
}

// A reply of the completion request: a status, or "!" for a failed request.
support::Result<sdk::FolderUploadSession> reply(const std::string& step, int n) {
  if (step == "!")
    return support::Error("Error in create folder upload session data service : boom " + std::to_string(n));
  sdk::FolderUploadSession s;
  s.SetId("fus-1");
  s.SetStatus(step);
  return s;
}

std::vector<std::string> repeat(const std::string& step, int n, std::vector<std::string> then = {}) {
  std::vector<std::string> out(static_cast<size_t>(n), step);
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

TEST(CompleteFolderUploadTest, WaitsWhileClosedAndRetriesFailuresAtMostTenTimes) {
  const std::string closedLine = "Uploaded 4 files. Session status: CLOSED. Waiting for sync to complete...\n";
  struct Case {
    std::string name;
    std::vector<std::string> replies;
    int calls;  // completion requests made
    std::string out;
    std::string err;  // empty: success
  } cases[] = {
      {"completed at once", {"COMPLETED"}, 1, "Uploaded 4 files. Session status: COMPLETED.\n", ""},
      {"closed twice",
       {"CLOSED", "CLOSED", "COMPLETED"},
       3,
       closedLine + "Uploaded 4 files. Session status: COMPLETED.\n",
       ""},
      {"ten failures", repeat("!", 10, {"COMPLETED"}), 11, "Uploaded 4 files. Session status: COMPLETED.\n", ""},
      {"eleven failures", repeat("!", 12), 11, "", "Error in create folder upload session data service : boom 10"},
      {"failures while closed",
       {"CLOSED", "!", "CLOSED", "!", "COMPLETED"},
       5,
       closedLine + "Uploaded 4 files. Session status: COMPLETED.\n",
       ""},
      // The failures before and after CLOSED count together.
      {"failures on both sides", repeat("!", 5, repeat("CLOSED", 1, repeat("!", 7))), 12, closedLine,
       "Error in create folder upload session data service : boom 11"},
      {"failed at once",
       {"FAILED"},
       1,
       "Uploaded 4 files. Session status: FAILED.\n",
       "folder upload session ended with status FAILED"},
      {"closed then failed",
       {"CLOSED", "FAILED"},
       2,
       closedLine + "Uploaded 4 files. Session status: FAILED.\n",
       "folder upload session ended with status FAILED"},
      {"empty status",
       {""},
       1,
       "Uploaded 4 files. Session status: .\n",
       "folder upload session ended with status \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::vector<int64_t> sleeps;
    std::ostringstream out;
    support::Err err = completeFolderUpload(
        4,
        [&] {
          int n = calls++;
          return reply(c.replies.at(static_cast<size_t>(n)), n);
        },
        [&](std::chrono::seconds s) { sleeps.push_back(s.count()); }, out);
    EXPECT_EQ(calls, c.calls);
    // One second before every request but the first.
    EXPECT_EQ(sleeps, std::vector<int64_t>(static_cast<size_t>(c.calls - 1), 1));
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err ? err->Text() : "", c.err);
  }
}

}  // namespace
}  // namespace veskv2::cmd::vesk
