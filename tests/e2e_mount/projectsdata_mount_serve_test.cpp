// Real mounts: how the mount command hands over to its serving process, the
// mount points it refuses, and how the serving process answers requests while
// others wait.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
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
#include "support/common/unique_fd.h"
#include "support/fault_proxy.h"

namespace cmdse2e {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;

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

// fd as descriptor target of a process about to exec, kept open across the
// exec (async-signal-safe).
void placeAt(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

// The process group and session of pid, from /proc/<pid>/stat.
std::pair<int, int> groupAndSession(int pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  int parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  return {group, session};
}

// The state letter of pid in /proc/<pid>/stat ('Z' once it has ended), or 0.
char stateOf(int pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t at = stat.rfind(')');
  return at == std::string::npos || at + 2 >= stat.size() ? 0 : stat[at + 2];
}

std::string linkOf(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

class MountServeTest : public MountTest {
 protected:
  void TearDown() override {
    MountTest::TearDown();
    // Serving processes started by the mount command are no children of ours.
    for (const std::string& given : {std::string(), servedAs}) {
      for (int pid : ServingPids(given)) {
        if (!WaitFor([&] { return ::kill(pid, 0) != 0; }, 5s)) ::kill(pid, SIGKILL);
      }
    }
  }

  std::string servedAs;  // the mount point as a test gave it to the mount command (empty: mnt)

  // The processes serving mnt, or the mount point as the mount command was given it.
  std::vector<int> ServingPids(const std::string& given = "") const {
    std::vector<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string cmdline = testsupport::ReadFile(entry.path().string() + "/cmdline");
      if (cmdline.find(std::string("projectdata\0fuse\0", 17) + (given.empty() ? mnt : given) + '\0') !=
          std::string::npos) {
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

  // The mount command on mnt, started with its project's lookup held until
  // release is set; returned once the lookup is asked (nullptr when it is not).
  std::unique_ptr<testsupport::Running> StartMountHeldAtLookup(const std::shared_ptr<std::atomic<bool>>& release) {
    const std::string projectPath = "/vesk/rest/api/projects/" + projectId;
    std::string project;
    for (const std::string& p : rest.Projects()) {
      if (p.find("\"id\":\"" + projectId + "\"") != std::string::npos) project = p;
    }
    FakeReply reply = FakeReply::Json("");
    reply.streamSize = project.size();
    reply.stream = [release, project](const std::function<bool(const char*, size_t)>& send) {
      WaitFor([&] { return release->load(); }, 20s);
      return send(project.data(), project.size());
    };
    rest.ClearRequests();
    rest.Script("GET", projectPath, {reply});
    testsupport::RunOptions opts;
    opts.env = Env();
    auto run = testsupport::StartVeskv2({"projectdata", "mount", mnt, "--project-id", projectId}, opts);
    if (project.empty() || !WaitFor([&] { return !rest.RequestsTo("GET", projectPath).empty(); })) return nullptr;
    return run;
  }

  // The mount command on mnt with its serving process held before it mounts:
  // the log that process opens (VESK_LOG, named by a link) is by then the
  // FIFO HeldFifo(), which nobody reads until the test opens it. Returned once
  // the serving process has started (nullptr when it does not).
  std::unique_ptr<testsupport::Running> StartMountHeldBeforeItMounts() {
    const std::string link = work.path() + "/log";
    if (!std::filesystem::exists(HeldFifo()) && ::mkfifo(HeldFifo().c_str(), 0600) != 0) return nullptr;
    std::filesystem::remove(link);
    std::filesystem::create_symlink(work.path() + "/mount.log", link);
    extraEnv["VESK_LOG"] = link;
    // The project's lookup is answered once the link names the FIFO.
    auto relinked = std::make_shared<std::atomic<bool>>(false);
    auto run = StartMountHeldAtLookup(relinked);
    extraEnv.erase("VESK_LOG");
    if (!run) return nullptr;
    std::filesystem::create_symlink(HeldFifo(), link + ".new");
    std::filesystem::rename(link + ".new", link);
    relinked->store(true);
    if (!WaitFor([&] { return ServingPids().size() == 1; })) return nullptr;
    return run;
  }

  std::string HeldFifo() const { return work.path() + "/held.fifo"; }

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

// Mounted, the serving process keeps nothing of its caller: a session and
// process group of its own (what a Ctrl-C at the caller's terminal sends to
// the caller's group misses it), "/" as its working folder and none of the
// caller's descriptors, so that a pipe the caller handed on (5>&1 | cat)
// ends and the caller's file system can be unmounted while the mount serves.
// The mount point and the home, given relative to the caller's folder, are
// resolved before the serving process leaves it.
TEST_F(MountServeTest, TheServingProcessLetsGoOfItsCaller) {
  store.AddFile(projectId, "/a.txt", 5);
  const std::string caller = work.path() + "/caller";
  std::filesystem::create_directory(caller);
  if (::mount("none", caller.c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmountCaller{caller};
  const std::string held = caller + "/held";
  testsupport::WriteFile(held, "x");
  servedAs = "../mnt";
  extraEnv["VESK_CLI_HOME"] = std::filesystem::relative(home.Path(), caller).string();
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  struct stat pipeStat {};
  ASSERT_EQ(::fstat(pipeFds[0], &pipeStat), 0);
  const std::string pipeName = "pipe:[" + std::to_string(pipeStat.st_ino) + "]";
  const std::string out = work.path() + "/mount.out";
  const pid_t pid = SpawnWithOutput({VESKV2_BINARY, "projectdata", "mount", servedAs, "--project-id", projectId}, [&] {
    ::setpgid(0, 0);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(o, 2);
    placeAt(pipeFds[1], 5);
    placeAt(::open(held.c_str(), O_RDONLY), 6);
    if (::chdir(caller.c_str()) != 0) ::_exit(126);
  });
  ::close(pipeFds[1]);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_EQ(WEXITSTATUS(status), 0) << testsupport::ReadFile(out);
  pollfd p{pipeFds[0], POLLIN, 0};
  char byte = 0;
  EXPECT_TRUE(::poll(&p, 1, 10000) == 1 && ::read(pipeFds[0], &byte, 1) == 0) << "the caller's pipe did not end";
  ::close(pipeFds[0]);

  const std::vector<int> serving = ServingPids(servedAs);
  ASSERT_EQ(serving.size(), 1u);
  const int sp = serving[0];
  const std::string proc = "/proc/" + std::to_string(sp);
  EXPECT_EQ(groupAndSession(sp), std::make_pair(sp, sp));
  EXPECT_EQ(linkOf(proc + "/cwd"), "/");
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
    const std::string target = linkOf(fd.path().string());
    EXPECT_NE(target, pipeName) << fd.path();
    EXPECT_NE(target.rfind(caller, 0), 0u) << fd.path() << " -> " << target;
  }
  const std::string environ = testsupport::ReadFile(proc + "/environ");
  const size_t at = environ.find(std::string("\0VESK_CLI_HOME=", 15));
  ASSERT_NE(at, std::string::npos);
  const std::string passedHome = environ.substr(at + 15, environ.find('\0', at + 15) - at - 15);
  EXPECT_EQ(passedHome.rfind('/', 0), 0u) << passedHome;
  EXPECT_TRUE(std::filesystem::equivalent(passedHome, home.Path())) << passedHome;

  // Nobody is left in the caller's process group.
  errno = 0;
  EXPECT_EQ(::kill(-pid, SIGINT), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(::umount2(caller.c_str(), 0), 0) << std::strerror(errno);
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt"}));
  EXPECT_NE(Session().find(mnt + "/:" + projectId), std::string::npos) << Session();
}

// SIGINT or SIGTERM to the mount command while its serving process starts
// ends that process, records nothing, and ends the command by the signal. A serving process whose mount command is gone
// (killed) by the time it mounts undoes its mount and ends. The serving process is held before it mounts: the log it
// opens, named by a link, is by then a FIFO that nobody reads.
TEST_F(MountServeTest, ASignalWhileTheMountWaitsEndsTheServingProcess) {
  struct Case {
    int signal;
    int status;
    std::optional<std::string> out;  // none: what it printed is not known
  };
  const Case cases[] = {{SIGINT, 130, HTTP + "Mount interrupted by SIGINT\n"},
                        {SIGTERM, 143, HTTP + "Mount interrupted by SIGTERM\n"},
                        {SIGKILL, 128 + SIGKILL, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    auto run = StartMountHeldBeforeItMounts();
    ASSERT_TRUE(run);
    run->Signal(c.signal);
    support::UniqueFd reader;
    if (c.signal == SIGKILL) {
      // Once the command is gone (its descriptors closed), the serving
      // process goes on: it mounts, and finds nobody to report to.
      ASSERT_TRUE(WaitFor([&] { return stateOf(run->pid()) == 'Z'; }));
      reader.reset(::open(HeldFifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_TRUE(reader);
      EXPECT_TRUE(WaitFor([&] { return ServingPids().empty(); })) << "the serving process went on serving";
    }
    auto r = run->Wait(30);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, c.signal) << "the command did not end by the signal";
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    EXPECT_TRUE(ServingPids().empty()) << "the serving process was left";
    EXPECT_FALSE(isMounted(mnt));
    EXPECT_EQ(Session().find("/:"), std::string::npos) << Session();
  }
}

// Two mount commands on one folder at once: while the first waits for its
// serving process (held before it mounts, as above), the second is refused as
// a mounted folder is, and starts no serving process; the first mounts, once.
TEST_F(MountServeTest, ASecondMountOfAFolderBeingMountedIsRefused) {
  store.AddFile(projectId, "/a.txt", 5);
  auto first = StartMountHeldBeforeItMounts();
  ASSERT_TRUE(first);
  // The first's lookup is scripted on its own project's path: the second mounts another.
  auto second = RunBounded({"projectdata", "mount", mnt, "--project-id", rest.AddProject("p2")});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, HTTP + "Mount path is already mounted.\n");
  EXPECT_EQ(ServingPids().size(), 1u);

  support::UniqueFd reader(::open(HeldFifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  auto r = first->Wait(30);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(mountsAt(mnt), 1);
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt"}));
  EXPECT_NE(Session().find("project-data-mounts:\n    - " + mnt + "/:" + projectId + "\n"), std::string::npos)
      << Session();
}

// Whether pid waits for a lock that flock(2) took (a "->" line of /proc/locks).
bool waitsForFlock(int pid) {
  std::istringstream locks(testsupport::ReadFile("/proc/locks"));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, owner;
    fields >> number >> arrow >> kind >> advisory >> mode >> owner;
    if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid)) return true;
  }
  return false;
}

// A signal that comes once the serving process has mounted, while the mount
// is being recorded (the session's folder held by another writer, here the
// test), ends the serving process and leaves nothing recorded; the command
// ends by that signal, its record not cut short.
TEST_F(MountServeTest, ASignalWhileTheMountIsRecordedEndsTheServingProcess) {
  // The project's lookup is answered once the test holds the folder (the session's token is stored by then).
  auto locked = std::make_shared<std::atomic<bool>>(false);
  auto run = StartMountHeldAtLookup(locked);
  ASSERT_TRUE(run);
  support::UniqueFd folder(::open(home.AppFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
  locked->store(true);
  const bool recording = WaitFor([&] { return isMounted(mnt) && waitsForFlock(run->pid()); });
  if (recording) run->Signal(SIGINT);
  ::flock(folder.get(), LOCK_UN);
  ASSERT_TRUE(recording) << run->Out();
  auto r = run->Wait(30);
  EXPECT_EQ(r.signal, SIGINT) << r.out;
  EXPECT_EQ(r.out, HTTP + "Mount interrupted by SIGINT\n");
  EXPECT_TRUE(WaitFor([&] { return ServingPids().empty(); })) << "the serving process was left";
  EXPECT_FALSE(isMounted(mnt));
  EXPECT_EQ(Session().find("/:"), std::string::npos) << Session();
  EXPECT_NE(Session().find("access-token"), std::string::npos) << Session();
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
  EXPECT_EQ(StopServing(SIGKILL), 128 + SIGKILL);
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
  EXPECT_LT(took, deletionWait) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(failed.load(), 0);
}

// SIGTERM to the serving process while a reader waits on a store that stopped
// answering: the read ends at once (its fetch with it), and the process
// unmounts and ends long before the read's own limits would have ended it.
TEST_F(MountServeTest, SigtermEndsAReadThatWaitsOnASilentStore) {
  testsupport::FaultProxy proxy(rest.Port());
  store.SetDownloadUrlBase(proxy.endpoint() + "/download");
  store.SetContent(projectId, store.AddFile(projectId, "/stuck.bin"), testsupport::RandomBytes(2 << 20, 5));
  Serve();
  proxy.AddRule({"GET", "/download/", 0, 0, testsupport::Fault::Stall, 0, std::chrono::minutes(5)});
  const pid_t serving = children.back();
  const pid_t cat = SpawnProgram({"/bin/cat", mnt + "/stuck.bin"}, "cat");
  ASSERT_TRUE(WaitFor([&] { return proxy.Requests().size() == 1; }));
  ASSERT_EQ(::kill(serving, SIGTERM), 0);
  // A read waited up to its 90 s bound before; a margin of a third of that.
  int status = -1;
  EXPECT_TRUE(WaitFor([&] { return ::waitpid(serving, &status, WNOHANG) == serving; }, 30s))
      << testsupport::ReadFile(work.path() + "/fuse.err");
  children.erase(std::remove(children.begin(), children.end(), serving), children.end());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int catStatus = -1;
  EXPECT_TRUE(WaitFor([&] { return ::waitpid(cat, &catStatus, WNOHANG) == cat; }, 10s));
  children.erase(std::remove(children.begin(), children.end(), cat), children.end());
  EXPECT_TRUE(WIFEXITED(catStatus) && WEXITSTATUS(catStatus) != 0) << catStatus;
  EXPECT_FALSE(isMounted(mnt));
  EXPECT_EQ(proxy.Requests().size(), 1u) << "nothing fetched again";
}

}  // namespace
}  // namespace cmdse2e
