#pragma once
// Runs the built veskv2 binary as a user would: its own environment, standard
// input and arguments; returns what it printed and its exit status.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
  int signal = 0;   // the signal that ended it; 0 when it exited
};

struct RunOptions {
  // The whole environment of the child (nothing is inherited but PATH).
  std::map<std::string, std::string> env;
  std::string stdinText;
  std::optional<std::string> cwd;
  int timeoutSeconds = 120;
  // The child starts as a shell starts a command: no signal blocked and every
  // disposition at its default, but for these signals, which it ignores.
  std::vector<int> ignoredSignals;
  // Running: the child leads a process group of its own (SignalGroup).
  bool ownProcessGroup = false;
  // Running: once what it printed on standard output holds this, nothing
  // more is read from it, as a reader that goes away (head) does: its next
  // writes there fail.
  std::function<bool(const std::string&)> closeOutWhen;
  // RunProcess: the child's standard output is this file, opened for writing
  // (/dev/full for a full disk), instead of a pipe; with stdoutClosed it is
  // closed (as by >&-). RunResult::out stays empty.
  std::optional<std::string> stdoutFile;
  bool stdoutClosed = false;
  // RunProcess: resource limits of the child (setrlimit: resource, value as
  // both soft and hard limit), such as RLIMIT_AS or RLIMIT_FSIZE.
  std::vector<std::pair<int, uint64_t>> limits;
};

// Runs program with args (args[0] is not the program name).
RunResult RunProcess(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);

// Runs the veskv2 binary of this build.
RunResult RunVeskv2(const std::vector<std::string>& args, const RunOptions& opts);
// Runs it confined to one processor, the first this process may run on
// (taskset -c, as a container's cpuset confines a process).
RunResult RunVeskv2OnOneCpu(const std::vector<std::string>& args, const RunOptions& opts);

// A run of a program that goes on while the test acts on it (signals it,
// looks at what it printed so far). Standard input is closed; the output is
// collected by a thread of its own. The destructor kills a run that is still
// going (SIGKILL) and reaps it.
class Running {
 public:
  Running(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  int pid() const { return pid_; }
  // What it printed on standard output so far.
  std::string Out() const;
  // Waits until pred holds for what it printed so far; false when the run
  // ended first or after timeoutSeconds.
  bool WaitForOut(const std::function<bool(const std::string&)>& pred, int timeoutSeconds = 60) const;
  void Signal(int signo) const;
  // Signals its process group (with ownProcessGroup), as a terminal's Ctrl-C does.
  void SignalGroup(int signo) const;
  // Waits for the end (SIGKILL after timeoutSeconds) and returns what it
  // printed and its exit status (128 + the signal that ended it).
  RunResult Wait(int timeoutSeconds = 60);

 private:
  struct State;
  int pid_ = -1;
  std::shared_ptr<State> state_;
  std::thread reader_;
  bool reaped_ = false;
  int status_ = -1;
  int signal_ = 0;
};

// Starts the veskv2 binary of this build.
std::unique_ptr<Running> StartVeskv2(const std::vector<std::string>& args, const RunOptions& opts);

// A fresh folder under the temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Every entry below root, relative to it, folders with a trailing "/",
// sorted; none when root does not exist.
std::vector<std::string> TreeOf(const std::string& root);

// Folders nested below `below` until their paths pass PATH_MAX, made and
// entered one level at a time (as no path reaches them), with an empty file
// named file at the bottom. Returns the path of the first level whose path is
// PATH_MAX long or longer.
std::string MakeDeepFolders(const std::string& below, const std::string& file);

// Asks the kernel to drop its dentry and inode caches (after a sync unless
// syncFirst is false), so
// that a FUSE file system hears the forgets of its nodes; the reason when it
// may not, else "".
std::string DropKernelCaches(bool syncFirst = true);

// Polls cond every 20 ms for at most limit; its last answer.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace testsupport
