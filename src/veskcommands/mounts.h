#pragma once
// What the mount, fuse and unmount commands share: the mount-point check, the
// starting of host programs and of this program's own child, and the child's
// report of its mount to the mount command.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/common/error.h"
#include "support/common/unique_fd.h"

namespace veskv2::cmd::vesk {

// The refusal of a mount point, or none for an empty folder ("." and ".."
// aside): "Mount path does not exist.", "Mount path directory cannot be
// accessed." (a file, no permission), "Mount path directory is not empty.",
// "Mount path is already mounted." (a served FUSE mount that lists nothing),
// the line that names the mount of this program that holds the path, or, for
// a FUSE mount whose serving process has gone, the line that names the
// unmount command for it.
std::optional<std::string> mountPointProblem(const std::string& path);

// Claims the mount point for one mount command and checks it: the claim (an
// exclusive flock on the folder, held by the descriptor returned) lasts until
// the descriptor is closed, by the kernel too when the process dies. A folder
// that another command has claimed is refused as a mounted one ("Mount path
// is already mounted."); a claimed folder is refused as mountPointProblem
// refuses it.
support::Result<support::UniqueFd> claimMountPoint(const std::string& path);

// Starts argv[0] (looked up on PATH unless it holds a "/") with the parent's
// environment plus extraEnv ("NAME=value"), standard input from /dev/null and
// standard output and error shared. Returns the child's pid.
support::Result<int> startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// Starts a serving child as startProcess does, let go of as a daemon is: in a
// session (and process group) of its own, so that the signals of the
// caller's terminal and job control miss it, and with no descriptor of this
// process but standard input, output and error and statusFd, which becomes
// its childStatusFd.
support::Result<int> startDetached(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                   int statusFd);

// Ends a started child (SIGTERM, then SIGKILL when it lingers) and reaps it:
// its wait status, or none when it could not be reaped.
std::optional<int> endChild(int pid);

// Waits for a started child: its exit code, -1 when a signal ended it.
support::Result<int> waitProcess(int pid);

// Runs a program with standard output captured (at most maxBytes, the rest
// dropped) and returns what it wrote, whatever its exit status.
support::Result<std::string> captureOutput(const std::vector<std::string>& argv, size_t maxBytes);

// The absolute path of this program's executable.
support::Result<std::string> executablePath();

// path when it is absolute, else the working folder, "/" and path (an empty
// path names the working folder itself); unchanged when the working folder
// cannot be found.
std::string absoluteFromWorkingFolder(const std::string& path);

// The serving child started by the mount command reports on a pipe, given to
// it as childStatusFd and named by statusFdVariable ("3"): once its file
// system is mounted, or why the mount failed, before it ends.
inline constexpr int childStatusFd = 3;
inline constexpr const char* statusFdVariable = "VESK_FUSE_STATUS_FD";

// What stops a wait early: its error, or none to wait on.
using StopWait = std::function<support::Err()>;

// Waits, at most limit, for the report of the child pid on statusFd (the
// pipe's read end). Mounted: no error, and the child goes on serving. A
// failure reported, a child that ends or closes the pipe without a report, no
// report in time, or stop giving an error (asked every few milliseconds, and
// once more after the report): the error ("Mount failed: ...", or stop's),
// with the child ended and reaped.
support::Err waitUntilMounted(int pid, int statusFd, std::chrono::milliseconds limit, const StopWait& stop = {});

// In the child: the report's descriptor when the environment names one (the
// variable is taken out of it, and the descriptor is closed on exec), or -1.
int takeStatusFd();
// Reports the mount in place, or the line of a failed mount, and closes fd.
// False when the report could not be given (the mount command is gone).
bool reportMounted(int fd);
void reportFailure(int fd, const std::string& line);

// Lets go of what the serving process still shares with its caller, as a
// daemon does once mounted: its working folder becomes "/" (the caller's file
// system stays free to unmount), and standard input, output and error point
// at /dev/null (the caller's terminal or pipes can end).
void detachFromCaller();

}  // namespace veskv2::cmd::vesk
