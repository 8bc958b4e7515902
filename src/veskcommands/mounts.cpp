#include "veskcommands/mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "cmd/projectsdata_mounts.h"
#include "cmd/root.h"
#include "support/common/shell_quote.h"
#include "support/common/unique_fd.h"
#include "support/common/write_all.h"

extern char** environ;

namespace veskv2::cmd::vesk {
namespace {

constexpr const char* alreadyMounted = "Mount path is already mounted.";

// The first byte of the child's report: mounted, or failed with the text that follows.
constexpr char mountedReport = '+';
constexpr char failedReport = '-';
// The most of a failure report that is kept.
constexpr size_t maxReport = 4096;
// How long a child that is told to end may take before it is killed.
constexpr auto endingGrace = std::chrono::seconds(1);
// How often a wait asks whether it should stop.
constexpr auto stopCheck = std::chrono::milliseconds(50);

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// The file actions and attributes of one posix_spawn, destroyed with it.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attrs;
  bool hasActions = false;
  bool hasAttrs = false;
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (hasAttrs) posix_spawnattr_destroy(&attrs);
    if (hasActions) posix_spawn_file_actions_destroy(&actions);
  }
};

// The setup of a child: standard input from /dev/null, stdoutFd (when given)
// as its standard output, statusFd (when given) as its childStatusFd; a
// detached child also gets none of the other descriptors, a session of its
// own, and its signals neither blocked nor ignored. The first call that
// fails is the error (errno's text), so that no child starts half set up.
support::Err setUpSpawn(SpawnSetup& setup, int stdoutFd, int statusFd, bool detached) {
  auto check = [](int rc) -> support::Err {
    if (rc != 0) return support::Error(std::strerror(rc));
    return std::nullopt;
  };
  if (auto err = check(posix_spawn_file_actions_init(&setup.actions))) return err;
  setup.hasActions = true;
  if (auto err = check(posix_spawnattr_init(&setup.attrs))) return err;
  setup.hasAttrs = true;
  posix_spawn_file_actions_t* actions = &setup.actions;
  if (auto err = check(posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0))) return err;
  if (stdoutFd >= 0) {
    if (auto err = check(posix_spawn_file_actions_adddup2(actions, stdoutFd, 1))) return err;
  }
  if (statusFd >= 0) {
    if (auto err = check(posix_spawn_file_actions_adddup2(actions, statusFd, childStatusFd))) return err;
  }
  if (!detached) return std::nullopt;
  // Descriptors that the caller left open without close-on-exec (a shell's
  // 5>&1, a file in a folder it means to unmount) stay with the caller.
  const int firstClosed = statusFd >= 0 ? childStatusFd + 1 : childStatusFd;
  if (auto err = check(posix_spawn_file_actions_addclosefrom_np(actions, firstClosed))) return err;
  // The serving process's signals are its own: none blocked, and the
  // signals that end it not ignored (as a background job's SIGINT is).
  sigset_t none;
  sigset_t ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  if (auto err = check(posix_spawnattr_setsigmask(&setup.attrs, &none))) return err;
  if (auto err = check(posix_spawnattr_setsigdefault(&setup.attrs, &ending))) return err;
  return check(
      posix_spawnattr_setflags(&setup.attrs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

support::Result<int> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int stdoutFd,
                           int statusFd, bool detached) {
  if (argv.empty()) return support::Error("no program to start");
  // A descriptor that already has the child's number would keep its close-on-exec flag.
  support::UniqueFd movedStatus;
  if (statusFd == childStatusFd) {
    movedStatus.reset(::fcntl(statusFd, F_DUPFD_CLOEXEC, childStatusFd + 1));
    if (!movedStatus) return support::Error(std::strerror(errno));
    statusFd = movedStatus.get();
  }
  SpawnSetup setup;
  if (support::Err err = setUpSpawn(setup, stdoutFd, statusFd, detached)) return *err;
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& extra : extraEnv) {
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  auto argp = pointers(args);
  auto envp = pointers(env);
  pid_t pid = 0;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argp[0], &setup.actions, &setup.attrs, argp.data(), envp.data())
               : posix_spawn(&pid, argp[0], &setup.actions, &setup.attrs, argp.data(), envp.data());
  if (rc != 0) return support::Error(std::strerror(rc));
  return static_cast<int>(pid);
}

// The child's exit status once it has ended, waiting at most until deadline.
std::optional<int> reapBy(int pid, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    int status = 0;
    pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid) return status;
    if (rc < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True when path is the root of a FUSE mount (its parent is on another
// device), as a served mount of an empty project is.
bool isLiveFuseMount(const std::string& path) {
  struct statfs fs {};
  struct stat self {};
  struct stat parent {};
  if (::statfs(path.c_str(), &fs) != 0 || fs.f_type != FUSE_SUPER_MAGIC) return false;
  if (::stat(path.c_str(), &self) != 0) return false;
  return ::stat((path + "/..").c_str(), &parent) == 0 && parent.st_dev != self.st_dev;
}

// The path as one word of a POSIX shell command line.
std::string shellWord(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("/._-+:@%,=").find(c) != std::string_view::npos;
  });
  return plain ? path : support::ShellQuote(path);
}

}  // namespace

std::optional<int> endChild(int pid) {
  ::kill(pid, SIGTERM);
  if (auto status = reapBy(pid, std::chrono::steady_clock::now() + endingGrace)) return status;
  ::kill(pid, SIGKILL);
  return reapBy(pid, std::chrono::steady_clock::now() + endingGrace);
}

