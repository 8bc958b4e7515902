#pragma once
// The config group: get, reset and set of the configuration file.
#include <memory>
#include <string>
#include <vector>

#include "support/cli/cli.h"

namespace veskv2::cmd::config {

std::unique_ptr<support::cli::Command> NewConfigCmd();

support::Err getConfig(support::cli::Command& cmd, const support::cli::ArgList& args);
support::Err resetConfig(support::cli::Command& cmd, const support::cli::ArgList& args);
support::Err setConfig(support::cli::Command& cmd, const support::cli::ArgList& args);

// Hides every persistent flag of cmd whose name is not in unhidden.
void MarkGlobalFlagsHidden(support::cli::Command& cmd, const std::vector<std::string>& unhidden);

// All but the last four characters replaced by "*".
std::string maskSecret(const std::string& value);

}  // namespace veskv2::cmd::config
