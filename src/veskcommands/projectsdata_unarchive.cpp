/*
 * Unarchives one item in the current project, resolving the path or id to an item first because
 * the unarchive request takes an id; a failed lookup is returned and nothing is requested.
 */
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err unarchiveProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = getProjectDataFromPathOrId(args[0]);
  if (!item) return item.error();
  return unarchiveProjectData(ProjectId, item->GetId());
}

}  // namespace

void defineProjectsDataUnarchive(support::cli::Command& cmd) {
  cmd.Long = "This command unarchives data for a given project";
  cmd.RunE = unarchiveProjectsData;
}

}  // namespace veskv2::cmd::vesk
