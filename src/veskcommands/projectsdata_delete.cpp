/*
 * Deletes one data item of the current project: the argument, an id or a path, must resolve to an
 * item before the delete call is made with its id.
 */
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err deleteProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = getProjectDataFromPathOrId(args[0]);
  if (!item) return item.error();
  return deleteProjectData(ProjectId, item->GetId());
}

}  // namespace

void defineProjectsDataDelete(support::cli::Command& cmd) {
  cmd.Long = "This command deletes data for a given project";
  cmd.RunE = deleteProjectsData;
}

}  // namespace veskv2::cmd::vesk
