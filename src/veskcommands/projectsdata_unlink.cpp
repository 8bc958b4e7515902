/*
 * Removes the link between one item and the current project through the helper shared with
 * linking.
 */
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err unLinkProjectData(support::cli::Command&, const support::cli::ArgList& args) {
  // The false argument selects unlinking; the path or id goes on unresolved.
  return linkOrUnlinkProjectData(args[0], false, ProjectId);
}

}  // namespace

void defineProjectsDataUnlink(support::cli::Command& cmd) {
  cmd.Long = "This unlinks data from a project. Use path or id to identifiy the data.";
  cmd.RunE = unLinkProjectData;
}

}  // namespace veskv2::cmd::vesk
