#pragma once
// What the mount, fuse and unmount commands share: the mount-point check and
// the starting of host programs and of this program's own child.
#include <optional>
#include <string>
#include <vector>

#include "support/common/error.h"

namespace veskv2::cmd::vesk {

// The refusal of a mount point, or none for an empty folder ("." and ".."
// aside): "Mount path does not exist.", "Mount path directory cannot be
// accessed." (a file, no permission) or "Mount path directory is not empty.".
std::optional<std::string> mountPointProblem(const std::string& path);

// Starts argv[0] (looked up on PATH unless it holds a "/") with the parent's
// environment plus extraEnv ("NAME=value"), standard input from /dev/null and
// standard output and error shared. Returns the child's pid.
support::Result<int> startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

// Waits for a started child: its exit code, -1 when a signal ended it.
support::Result<int> waitProcess(int pid);

// Runs a program with standard output captured (at most maxBytes, the rest
// dropped) and returns what it wrote, whatever its exit status.
support::Result<std::string> captureOutput(const std::vector<std::string>& argv, size_t maxBytes);

// The absolute path of this program's executable.
support::Result<std::string> executablePath();

}  // namespace veskv2::cmd::vesk
