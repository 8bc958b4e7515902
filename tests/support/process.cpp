/*
 * Runs child programs for tests and collects their output and exit status. A blocking run feeds
 * standard input and drains both output pipes from one poll loop, then reaps the child. A
 * background run hands its pipes to a reader thread, which appends to a shared state under a mutex
 * and wakes whoever waits on it. Both build the argument and environment arrays before fork,
 * leaving the child little more than system calls before execve. Small helpers for temporary
 * folders, files, deep paths, kernel caches and polling follow.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// In a child before its exec: the signals as a shell leaves them to a command
// (this process ignores SIGPIPE, and a child would keep that).
void setSignalsOfChild(const RunOptions& opts) {
  // The signal mask and ignored dispositions both survive execve, so each has to be undone here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  // Must follow the loop that restores the defaults, which would otherwise undo it.
  for (int s : opts.ignoredSignals) signal(s, SIG_IGN);
}

// Splits a waitpid status: exit(3) gives status 3 and signal 0, death by SIGKILL (9) gives 137 and
// 9. A program that itself exits with 137 still has signal 0, which tells the two apart.
void setStatus(int st, int& status, int& signal) {
  status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
}

}  // namespace

// One loop serves all the pipes, because a child blocked on a full output pipe would stop reading
// its input, and writing everything first could then wait forever. Throws when a pipe or the fork
// fails.
RunResult RunProcess(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : opts.env) envStrings.push_back(k + "=" + v);
  if (!opts.env.count("PATH"))
    envStrings.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  std::vector<char*> envp;
  // The array points into envStrings, so that vector must be complete by now: a later push_back
  // could move the strings and leave dangling pointers. The same holds for argStrings below.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child's own copy of inPipe[1] matters most here: left open, it would keep its standard
    // input from ever reaching the end.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (opts.stdoutFile) {
      int file = open(opts.stdoutFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Status 126 marks a setup step that failed before the program started; 127 below means that
      // execve itself failed.
      if (file < 0 || dup2(file, 1) < 0) _exit(126);
      close(file);
    } else if (opts.stdoutClosed) {
      close(1);
    }
    for (const auto& [resource, value] : opts.limits) {
      const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    // Comes before execve, so a relative program path is resolved from the new folder.
    if (opts.cwd && chdir(opts.cwd->c_str()) != 0) _exit(126);
    setSignalsOfChild(opts);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent gives up the child's ends: a write end kept here would keep the reads below from
  // ever seeing the end of the output.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // A child may exit without reading its input; the write then fails with EPIPE instead of killing
  // the test process. The setting is process-wide and stays after the return.
  signal(SIGPIPE, SIG_IGN);

  RunResult r;
  size_t written = 0;
  int inFd = inPipe[1];
  if (opts.stdinText.empty()) {
    // With nothing to send, closing the write end gives the child end of file at once.
    close(inFd);
    inFd = -1;
  } else {
    // Poll reports room for some bytes, not for the whole text; a blocking write could stall here
    // while the child waits for its output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeoutSeconds);
  int outFd = outPipe[0], errFd = errPipe[0];
  // Unsent input does not keep the loop going: once both outputs have ended, the rest is dropped.
  while (outFd >= 0 || errFd >= 0) {
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    // Recomputed each round, so the timeout bounds the whole loop and not each silence between
    // outputs.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) break;
    for (auto& p : fds) {
      // A hangup is reported without being asked for, so a pipe closed by the child gets here and
      // its read returns 0.
      if (!p.revents) continue;
      if (p.fd == inFd) {
        ssize_t n = write(inFd, opts.stdinText.data() + written, opts.stdinText.size() - written);
        // A write may be partial: of 100000 bytes, a pipe with room for 65536 takes that many, and
        // the next round resumes at that offset.
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == opts.stdinText.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        (p.fd == outFd ? outFd : errFd) = -1;
      } else {
        (p.fd == outFd ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // Descriptors are still open here when the loop was left early, as after the timeout.
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int st = 0;
  waitpid(pid, &st, 0);
  setStatus(st, r.status, r.signal);
  return r;
}

RunResult RunVeskv2(const std::vector<std::string>& args, const RunOptions& opts) {
  return RunProcess(VESKV2_BINARY, args, opts);
}

RunResult RunVeskv2OnOneCpu(const std::vector<std::string>& args, const RunOptions& opts) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int cpu = 0;
  // Finds the lowest processor in the affinity mask: with 2 and 3 allowed, taskset gets "-c 2".
  // Processor 0 is used when the mask cannot be read.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    while (cpu + 1 < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed)) ++cpu;
  }
  std::vector<std::string> words = {"-c", std::to_string(cpu), VESKV2_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/taskset", words, opts);
}

// Owned jointly by Running and its reader thread, so a detached reader can outlive the object. The
// mutex guards the other fields, and changed is notified after each read and at the end.
struct Running::State {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::string out, err;
  bool ended = false;  // both pipes reached their end
};

Running::Running(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts)
    : state_(std::make_shared<State>()) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these ends out of other programs the test process starts, where a stray
  // write end would delay the end of the output. The copies that dup2 makes on 1 and 2 do not
  // carry the flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : opts.env) envStrings.push_back(k + "=" + v);
  if (!opts.env.count("PATH"))
    envStrings.push_back(std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (opts.cwd && chdir(opts.cwd->c_str()) != 0) _exit(126);
    if (opts.ownProcessGroup) setpgid(0, 0);
    setSignalsOfChild(opts);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Set by parent and child alike, so the group exists before either goes on, whichever runs
  // first. When the child has already called execve this call fails, but by then the child has
  // made the group itself.
  if (opts.ownProcessGroup) setpgid(pid_, pid_);
  close(outPipe[1]);
  close(errPipe[1]);
  // Captures the state and descriptors by value and not this, since the thread may run on after
  // the object is gone.
  reader_ =
      std::thread([state = state_, outFd = outPipe[0], errFd = errPipe[0], closeOutWhen = opts.closeOutWhen]() mutable {
        while (outFd >= 0 || errFd >= 0) {
          std::vector<pollfd> fds;
          if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
          if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
          if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
          }
          for (auto& p : fds) {
            if (!p.revents) continue;
            char buf[65536];
            ssize_t n = read(p.fd, buf, sizeof buf);
            std::lock_guard<std::mutex> lk(state->mu);
            if (n <= 0) {
              close(p.fd);
              (p.fd == outFd ? outFd : errFd) = -1;
            } else {
              (p.fd == outFd ? state->out : state->err).append(buf, static_cast<size_t>(n));
              // Tested on all the output so far, so a match split over two reads is found. It runs
              // with the mutex held and must not call Out or WaitForOut on the same run.
              if (p.fd == outFd && closeOutWhen && closeOutWhen(state->out)) {
                close(outFd);
                outFd = -1;
              }
            }
            state->changed.notify_all();
          }
        }
        std::lock_guard<std::mutex> lk(state->mu);
        state->ended = true;
        state->changed.notify_all();
      });
}

Running::~Running() {
  // Once Wait has reaped the child, its number may belong to another process and must not be
  // signalled.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The output pipes may be held open by a grandchild: the reader is left to end with them.
  if (reader_.joinable()) reader_.detach();
}

std::string Running::Out() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->out;
}

bool Running::WaitForOut(const std::function<bool(const std::string&)>& pred, int timeoutSeconds) const {
  std::unique_lock<std::mutex> lk(state_->mu);
  // Wakes on a match or on the end of the output; the second check of pred turns an end without a
  // match into false. The mutex is held while pred runs, so it must not call Out.
  return state_->changed.wait_for(lk, std::chrono::seconds(timeoutSeconds), [&] {
    return pred(state_->out) || state_->ended;
  }) && pred(state_->out);
}

void Running::Signal(int signo) const { kill(pid_, signo); }

void Running::SignalGroup(int signo) const { kill(-pid_, signo); }

RunResult Running::Wait(int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int st = 0;
  while (!reaped_) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      reaped_ = true;
      break;
    }
    // Repeated every 20 ms past the deadline until waitpid reaps the child, which then reports
    // 137.
    if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  setStatus(st, status_, signal_);
  {
    // What is still in the pipes, for a moment.
    std::unique_lock<std::mutex> lk(state_->mu);
    // The exit of the child need not end its pipes, as a grandchild may hold them; after five
    // seconds the output collected so far is returned.
    state_->changed.wait_for(lk, std::chrono::seconds(5), [&] { return state_->ended; });
  }
  RunResult r;
  std::lock_guard<std::mutex> lk(state_->mu);
  r.out = state_->out;
  r.err = state_->err;
  r.status = status_;
  r.signal = signal_;
  return r;
}

std::unique_ptr<Running> StartVeskv2(const std::vector<std::string>& args, const RunOptions& opts) {
  return std::make_unique<Running>(VESKV2_BINARY, args, opts);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "veskv2-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X in place, so tmpl then holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> TreeOf(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  // Links to folders are not descended into. The order of iteration is unspecified, hence the
  // sort; a folder a holding b gives "a/", "a/b".
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string MakeDeepFolders(const std::string& below, const std::string& file) {
  const std::string name(200, 'd');
  int fd = ::open(below.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = below, first;
  // Each level adds 201 bytes. With PATH_MAX at 4096 and a start of 20 bytes, level 21 is the
  // first past the limit (4241), and the loop stops after level 23 (4643).
  while (path.size() < PATH_MAX + 500 && ::mkdirat(fd, name.c_str(), 0755) == 0) {
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = sub;
    path += "/" + name;
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (first.empty() && path.size() >= PATH_MAX) first = path;
  }
  ::close(::openat(fd, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ::close(fd);
  return first;
}

std::string DropKernelCaches(bool syncFirst) {
  if (syncFirst) ::sync();
  int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  bool written = ::write(fd, "2\n", 2) == 2;
  // Taken before close, which could change errno.
  std::string why = written ? "" : std::strerror(errno);
  ::close(fd);
  return why;
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition that came true during the final sleep; with a limit of zero it
  // is the sole check.
  return cond();
}

}  // namespace testsupport
