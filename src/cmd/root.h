#pragma once

namespace veskv2::cmd {
// Runs the command line and returns the process exit status (0 or 1).
int Execute(int argc, char** argv);
}  // namespace veskv2::cmd
