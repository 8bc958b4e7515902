#pragma once
// What the mount, fuse and unmount commands share: the mount-point check, the
// starting of host programs and of this program's own child, and the child's
// report of its mount to the mount command.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/common/error.h"

namespace veskv2::cmd::vesk {

// The refusal of a mount point, or none for an empty folder ("." and ".."
// aside): "Mount path does not exist.", "Mount path directory cannot be
// accessed." (a file, no permission), "Mount path directory is not empty.",
// "Mount path is already mounted." (a served FUSE mount that lists nothing),
// the line that names the mount of this program that holds the path, or, for
// a FUSE mount whose serving process has gone, the line that names the
// unmount command for it.
std::optional<std::string> mountPointProblem(const std::string& path);

// Starts argv[0] (looked up on PATH unless it holds a "/") with the parent's
// environment plus extraEnv ("NAME=value"), standard input from /dev/null and
// standard output and error shared; statusFd, when given, becomes the child's
// childStatusFd. Returns the child's pid.
support::Result<int> startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                                  int statusFd = -1);

// Waits for a started child: its exit code, -1 when a signal ended it.
support::Result<int> waitProcess(int pid);

// Runs a program with standard output captured (at most maxBytes, the rest
// dropped) and returns what it wrote, whatever its exit status.
support::Result<std::string> captureOutput(const std::vector<std::string>& argv, size_t maxBytes);

// The absolute path of this program's executable.
support::Result<std::string> executablePath();

// The serving child started by the mount command reports on a pipe, given to
// it as childStatusFd and named by statusFdVariable ("3"): once its file
// system is mounted, or why the mount failed, before it ends.
inline constexpr int childStatusFd = 3;
inline constexpr const char* statusFdVariable = "VESK_FUSE_STATUS_FD";

// Waits, at most limit, for the report of the child pid on statusFd (the
// pipe's read end). Mounted: no error, and the child goes on serving. A
// failure reported, a child that ends or closes the pipe without a report, or
// no report in time: the error ("Mount failed: ..."), with the child ended
// and reaped.
support::Err waitUntilMounted(int pid, int statusFd, std::chrono::milliseconds limit);

// In the child: the report's descriptor when the environment names one (the
// variable is taken out of it, and the descriptor is closed on exec), or -1.
int takeStatusFd();
// Reports the mount in place, or the line of a failed mount, and closes fd.
void reportMounted(int fd);
void reportFailure(int fd, const std::string& line);

// Points standard input, output and error at /dev/null, as a daemon does once
// it no longer needs the caller's terminal or pipes.
void detachStandardStreams();

}  // namespace veskv2::cmd::vesk
