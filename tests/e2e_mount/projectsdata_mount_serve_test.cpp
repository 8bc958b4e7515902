// Real mounts: how the mount command hands over to its serving process, the
// mount points it refuses, and how the serving process answers requests while
// others wait.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_mount/mount_fixture.h"

namespace cmdse2e {
namespace {

using namespace std::chrono_literals;

// How long each deletion holds its request in the file system.
constexpr std::chrono::milliseconds deletionWait = 3s;

// The mounts at path in the mount table.
int mountsAt(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    fields >> id >> parent >> dev >> root >> point;
    if (point == path) ++n;
  }
  return n;
}

// What a command run with its standard output and error on one pipe did.
struct PipedRun {
  int status = -1;             // exit status, -1 while it had not ended
  bool mountedAtExit = false;  // the mount was in place when it ended
  bool pipeEnded = false;      // every writer of the pipe let go of it
  std::string out;
};

class MountServeTest : public MountTest {
 protected:
  void TearDown() override {
    MountTest::TearDown();
    // Serving processes started by the mount command are no children of ours.
    for (int pid : ServingPids()) {
      if (!WaitFor([&] { return ::kill(pid, 0) != 0; }, 5s)) ::kill(pid, SIGKILL);
    }
  }

  // The processes serving mnt.
  std::vector<int> ServingPids() const {
    std::vector<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = testsupport::ReadFile(entry.path().string() + "/cmdline");
      if (cmdline.find(std::string("projectdata\0fuse\0", 17) + mnt + '\0') != std::string::npos) {
        out.push_back(std::stoi(name));
      }
    }
    return out;
  }

  // Runs the built binary with standard output and error on one pipe, for at
  // most limit: until it has ended and the pipe has no writer left.
  PipedRun RunPiped(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    PipedRun r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    std::vector<std::string> argv = {VESKV2_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = SpawnWithOutput(std::move(argv), [&] {
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
    });
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((r.status < 0 || !r.pipeEnded) && std::chrono::steady_clock::now() < deadline) {
      if (!r.pipeEnded) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 2) > 0) {
          char buf[4096];
          ssize_t n = ::read(fds[0], buf, sizeof buf);
          if (n > 0) {
            r.out.append(buf, static_cast<size_t>(n));
          } else {
            r.pipeEnded = true;
          }
        }
      } else {
        std::this_thread::sleep_for(2ms);
      }
      int status = 0;
      if (r.status < 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        r.mountedAtExit = isMounted(mnt);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    ::close(fds[0]);
    if (r.status < 0) children.push_back(pid);  // ended at teardown
    return r;
  }

  // Runs the built binary as Run does, ended after 20 s.
  testsupport::RunResult RunBounded(const std::vector<std::string>& args) {
    testsupport::RunOptions opts;
    opts.env = Env();
    opts.timeoutSeconds = 20;
    return testsupport::RunVeskv2(args, opts);
  }

  size_t DeletionsReceived() const {
    size_t n = 0;
    for (const auto& r : rest.Requests()) {
      if (r.method == "POST" && r.path.ends_with(":delete")) ++n;
    }
    return n;
  }
};

// The command returns once the file system is mounted, and only then records
// it; the serving process then lets go of the command's output, so that a
// caller reading it (out=$(...), a pipe into tee) sees its end.
TEST_F(MountServeTest, MountReturnsOnceMountedAndLetsGoOfItsOutput) {
  store.AddFile(projectId, "/a.txt", 5);
  PipedRun r = RunPiped({"projectdata", "mount", mnt, "--project-id", projectId}, 10s);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.mountedAtExit) << "the command ended before the file system was mounted";
  EXPECT_TRUE(r.pipeEnded) << "the serving process kept the command's output open";
  EXPECT_EQ(r.out, HTTP);
  EXPECT_NE(Session().find(mnt + "/:" + projectId), std::string::npos) << Session();
  EXPECT_EQ(ServingPids().size(), 1u);
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt"}));
}

