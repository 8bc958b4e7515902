/*
 * Archives one data item of the current project: the argument, an id or a path, is resolved to an
 * item first, and only its id goes into the archive call.
 */
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err archiveProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = getProjectDataFromPathOrId(args[0]);
  if (!item) return item.error();
  return archiveProjectData(ProjectId, item->GetId());
}

}  // namespace

void defineProjectsDataArchive(support::cli::Command& cmd) {
  cmd.Long = "This command archives data for a given project";
  cmd.RunE = archiveProjectsData;
}

}  // namespace veskv2::cmd::vesk