std::optional<std::string> mountPointProblem(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return "Mount path does not exist.";
    // A FUSE mount whose serving process has gone: only an unmount frees it.
    if (errno == ENOTCONN) {
      std::string point = fuseMountHolding(path);
      if (point.empty()) point = absoluteMountPath(path);
      return "Mount path is a mount that has ended; unmount it with: " + AppName +
             " projectdata unmount --directory-path " + shellWord(point);
    }
    return "Mount path directory cannot be accessed.";
  }
  std::optional<std::string> problem;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) problem = "Mount path directory cannot be accessed.";
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    problem = "Mount path directory is not empty.";
    break;
  }
  ::closedir(dir);
  if (!problem && isLiveFuseMount(path)) problem = alreadyMounted;
  // Served by the mount that holds it, the project would show inside itself,
  // and that mount could not be unmounted while this one lives.
  if (!problem) {
    if (std::string holder = projectMountHolding(path); !holder.empty()) {
      problem = "Mount path is inside the project data mounted at " + holder + ".";
    }
  }
  return problem;
}

support::Result<support::UniqueFd> claimMountPoint(const std::string& path) {
  // The folder itself is locked: a mount placed over it since is a folder of
  // its own, which the check below refuses.
  support::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return support::Error(alreadyMounted);
    folder.reset();
  }
  if (auto problem = mountPointProblem(path)) return support::Error(*problem);
  if (!folder) return support::Error("Mount path directory cannot be accessed.");
  return folder;
}

support::Result<int> startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  return spawn(argv, extraEnv, -1, -1, false);
}

support::Result<int> startDetached(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                   int statusFd) {
  return spawn(argv, extraEnv, -1, statusFd, true);
}

support::Result<int> waitProcess(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return support::Error(std::strerror(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

support::Result<std::string> captureOutput(const std::vector<std::string>& argv, size_t maxBytes) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return support::Error(std::strerror(errno));
  support::UniqueFd readEnd(fds[0]);
  support::UniqueFd writeEnd(fds[1]);
  auto pid = spawn(argv, {}, writeEnd.get(), -1, false);
  writeEnd.reset();
  if (!pid) return pid.error();
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t room = maxBytes - std::min(maxBytes, out.size());
    out.append(buf, std::min(room, static_cast<size_t>(n)));
  }
  (void)waitProcess(*pid);
  return out;
}

support::Result<std::string> executablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return support::Error("cannot find executable path");
  return std::string(buf, static_cast<size_t>(n));
}

std::string absoluteFromWorkingFolder(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return path;
  std::string out(buf);
  if (!path.empty()) {
    if (out.back() != '/') out.push_back('/');
    out += path;
  }
  return out;
}

support::Err waitUntilMounted(int pid, int statusFd, std::chrono::milliseconds limit, const StopWait& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The error that stops the wait, with the child ended.
  auto stopped = [&]() -> support::Err {
    support::Err err = stop ? stop() : std::nullopt;
    if (err) (void)endChild(pid);
    return err;
  };
  std::string report;
  bool ended = false;  // the pipe was closed
  while (report.empty() || report[0] != mountedReport) {
    if (support::Err err = stopped()) return err;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    if (stop) left = std::min<long long>(left, stopCheck.count());
    pollfd p{statusFd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (rc == 0) continue;
    char buf[4096];
    ssize_t n = rc < 0 ? -1 : ::read(statusFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Closed, or a pipe that cannot be read: no report will come.
    if (n <= 0) {
      ended = true;
      break;
    }
    report.append(buf, std::min(static_cast<size_t>(n), maxReport - std::min(maxReport, report.size())));
  }
  // A stop that came with the report still ends the child: it is not recorded.
  if (!report.empty() && report[0] == mountedReport) return stopped();
  if (!ended) {
    (void)endChild(pid);
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
    char text[128];
    std::snprintf(text, sizeof text, "Mount failed: the file system was not mounted within %gs", seconds);
    return support::Error(text);
  }
  // The child is ending: its status, or it is ended when it lingers.
  const auto until = std::max(deadline, std::chrono::steady_clock::now() + endingGrace);
  std::optional<int> status;
  while (!(status = reapBy(pid, std::min(until, std::chrono::steady_clock::now() + stopCheck)))) {
    if (support::Err err = stopped()) return err;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (!status) status = endChild(pid);
  if (report.size() > 1 && report[0] == failedReport) {
    std::string line = report.substr(1);
    line.erase(std::min(line.find('\n'), line.size()));
    return support::Error(line);
  }
  if (status && WIFEXITED(*status)) {
    return support::Error("Mount failed: the serving process ended with exit status " +
                          std::to_string(WEXITSTATUS(*status)));
  }
  if (status && WIFSIGNALED(*status)) {
    return support::Error("Mount failed: the serving process was ended by signal " + std::to_string(WTERMSIG(*status)));
  }
  return support::Error("Mount failed: the serving process gave no report");
}

int takeStatusFd() {
  const char* value = std::getenv(statusFdVariable);
  if (value == nullptr) return -1;
  const bool named = std::string_view(value) == std::to_string(childStatusFd);
  ::unsetenv(statusFdVariable);
  struct stat st {};
  if (!named || ::fstat(childStatusFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  ::fcntl(childStatusFd, F_SETFD, FD_CLOEXEC);
  return childStatusFd;
}

bool reportMounted(int fd) {
  // A reader that has gone gives EPIPE: the FUSE library ignores SIGPIPE while it serves.
  const bool given = support::WriteAll(fd, std::string_view(&mountedReport, 1));
  ::close(fd);
  return given;
}

void reportFailure(int fd, const std::string& line) {
  std::string report(1, failedReport);
  report += line;
  (void)support::WriteAll(fd, report);
  ::close(fd);
}

void detachFromCaller() {
  (void)::chdir("/");
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if (null != fd) ::dup2(null, fd);
  }
  if (null > 2) ::close(null);
}

}  // namespace veskv2::cmd::vesk
