// The parts of projectdata upload that stand alone: the walk of a local folder
// and the completion of a folder upload session with an injected sleeper.
#include "veskcommands/projectsdata_upload.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <sstream>

#include "support/process.h"
#include "utils/output.h"

namespace veskv2::cmd::vesk {
namespace {

namespace fs = std::filesystem;

// Runs the folder walk against real temporary trees, and session completion against scripted
// replies. The walk tests build files, links, locked folders and over-long paths, then compare the
// listed paths and the left-out entries with their reasons. The completion tests pass in lambdas
// for the request and the sleep, so call counts, waits and printed text can be compared without a
// server or real delays. Permission tests drop capabilities for the calling thread only inside a
// short scope, and the walk has to run within it.
class EnumerateTest : public ::testing::Test {
 protected:
  // Joins the path as plain text, so the returned string has the same spelling the walk is
  // expected to list. Missing parents are created first, which lets a test name only the leaf.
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
  // Holds no file, so it must show up neither in the files nor in the left-out entries.
  fs::create_directories(root + "/empty");
  Make("outside/o.txt");
  // The targets lie outside the root: following this link would add linkdir/o.txt to the list
  // instead of the link itself.
  fs::create_symlink(dir.path() + "/outside", root + "/linkdir");
  fs::create_symlink(dir.path() + "/outside/o.txt", root + "/linkfile");

  auto walked = enumerateFilesInDirectory(root);
  ASSERT_TRUE(walked) << walked.error().Text();
  // Names are compared folder by folder, not as whole paths. In bytes "-" (0x2D) and "." (0x2E)
  // come before "/" (0x2F), so sorting full paths would put "a-b" and "a.txt" ahead of "a/z.fq".
  EXPECT_EQ(walked->files, (std::vector<std::string>{
                               root + "/B.txt",
                               root + "/a/deep/y.fq",
                               root + "/a/z.fq",
                               root + "/a-b",
                               root + "/a.txt",
                               root + "/linkdir",
                               root + "/linkfile",
                           }));
  EXPECT_TRUE(walked->leftOut.empty());
  // A trailing "/" changes nothing but the text of the paths.
  EXPECT_EQ(enumerateFilesInDirectory(root + "/")->files.size(), 7u);
}

TEST_F(EnumerateTest, ALinkedRootIsTheOnlyEntryAndAMissingRootFails) {
  Make("real/f.txt");
  fs::create_symlink(dir.path() + "/real", dir.path() + "/link");
  EXPECT_EQ(enumerateFilesInDirectory(dir.path() + "/link")->files, std::vector<std::string>{dir.path() + "/link"});
  auto missing = enumerateFilesInDirectory(dir.path() + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "lstat " + dir.path() + "/missing: No such file or directory");
  // An existing but empty root succeeds with two empty lists, unlike the missing root above, which
  // is an error.
  fs::create_directories(dir.path() + "/none");
  auto none = enumerateFilesInDirectory(dir.path() + "/none");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->files.empty());
  EXPECT_TRUE(none->leftOut.empty());
}

// While this lives the calling thread lacks the capabilities through which root reads every file and folder
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that permissions bind it as they bind any user.
class PermissionsBind {
 public:
  // Does nothing when the process is not root or the capabilities cannot be read; dropped_ then
  // stays false and the destructor leaves the thread alone.
  PermissionsBind() {
    if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0) return;
    // Version 3 of the capability header uses two 32-bit data elements. Both capabilities have
    // numbers below 32 (1 and 2), so only element 0 changes, by clearing the bits of mask 6.
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    // Only the effective set is reduced. The permitted set keeps both bits, without which the
    // destructor could not raise them again.
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~PermissionsBind() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the capabilities at the end of its own life, while the first object is
  // still meant to hold them down.
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;
  // Whether a folder of mode 0 now refuses to be listed.
  static bool Bind(const std::string& probe) {
    ::mkdir(probe.c_str(), 0);
    PermissionsBind bound;
    DIR* d = ::opendir(probe.c_str());
    if (d != nullptr) ::closedir(d);
    // The errno read here is still the one from opendir, since closedir runs only when the open
    // succeeded and the guard is destroyed after the result is computed. If mkdir failed and left
    // no folder, errno is ENOENT and the answer is false.
    return d == nullptr && errno == EACCES;
  }

