/*
 * Lists the data of the current project, or with a flag the data that could be linked to it. The
 * run function stores the path argument and sets up the table, then hands two page functions, one
 * by offset and one by cursor, to the shared lister. Those functions receive just an offset or a
 * token, so the filters reach them through the file-level variables, which must be set before the
 * listing starts.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "support/common/ascii.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr int64_t maxPageSize = 1000;

std::vector<std::string> filePaths;
bool eligibleForLink = false;
std::string dataType;
std::vector<std::string> status;
std::vector<std::string> fileNames;
std::string matchMode;
bool parentFolder = false;

// Fills the path and filter query values of a data listing; the eligible
// listing (plain = false) keeps "/*" as it is.
template <class Request>
Request withFilters(Request request, bool plain) {
  if (!filePaths.empty()) {
    std::string path = filePaths.front();
    if (plain && path == "/*") path = "/";
    const bool wildcard = !path.empty() && path.back() == '*';
    if (path == "/" || parentFolder) {
      request = request.ParentFolderPath(path);
    } else {
      request = request.FilePath({wildcard ? path.substr(0, path.size() - 1) : path});
    }
    request = request.FilePathMatchMode(wildcard ? "STARTS_WITH_CASE_INSENSITIVE" : "FULL_CASE_INSENSITIVE");
  }
  if (!dataType.empty()) request = request.Type_(support::ToUpperAscii(dataType));
  if (!status.empty()) {
    std::vector<std::string> upper;
    for (const std::string& s : status) upper.push_back(support::ToUpperAscii(s));
    request = request.Status(std::move(upper));
  }
  if (!fileNames.empty()) {
    // The match mode travels only together with file names, and is EXACT unless the flag says
    // otherwise.
    request =
        request.Filename(fileNames).FilenameMatchMode(matchMode.empty() ? "EXACT" : support::ToUpperAscii(matchMode));
  }
  return request;
}

// The offset paging values of a sorted page.
template <class Request>
Request withOffset(Request request, int64_t offset) {
  // Sorting starts at offset "0" so that a sorted request carries an offset even when none was
  // given; the next line replaces it when the offset is not -1, the value that stands for unset.
  if (SortBy && !SortBy->empty()) request = request.Sort(*SortBy).PageOffset("0");
  if (offset != -1) request = request.PageOffset(std::to_string(offset));
  // A size above the limit is lowered, so 5000 is sent as "1000"; zero or no value leaves the page
  // size out of the request.
  if (PageSize && *PageSize != 0) request = request.PageSize(std::to_string(std::min<int64_t>(*PageSize, maxPageSize)));
  return request;
}

// A plain listing shows the data part of each item.
const sdk::Data& dataOf(const sdk::ProjectData& item) { return item.GetData(); }

ListPage listProjectsDataPageCursorBased(const std::string& pageToken) {
  auto request = NewConsoleClient()->ProjectDataApi->GetProjectDataList(nullptr, ProjectId);
  // Cursor pages have a fixed size and bypass withOffset, so SortBy and PageSize have no effect on
  // them.
  return pageOf(withFilters(request, true).PageSize("1000").PageToken(pageToken).Execute(), dataOf);
}

ListPage listProjectsDataEligibleForLinkCursorBased(const std::string& pageToken) {
  auto request = NewConsoleClient()->ProjectDataApi->GetDataEligibleForLinking(nullptr, ProjectId);
  return pageOf(withFilters(request, false).PageSize("1000").PageToken(pageToken).Execute());
}

ListPage listProjectsDataPageOffsetBased(int64_t offset) {
  auto request = NewConsoleClient()->ProjectDataApi->GetProjectDataList(nullptr, ProjectId);
  return pageOf(withFilters(withOffset(request, offset), true).Execute(), dataOf);
}

ListPage listProjectsDataEligibleForLinkPageOffsetBased(int64_t offset) {
  auto request = NewConsoleClient()->ProjectDataApi->GetDataEligibleForLinking(nullptr, ProjectId);
  return pageOf(withFilters(withOffset(request, offset), false).Execute());
}

support::Err listProjectsData(support::cli::Command& cmd, const support::cli::ArgList& args) {
  // Stored first because withFilters reads the path from here for each page; it uses just the
  // first element.
  filePaths = args;
  if (!filePaths.empty() && filePaths.front().empty()) return support::Error("The path must not be empty");
  Headers = {"NAME", "TYPE", "STATUS", "ID", "OWNING PROJECT NAME", "OWNING PROJECT ID", "PATH"};
  TableTransformer = [](const support::Encodable& item) {
    // The cast is unchecked, so the rows must be sdk::Data. The plain page functions ensure this
    // by passing dataOf, which takes the data part out of each sdk::ProjectData.
    const auto& data = static_cast<const sdk::Data&>(item);
    const sdk::DataDetails& d = data.GetDetails();
    // These seven values follow the order of Headers; change both together or the columns no
    // longer fit their titles.
    return std::vector<std::string>{d.GetName(),  d.GetDataType(),          d.GetStatus(),
                                    data.GetId(), d.GetOwningProjectName(), d.GetOwningProjectId(),
                                    d.GetPath()};
  };
  if (eligibleForLink) {
    return listByOffsetOrCursor(cmd, listProjectsDataEligibleForLinkPageOffsetBased,
                                listProjectsDataEligibleForLinkCursorBased);
  }
  return listByOffsetOrCursor(cmd, listProjectsDataPageOffsetBased, listProjectsDataPageCursorBased);
}

}  // namespace

void defineProjectsDataList(support::cli::Command& cmd) {
  cmd.Long =
      "This command lists the data for a given project. Page-offset can only be used in combination with sort-by. "
      "Sorting can be done on \n- timeCreated\n- timeModified\n- name\n- path\n- fileSizeInBytes\n- status\n- "
      "format\n- dataType\n- willBeArchivedAt\n- willBeDeletedAt";
  cmd.RunE = listProjectsData;
  auto& f = cmd.Flags();
  f.BoolVar(&eligibleForLink, "eligible-link", false,
            "Add this flag if output should contain only the data that is eligible for linking on the current "
            "project. This flag needs no value, adding it sets the value to true.");
  // Binds the same variables that withFilters reads, so both kinds of listing take the same filter
  // flags.
  dataFilterFlags(f, dataType, status, fileNames, matchMode, parentFolder);
}

}  // namespace veskv2::cmd::vesk
