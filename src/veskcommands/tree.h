#pragma once
// The tree of resource commands under the root: the fourteen groups, the
// commands of the index beneath them, and the shared project pre-runs.
#include <string>
#include <vector>

#include "support/cli/cli.h"

namespace veskv2::cmd::vesk {

// The groups, owned by the root once attached (nullptr before).
#define VESK_GROUP(object, name, shortText, longText) extern support::cli::Command* object;
#include "veskcommands/commands.def"

// Attaches the groups to root (a cmd::CommandAttacher); the commands of a
// group are made from the index when the run first looks below the group.
// Reads no file, environment or network.
void AttachResourceCommands(support::cli::Command& root);

// The full paths of the commands that may run without a project id.
extern const std::vector<std::string> commandsProjectIdNeeded;

// Sets ProjectId from --project-id, the environment or the session file, and
// fails with "Project Id is not available." when there is none, unless the
// command's path is in commandsProjectIdNeeded.
support::Err preRunProjectE(support::cli::Command& cmd, const support::cli::ArgList& args);

// preRunProjectE, then the list settings (BindListFlags).
support::Err preRunProjectListE(support::cli::Command& cmd, const support::cli::ArgList& args);

}  // namespace veskv2::cmd::vesk
