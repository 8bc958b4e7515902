#pragma once
// What every resource group settles before its commands run, and the
// project-context flag of the project commands.
#include <string>

#include "support/cli/cli.h"
#include "support/common/encodable.h"

namespace veskv2::cmd {

// The persistent pre-run of the resource groups: JWT and API key given by
// flag or environment, server URL, output format, configured API key and the
// running command's path. Never fails and writes no file.
support::Err PersistentPreRunE(support::cli::Command& cmd, const support::cli::ArgList& args);

// The registry's output-format in lower case: "json", "yaml", else "table".
std::string loadOutputFormat();

// Prints a value in OutputFormat.
void Output(const support::Encodable* value);
void Output(std::string_view message);

// Adds the local --project-id flag to cmd.
void ProjectContextFlags(support::cli::Command& cmd);

// Binds cmd's --project-id to the session's project-id and sets ProjectId.
// A --project-id given for this run wins over the session and the
// environment, and is never written to the session file. Never fails.
support::Err BindContextFlags(support::cli::Command& cmd);

}  // namespace veskv2::cmd