// Detached from the command's output, the serving process still logs to the
// files named in VESK_LOG.
TEST_F(MountServeTest, TheDetachedServingProcessLogsToVeskLog) {
  store.AddFile(projectId, "/a.txt", 5);
  const std::string log = work.path() + "/fs.log";
  extraEnv = {{"VESK_DEBUG", "1"}, {"VESK_LOG", log}};
  PipedRun r = RunPiped({"projectdata", "mount", mnt, "--project-id", projectId}, 10s);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.pipeEnded);
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt"}));
  EXPECT_TRUE(WaitFor([&] { return testsupport::ReadFile(log).find("Enter Readdir") != std::string::npos; }))
      << testsupport::ReadFile(log);
  EXPECT_EQ(r.out.find("\"msg\""), std::string::npos) << r.out;
}

// A serving process that cannot mount: the command prints its error, records
// nothing and fails.
TEST_F(MountServeTest, AMountThatFailsIsReportedAndNothingIsRecorded) {
  const std::string libDir = work.path() + "/lib";
  std::filesystem::create_directory(libDir);
  testsupport::WriteFile(libDir + "/libfuse3.so.3", "not a library");
  const bool canUnshare = testsupport::RunProcess("/usr/bin/unshare", {"-m", "true"}, {}).status == 0;
  struct Case {
    std::string what;
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;  // the start of the error line
  };
  const std::vector<std::string> mount = {"projectdata", "mount", mnt, "--project-id", projectId};
  std::vector<std::string> hidden = {"-m", "sh", "-c", "mount --bind /dev/null /dev/fuse && exec \"$0\" \"$@\"",
                                     VESKV2_BINARY};
  hidden.insert(hidden.end(), mount.begin(), mount.end());
  const Case cases[] = {
      {"libfuse3 cannot be loaded",
       VESKV2_BINARY,
       mount,
       {{"LD_LIBRARY_PATH", libDir}},
       "Mount failed: libfuse3 could not be loaded: " + libDir + "/libfuse3.so.3: "},
      {"no /dev/fuse", "/usr/bin/unshare", hidden, {}, "Mount failed: cannot mount " + mnt + "\n"},
  };
  for (const Case& c : cases) {
    if (c.program == "/usr/bin/unshare" && !canUnshare) {
      std::cout << "not tried here (no mount namespace): " << c.what << "\n";
      continue;
    }
    testsupport::RunOptions opts;
    opts.env = Env();
    for (const auto& [k, v] : c.env) opts.env[k] = v;
    opts.timeoutSeconds = 60;
    auto r = testsupport::RunProcess(c.program, c.args, opts);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out << r.err;
    EXPECT_EQ(r.out.rfind(HTTP + c.error, 0), 0u) << c.what << ": " << r.out;
    EXPECT_FALSE(isMounted(mnt)) << c.what;
    EXPECT_EQ(Session().find("/:"), std::string::npos) << c.what << ": " << Session();
    EXPECT_TRUE(ServingPids().empty()) << c.what;
  }
}

// A mount point that is already served (here an empty project, which lists
// nothing), or a folder inside such a mount, is refused before any serving
// process starts: no second mount is stacked on it, and the project does not
// show inside itself. The served mount is listed although it lists nothing.
TEST_F(MountServeTest, AServedMountPointAndAFolderInsideItAreRefused) {
  home.Write(home.SessionPath("127"), "project-data-mounts:\n    - " + mnt + "/:" + projectId + "\n");
  Serve();
  ASSERT_EQ(NamesIn(mnt), (std::set<std::string>{".", ".."}));
  struct Case {
    std::string path;
    std::string out;
  };
  const Case cases[] = {
      {mnt, "Mount path is already mounted.\n"},
      {mnt + "/inner", "Mount path is inside the project data mounted at " + mnt + ".\n"},
  };
  for (const Case& c : cases) {
    if (c.path != mnt) {
      ASSERT_EQ(::mkdir(c.path.c_str(), 0700), 0) << std::strerror(errno);
    }
    for (const std::string command : {"mount", "fuse"}) {
      // Bounded: a fuse command that is not refused serves until unmounted.
      auto r = RunBounded({"projectdata", command, c.path, "--project-id", projectId});
      EXPECT_EQ(r.status, 1) << command << " " << c.path;
      EXPECT_EQ(r.out, c.out) << command << " " << c.path;
    }
  }
  EXPECT_EQ(mountsAt(mnt), 1);
  EXPECT_EQ(mountsAt(mnt + "/inner"), 0);
  EXPECT_NE(Session().find("project-data-mounts:\n    - " + mnt + "/:" + projectId + "\n"), std::string::npos)
      << Session();
  EXPECT_EQ(Session().find("inner"), std::string::npos) << Session();
  auto r = Run({"projectdata", "mount", "--list"});
  EXPECT_NE(r.out.find("\n" + mnt + "\t" + projectId + " "), std::string::npos) << r.out;
}

