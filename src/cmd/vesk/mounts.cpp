/*
 * Checks mount folders and runs other programs through posix_spawn. Both ways of starting a
 * program share one helper, which prepares the child's descriptors and environment. startProcess
 * returns the pid and leaves the waiting to its caller through waitProcess, while captureOutput
 * reads the child's output to its end and waits for it itself.
 */
#include "cmd/vesk/mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "support/common/unique_fd.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace veskv2::cmd::vesk {
namespace {

// The result points into the strings of words, so words must outlive it and stay unchanged. The
// closing null pointer is how the exec family finds the end of a list.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// A stdoutFd of -1 leaves standard output shared with the parent.
support::Result<int> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           int stdoutFd) {
  if (argv.empty()) return support::Error("no program to start");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not inherit close-on-exec, so the child keeps descriptor 1 while
  // the original pipe ends close when the program starts.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& extra : extraEnv) {
    // The "=" is kept in the compared prefix: for "HOME=/tmp" the prefix is "HOME=", which
    // replaces HOME but leaves HOMEDIR alone.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  auto argp = pointers(args);
  auto envp = pointers(env);
  pid_t pid = 0;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data())
               : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number as its result, so errno is not consulted.
  if (rc != 0) return support::Error(std::strerror(rc));
  return static_cast<int>(pid);
}

}  // namespace

std::optional<std::string> mountPointProblem(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return "Mount path does not exist.";
    return "Mount path directory cannot be accessed.";
  }
  std::optional<std::string> problem;
  while (true) {
    // readdir returns null both at the end and on failure; clearing errno first tells the two
    // apart.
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
  return problem;
}

support::Result<int> startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  return spawn(argv, extraEnv, -1);
}

support::Result<int> waitProcess(int pid) {
  int status = 0;
  // A signal handled in the parent can interrupt the wait, which is then simply repeated.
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
  auto pid = spawn(argv, {}, writeEnd.get());
  // The parent must drop its write end before reading; otherwise the pipe would never report its
  // end, even after the child has exited.
  writeEnd.reset();
  if (!pid) return pid.error();
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on after the limit so that the child cannot block on a full pipe. With maxBytes
    // 5000 and two reads of 4096, the first is kept whole, the second adds 904 bytes and later
    // ones add none.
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
  // readlink writes no terminating zero, so the length comes from n.
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace veskv2::cmd::vesk
