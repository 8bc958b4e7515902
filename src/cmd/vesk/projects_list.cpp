/*
 * Lists projects as a table of id, name and owner. The run function sets the shared Headers and
 * TableTransformer, then passes two page fetchers to ListByCursorOrOffset, one taking a page token
 * and one an offset. Both end in replyPage, so they deliver the same kind of page.
 */
#include <algorithm>
#include <string>

#include "cmd/api_session.h"
#include "cmd/list.h"
#include "cmd/vesk/index.h"
#include "cmd/vesk/listing.h"
#include "sdk/api_project.h"
#include "sdk/client.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr int64_t maxPageSize = 1000;

ListPage listProjectsPage(const std::string& pageToken) {
  return replyPage(
      NewConsoleClient()->ProjectApi->GetProjects(nullptr).PageToken(pageToken).PageSize("1000").Execute());
}

ListPage listProjectsPageOffsetBased(int64_t offset) {
  auto request = NewConsoleClient()->ProjectApi->GetProjects(nullptr);
  if (SortBy && !SortBy->empty()) request = request.Sort(*SortBy);
  // An offset of -1 requests the first page, just as 0 does.
  request = request.PageOffset(std::to_string(offset == -1 ? 0 : offset));
  // A page size of 5000 is sent as 1000; an unset or zero size is left out of the request.
  if (PageSize && *PageSize != 0) request = request.PageSize(std::to_string(std::min<int64_t>(*PageSize, maxPageSize)));
  return replyPage(request.Execute());
}

support::Err listProjects(support::cli::Command& cmd, const support::cli::ArgList&) {
  Headers = {"ID", "NAME", "OWNER"};
  TableTransformer = [](const support::Encodable& item) {
    // The cast is unchecked, so this transformer fits only pages of projects; its cells follow the
    // order of Headers.
    const auto& p = static_cast<const sdk::Project&>(item);
    return std::vector<std::string>{p.GetId(), p.GetName(), p.GetOwnerId()};
  };
  return ListByCursorOrOffset(cmd, listProjectsPage, listProjectsPageOffsetBased);
}

}  // namespace

void defineProjectsList(support::cli::Command& cmd) {
  cmd.Long =
      "This command lists the projects for the current user. Page-offset can only be used in combination with "
      "sort-by. Sorting can be done on \n- name\n- shortDescription\n- information";
  cmd.RunE = listProjects;
}

}  // namespace veskv2::cmd::vesk