 private:
  // A pid of 0 addresses the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

TEST_F(EnumerateTest, AnUnreadableFolderIsLeftOutWithItsContentsAndNamed) {
  if (!PermissionsBind::Bind(dir.path() + "/probe")) GTEST_SKIP() << "permissions cannot be made to bind";
  Make("run/a.txt");
  Make("run/locked/secret.txt");
  Make("run/locked-too/x/secret.txt");
  Make("run/z.txt");
  // Modes are changed only after the files exist, because a folder of mode 0 would refuse new
  // entries. The second one sits inside a readable parent, so the walk has to meet it one level
  // down.
  for (const char* locked : {"/run/locked", "/run/locked-too/x"}) {
    ASSERT_EQ(::chmod((dir.path() + locked).c_str(), 0), 0);
  }
  // Placeholders that let the results outlive the guarded scope below; both are overwritten there.
  support::Result<FolderFiles> walked = support::Error("not walked");
  support::Result<FolderFiles> lockedRoot = support::Error("not walked");
  {
    PermissionsBind bound;
    walked = enumerateFilesInDirectory(dir.path() + "/run");
    lockedRoot = enumerateFilesInDirectory(dir.path() + "/run/locked");
  }
  // Modes are restored before the first ASSERT, which may return early and would otherwise leave
  // locked folders behind.
  for (const char* locked : {"/run/locked", "/run/locked-too/x"}) ::chmod((dir.path() + locked).c_str(), 0755);
  ASSERT_TRUE(walked) << walked.error().Text();
  // z.txt sorts after both locked folders, so its presence shows that the walk goes on past them.
  EXPECT_EQ(walked->files, (std::vector<std::string>{dir.path() + "/run/a.txt", dir.path() + "/run/z.txt"}));
  ASSERT_EQ(walked->leftOut.size(), 2u);
  EXPECT_EQ(walked->leftOut[0].path, dir.path() + "/run/locked");
  EXPECT_EQ(walked->leftOut[1].path, dir.path() + "/run/locked-too/x");
  for (const auto& l : walked->leftOut) EXPECT_EQ(l.reason, "Permission denied") << l.path;
  // The uploaded folder itself unreadable: nothing to go on with.
  ASSERT_FALSE(lockedRoot);
  EXPECT_EQ(lockedRoot.error().Text(), "open " + dir.path() + "/run/locked: Permission denied");
}

TEST_F(EnumerateTest, PathsThatReachPathMaxAreLeftOutAndNamed) {
  Make("run/a.txt");
  Make("run/deep/shallow.txt");
  Make("run/z.txt");
  const std::string tooLong = testsupport::MakeDeepFolders(dir.path() + "/run/deep", "bottom.txt");
  ASSERT_FALSE(tooLong.empty());
  // A file whose own name takes its path to PATH_MAX.
  const std::string parent = tooLong.substr(0, tooLong.rfind('/'));
  // PATH_MAX counts the terminating NUL, so a path of PATH_MAX characters is one too long. With
  // PATH_MAX 4096 and a parent of 4000, the name gets 95 characters: 4000 + 1 + 95 = 4096.
  const std::string longFile = parent + "/" + std::string(PATH_MAX - parent.size() - 1, 'f');
  ASSERT_EQ(longFile.size(), static_cast<size_t>(PATH_MAX));
  {
    // The full path is too long to pass to open, so the file is created by its bare name relative
    // to an already opened parent.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string rel = parent.substr(dir.path().size() + 1);
    int sub = ::openat(fd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0) << rel.size();
    ::close(::openat(sub, longFile.substr(parent.size() + 1).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ::close(sub);
    ::close(fd);
  }
  // One shorter is still listed.
  const std::string justFits = parent + "/" + std::string(PATH_MAX - parent.size() - 2, 'e');
  Make(justFits.substr(dir.path().size() + 1));

  auto walked = enumerateFilesInDirectory(dir.path() + "/run");
  ASSERT_TRUE(walked) << walked.error().Text();
  // The four are a.txt, the "e" name that just fits, shallow.txt and z.txt, in that order.
  ASSERT_EQ(walked->files.size(), 4u);
  EXPECT_EQ(walked->files[0], dir.path() + "/run/a.txt");
  EXPECT_EQ(walked->files[1], justFits);
  EXPECT_EQ(walked->files[3], dir.path() + "/run/z.txt");
  // "d" < "e" < "f", and the levels' files come after their folders ("shallow.txt" last in "deep").
  ASSERT_EQ(walked->leftOut.size(), 2u);
  EXPECT_EQ(walked->leftOut[0].path, tooLong);
  EXPECT_EQ(walked->leftOut[1].path, longFile);
  for (const auto& l : walked->leftOut) EXPECT_EQ(l.reason, "File name too long");
}

// A reply of the completion request: a status, or "!" for a failed request.
support::Result<sdk::FolderUploadSession> reply(const std::string& step, int n) {
  // The zero-based call number goes into the message, so a test can tell which failure was
  // reported: "boom 10" is the eleventh request.
  if (step == "!")
    return support::Error("Error in create folder upload session data service : boom " + std::to_string(n));
  sdk::FolderUploadSession s;
  s.SetId("fus-1");
  s.SetStatus(step);
  return s;
}

// Calls nest through the last argument to build longer scripts: repeat("!", 2, {"CLOSED"}) gives
// "!", "!", "CLOSED".
std::vector<std::string> repeat(const std::string& step, int n, std::vector<std::string> then = {}) {
  std::vector<std::string> out(static_cast<size_t>(n), step);
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

TEST(CompleteFolderUploadTest, WaitsWhileClosedAndRetriesFailuresAtMostTenTimes) {
  // Expected once however many CLOSED replies arrive, as the case with two of them shows.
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
    utils::SetOutputStream(&out);
    support::Err err = completeFolderUpload(
        4,
        [&] {
          // The counter is raised after its value is taken, so the first request reads reply 0. A
          // request beyond the script makes at() throw instead of reading past the end.
          int n = calls++;
          return reply(c.replies.at(static_cast<size_t>(n)), n);
        },
        [&](std::chrono::seconds s) { sleeps.push_back(s.count()); });
    // The stream is detached before the checks because out is destroyed at the end of each
    // iteration.
    utils::SetOutputStream(nullptr);
    EXPECT_EQ(calls, c.calls);
    // One second before every request but the first.
    EXPECT_EQ(sleeps, std::vector<int64_t>(static_cast<size_t>(c.calls - 1), 1));
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err ? err->Text() : "", c.err);
  }
}

}  // namespace
}  // namespace veskv2::cmd::vesk
