/*
 * Lists the user's projects as a table, page by page. The handler sets the shared headers and row
 * maker, then gives listByOffsetOrCursor two readers of the same list, one by offset and one by
 * page token.
 */
#include <string>

#include "cmd/api_session.h"
#include "cmd/list.h"
#include "sdk/api_project.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

ListPage listProjectsPage(const std::string& pageToken) {
  return pageOf(NewConsoleClient()->ProjectApi->GetProjects(nullptr).PageToken(pageToken).PageSize("1000").Execute());
}

ListPage listProjectsPageOffsetBased(int64_t offset) {
  return pageOf(offsetPaged(NewConsoleClient()->ProjectApi->GetProjects(nullptr), offset).Execute());
}

support::Err listProjects(support::cli::Command& cmd, const support::cli::ArgList&) {
  // Both variables are shared, so they must be set before the listing starts, with columns in the
  // same order.
  Headers = {"ID", "NAME", "OWNER"};
  TableTransformer = [](const support::Encodable& item) {
    // The cast holds because both readers return pages of projects.
    const auto& p = static_cast<const sdk::Project&>(item);
    return std::vector<std::string>{p.GetId(), p.GetName(), p.GetOwnerId()};
  };
  return listByOffsetOrCursor(cmd, listProjectsPageOffsetBased, listProjectsPage);
}

}  // namespace

void defineProjectsList(support::cli::Command& cmd) {
  cmd.Long =
      "This command lists the projects for the current user. Page-offset can only be used in combination with "
      "sort-by. Sorting can be done on \n- name\n- shortDescription\n- information";
  cmd.RunE = listProjects;
}

}  // namespace veskv2::cmd::vesk
