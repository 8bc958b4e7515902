#pragma once
// The tree of resource commands under the root: the fourteen groups, the
// commands of the index beneath them, and the shared project pre-runs.
#include <string>
#include <vector>

#include "support/cli/cli.h"

namespace veskv2::cmd::vesk {

// The groups, owned by the root once attached (nullptr before).
extern support::cli::Command* AnalysisStoragesCmd;
extern support::cli::Command* DataFormatCmd;
extern support::cli::Command* JobsCmd;
extern support::cli::Command* MetadataModelsCmd;
extern support::cli::Command* PipelineCmd;
extern support::cli::Command* ProjectAnalysesCmd;
extern support::cli::Command* ProjectsDataCmd;
extern support::cli::Command* ProjectsPipelineCmd;
extern support::cli::Command* ProjectsCmd;
extern support::cli::Command* ProjectSamplesCmd;
extern support::cli::Command* RegionsCmd;
extern support::cli::Command* StorageBundlesCmd;
extern support::cli::Command* StorageConfigurationsCmd;
extern support::cli::Command* TokensCmd;

// Attaches the groups and every command of the index to root (a
// cmd::CommandAttacher). Reads no file, environment or network.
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
