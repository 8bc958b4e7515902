/*
 * Looks up one item by path or id and prints temporary credentials for it. The lookup comes first
 * because the credentials request needs the item's id, and a failure in either request ends the
 * run before anything is printed.
 */
#include "cmd/group.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err tempCredsProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  auto item = getProjectDataFromPathOrId(args[0]);
  if (!item) return item.error();
  auto credentials = getTemporaryCredentials(ProjectId, item->GetId());
  if (!credentials) return credentials.error();
  // The pointer is to a local result and is valid only until this function returns.
  Output(&*credentials);
  return std::nullopt;
}

}  // namespace

void defineProjectsDataTemporaryCredentials(support::cli::Command& cmd) {
  cmd.Long =
      "This command fetches  temporal AWS and Rclone credentials for a given project-data. If path is given, project "
      "id from the flag --project-id is used. If flag not present project is taken from the context";
  cmd.RunE = tempCredsProjectsData;
}

}  // namespace veskv2::cmd::vesk
