/*
 * Links existing data to a project by handing the argument and the source project flag to a helper
 * shared with unlinking.
 */
#include <string>

#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

std::string sourceProjectId;

support::Err linkProjectData(support::cli::Command&, const support::cli::ArgList& args) {
  // The bool picks the direction, true for linking; without the flag the source project id is
  // passed as an empty string.
  return linkOrUnlinkProjectData(args[0], true, sourceProjectId);
}

}  // namespace

void defineProjectsDataLink(support::cli::Command& cmd) {
  cmd.Long = "This links data to a project. Use data id or the path + the source project flag identify the data.";
  cmd.RunE = linkProjectData;
  cmd.Flags().StringVar(&sourceProjectId, "source-project-id", "", "project ID from where the data needs to be linked");
}

}  // namespace veskv2::cmd::vesk
