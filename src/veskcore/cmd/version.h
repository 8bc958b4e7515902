#pragma once
// The version command.
#include <memory>
#include <string>

#include "support/cli/cli.h"

namespace veskv2::cmd {

// "Version: 2.37.0, BuildNumber: 1, BuildTime: 2025-06-04T07:37:26"
std::string BuildVersion();

std::unique_ptr<support::cli::Command> NewVersionCmd();

}  // namespace veskv2::cmd
