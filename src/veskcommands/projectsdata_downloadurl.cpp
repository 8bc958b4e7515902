/*
 * Outputs the download URL reply for one data item of the current project: the id or path is
 * resolved first, the URL is requested with the resulting id, and an error in either step returns
 * before any output.
 */
#include "cmd/group.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err downloadUrlProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = getProjectDataFromPathOrId(args[0]);
  if (!item) return item.error();
  auto download = getDownloadUrlProjectData(ProjectId, item->GetId());
  if (!download) return download.error();
  Output(&*download);
  return std::nullopt;
}

}  // namespace

void defineProjectsDataDownloadUrl(support::cli::Command& cmd) {
  cmd.Long = "This command returns the data download url for a given project";
  cmd.RunE = downloadUrlProjectsData;
}

}  // namespace veskv2::cmd::vesk