// A mount whose serving process has gone (ENOTCONN) is no longer listed, and
// is refused with the command that unmounts it; that command frees it for a
// new mount.
TEST_F(MountServeTest, AnEndedMountPointIsRefusedWithItsUnmountCommand) {
  store.AddFile(projectId, "/a.txt", 5);
  home.Write(home.SessionPath("127"), "project-data-mounts:\n    - " + mnt + "/:" + projectId + "\n");
  Serve();
  auto listed = Run({"projectdata", "mount", "--list"});
  EXPECT_NE(listed.out.find("\n" + mnt + "\t" + projectId + " "), std::string::npos) << listed.out;
  const pid_t serving = children.back();
  ::kill(serving, SIGKILL);
  ::waitpid(serving, nullptr, 0);
  children.pop_back();
  struct stat st {};
  ASSERT_EQ(::stat(mnt.c_str(), &st), -1);
  ASSERT_EQ(errno, ENOTCONN);
  listed = Run({"projectdata", "mount", "--list"});
  EXPECT_EQ(listed.out, "No resources found\n") << listed.err;

  const std::string unmountLine = "veskv2 projectdata unmount --directory-path " + mnt;
  for (const std::string command : {"mount", "fuse"}) {
    auto r = RunBounded({"projectdata", command, mnt, "--project-id", projectId});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "Mount path is a mount that has ended; unmount it with: " + unmountLine + "\n") << command;
  }
  EXPECT_EQ(mountsAt(mnt), 1);

  auto r = Run({"projectdata", "unmount", "--directory-path", mnt});
  EXPECT_EQ(r.out, "Path: " + mnt + " was unmounted.\n") << r.err;
  EXPECT_FALSE(isMounted(mnt));
  r = Run({"projectdata", "mount", mnt, "--project-id", projectId});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt"}));
}

// Twenty deletions at once, each in its own folder (the kernel runs one
// unlink at a time per folder), all waiting: a stat elsewhere is answered
// before any of them ends.
TEST_F(MountServeTest, AStatIsAnsweredWhileManyDeletionsWait) {
  constexpr int deletions = 20;
  for (int i = 0; i < deletions; ++i) {
    const std::string folder = "/d" + std::to_string(i) + "/";
    store.AddFolder(projectId, folder);
    store.AddFile(projectId, folder + "f", 1);
  }
  store.AddFile(projectId, "/other.txt", 3);
  Serve();
  struct stat st {};
  for (int i = 0; i < deletions; ++i) {
    ASSERT_EQ(::stat((mnt + "/d" + std::to_string(i) + "/f").c_str(), &st), 0);
  }

  std::atomic<int> ended{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < deletions; ++i) {
    threads.emplace_back([&, i] {
      if (::unlink((mnt + "/d" + std::to_string(i) + "/f").c_str()) != 0) ++failed;
      ++ended;
    });
  }
  const bool allWaiting = WaitFor([&] { return DeletionsReceived() == deletions; });
  const auto start = std::chrono::steady_clock::now();
  const int statResult = ::stat((mnt + "/other.txt").c_str(), &st);
  const auto took = std::chrono::steady_clock::now() - start;
  const int endedBeforeStat = ended.load();
  for (auto& t : threads) t.join();

  EXPECT_TRUE(allWaiting) << DeletionsReceived() << " deletions reached the service";
  EXPECT_EQ(statResult, 0) << std::strerror(errno);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(endedBeforeStat, 0) << "deletions ended before the stat was answered";
  EXPECT_LT(took, deletionWait / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace cmdse2e
