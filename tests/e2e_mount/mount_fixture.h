#pragma once
// Real mounts of a project against the fake REST service: the file-system
// child runs the built binary with its output in files, the mount is found
// in /proc/self/mountinfo, and teardown always unmounts and ends the child by
// its pid. Tests skip where /dev/fuse cannot be used.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "e2e_cmds/cmds_fixture.h"
#include "support/process.h"

namespace cmdse2e {

// Why mounting cannot be tried here, or empty.
inline std::string mountUnavailable() {
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
  ::close(fd);
  if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0) return "no fusermount3 to mount as a user";
  return "";
}

inline constexpr const char* valgrindPath = "/usr/bin/valgrind";

// Why the serving process cannot run under valgrind's memcheck here, or empty.
inline std::string memcheckUnavailable() {
#ifdef VESK_SANITIZERS
  return "the " VESK_SANITIZERS " build cannot run under valgrind";
#else
  if (::access(valgrindPath, X_OK) != 0) return std::string("no ") + valgrindPath;
  return "";
#endif
}

// True when mountinfo has a mount at path.
inline bool isMounted(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    fields >> id >> parent >> dev >> root >> point;
    if (point == path) return true;
  }
  return false;
}

// The names a folder lists, "." and ".." included; empty when it cannot be opened.
inline std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) out.insert(e->d_name);
  ::closedir(d);
  return out;
}

using testsupport::WaitFor;

class MountTest : public CmdsTest {
 protected:
  void SetUp() override {
    std::string why = mountUnavailable();
    if (!why.empty()) GTEST_SKIP() << "no FUSE mounts here: " << why;
    CmdsTest::SetUp();
    mnt = std::filesystem::canonical(work.path()).string() + "/mnt";
    std::filesystem::create_directory(mnt);
    projectId = rest.AddProject("p1");
  }

  void TearDown() override {
    if (memcheckPid_ > 0) {
      EXPECT_EQ(EndMemcheck(memcheckPid_), 0) << testsupport::ReadFile(MemcheckLog());
    }
    if (isMounted(mnt)) (void)testsupport::RunProcess("/usr/bin/fusermount3", {"-uz", mnt}, {});
    for (pid_t pid : children) endChild(pid);
  }

  static void endChild(pid_t pid) {
    int status = 0;
    bool gone = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(5));
    if (!gone) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {
        {"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
    for (const auto& [k, v] : extraEnv) env[k] = v;
    return env;
  }

  // Starts args as the built binary with its output in files; returns the pid.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& outName) {
    std::vector<std::string> argv = {VESKV2_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProgram(argv, outName);
  }

  // Starts argv (a program and its arguments) with its output in files; returns the pid.
  pid_t SpawnProgram(std::vector<std::string> argv, const std::string& outName) {
    const std::string out = work.path() + "/" + outName + ".out";
    const std::string err = work.path() + "/" + outName + ".err";
    pid_t pid = SpawnWithOutput(std::move(argv), [&] {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
    });
    children.push_back(pid);
    return pid;
  }

  // Forks argv with Env(), standard input from /dev/null; in the child,
  // setOutput (async-signal-safe calls only) places standard output and error.
  template <class SetOutput>
  pid_t SpawnWithOutput(std::vector<std::string> argv, SetOutput setOutput) {
    std::vector<std::string> envText;
    for (const auto& [k, v] : Env()) envText.push_back(k + "=" + v);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<char*> en;
    for (auto& s : envText) en.push_back(s.data());
    en.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      setOutput();
      ::execve(a[0], a.data(), en.data());
      ::_exit(127);
    }
    return pid;
  }

  // Serves the project at mnt with the hidden fuse command; with
  // VESK_MOUNT_MEMCHECK=1 in the tests' environment, under memcheck, checked
  // at teardown.
  void Serve(const std::vector<std::string>& extra = {}) {
    const char* memcheck = std::getenv("VESK_MOUNT_MEMCHECK");
    if (memcheck != nullptr && std::string_view(memcheck) == "1" && memcheckUnavailable().empty()) {
      memcheckPid_ = ServeUnderMemcheck(extra);
      return;
    }
    std::vector<std::string> args = {"projectdata", "fuse", mnt, "--project-id", projectId};
    args.insert(args.end(), extra.begin(), extra.end());
    Spawn(args, "fuse");
    ASSERT_TRUE(WaitFor([&] { return isMounted(mnt); })) << testsupport::ReadFile(work.path() + "/fuse.err");
  }

  // Serves as Serve does, with the serving process under valgrind's memcheck
  // (its report in MemcheckLog()); returns the pid. The caller checks
  // availability with memcheckUnavailable() and ends with EndMemcheck().
  pid_t ServeUnderMemcheck(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {valgrindPath,  "--error-exitcode=99", "--log-file=" + MemcheckLog(),
                                     VESKV2_BINARY, "projectdata",         "fuse",
                                     mnt,           "--project-id",        projectId};
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_t pid = SpawnProgram(std::move(argv), "fuse");
    EXPECT_TRUE(WaitFor([&] { return isMounted(mnt); }, std::chrono::seconds(120)))
        << testsupport::ReadFile(work.path() + "/fuse.err");
    return pid;
  }

  // Unmounts and waits for the serving process under memcheck to end: its
  // exit status, or -1 when it did not end.
  int EndMemcheck(pid_t pid) {
    (void)testsupport::RunProcess("/usr/bin/fusermount3", {"-u", mnt}, {});
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120))) return -1;
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Ends the process that Serve started with signal and waits for it: its
  // exit status (99 when memcheck found an error), or -1 when it did not end.
  int StopServing(int signal) {
    const pid_t pid = memcheckPid_ > 0 ? memcheckPid_ : children.back();
    ::kill(pid, signal);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(120))) return -1;
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    memcheckPid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string MemcheckLog() const { return work.path() + "/memcheck.log"; }

  std::string Output(const std::string& name) const { return testsupport::ReadFile(work.path() + "/" + name + ".out"); }

  // The requests of the data listing of one folder on the service.
  size_t ListingsOf(const std::string& serverFolder) const {
    size_t n = 0;
    for (const auto& r : To("GET", "/projects/" + projectId + "/data")) {
      if (r.QueryValue("parentFolderPath") == serverFolder && !r.QueryValue("filename")) ++n;
    }
    return n;
  }

  testsupport::TempDir work;
  std::map<std::string, std::string> extraEnv;  // more of the children's environment
  std::string mnt;
  std::string projectId;
  std::vector<pid_t> children;

 private:
  pid_t memcheckPid_ = 0;
};

}  // namespace cmdse2e
