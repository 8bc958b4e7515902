/*
 * Lists the data linked to a sample, page by page by offset. The run function stores the arguments
 * in shared variables, sets the table columns and hands the page function to ListPageOffset. The
 * page function receives nothing but an offset, so it builds its request from those variables and
 * the flag values, which must be in place before the listing starts.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "sdk/api_project_sample.h"
#include "sdk/client.h"
#include "support/common/ascii.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

// Upper bound for the page size sent: a PageSize of 5000 goes out as 1000, one of 200 unchanged.
constexpr int32_t maxPageSize = 1000;

// Filled from the arguments, while the variables from dataType on are bound to flags.
std::string samplesId;
std::vector<std::string> sampleFilePaths;  // at most one
std::string dataType;
std::vector<std::string> statuses;
std::vector<std::string> fileNames;
std::string matchMode;
bool parentFolder = false;

ListPage listSamplesDataPageOffsetBased(int64_t offset) {
  auto request = NewConsoleClient()->ProjectSampleApi->GetSampleDataList(nullptr, ProjectId, samplesId);
  // A trailing * asks for a prefix match: "/runs/a*" is sent as the file path "/runs/a" with the
  // STARTS_WITH mode. A path without it must match in full; case is ignored in both modes.
  if (!sampleFilePaths.empty()) {
    const std::string& path = sampleFilePaths[0];
    const bool prefix = !path.empty() && path.back() == '*';
    // The root, or any path given with the parent folder flag, selects by the folder that holds
    // the data instead of by the path of the data itself.
    if (path == "/" || parentFolder) {
      request = request.ParentFolderPath(path);
    } else {
      request = request.FilePath({prefix ? path.substr(0, path.size() - 1) : path});
    }
    request = request.FilePathMatchMode(prefix ? "STARTS_WITH_CASE_INSENSITIVE" : "FULL_CASE_INSENSITIVE");
  }
  // Sorting starts from offset 0 by default. An offset from the caller is set after it, and -1
  // means that the caller gives none.
  if (SortBy && !SortBy->empty()) request = request.Sort(*SortBy).PageOffset("0");
  if (offset != -1) request = request.PageOffset(std::to_string(offset));
  // An unset or zero PageSize is left out of the request, so the service decides.
  if (PageSize && *PageSize != 0) request = request.PageSize(std::to_string(std::min(*PageSize, maxPageSize)));
  if (!dataType.empty()) request = request.Type_(support::ToUpperAscii(dataType));
  if (!statuses.empty()) {
    // Upper-cased in a copy, so the flag values stay as typed for the next page.
    std::vector<std::string> upper = statuses;
    request = request.Status(utils::ListToUpperCase(upper));
  }
  if (!fileNames.empty()) {
    // The match mode is sent only together with file names and defaults to EXACT.
    request =
        request.Filename(fileNames).FilenameMatchMode(matchMode.empty() ? "EXACT" : support::ToUpperAscii(matchMode));
  }
  return wholePage(recordOf(request.Execute()));
}

support::Err listSamplesData(support::cli::Command&, const support::cli::ArgList& args) {
  samplesId = args[0];
  if (args.size() > 1) sampleFilePaths = {args[1]};
  // Headers and the row below must keep the same order and number of columns.
  Headers = {"NAME", "TYPE", "STATUS", "ID", "OWNING PROJECT NAME", "OWNING PROJECT ID", "PATH"};
  TableTransformer = [](const support::Encodable& item) {
    // Unchecked cast: the transformer fits only items of type sdk::Data, so it must be set
    // together with the page function that delivers them.
    const auto& data = static_cast<const sdk::Data&>(item);
    const sdk::DataDetails& d = data.GetDetails();
    return std::vector<std::string>{d.GetName(),  d.GetDataType(),          d.GetStatus(),
                                    data.GetId(), d.GetOwningProjectName(), d.GetOwningProjectId(),
                                    d.GetPath()};
  };
  return ListPageOffset(listSamplesDataPageOffsetBased);
}

}  // namespace

void defineProjectSamplesListData(support::cli::Command& cmd) {
  cmd.Long =
      "This command lists the data for a given sample. It only supports offset based, and default sorting is done on "
      "timeCreated. Sorting can be done on timeCreated\n- timeModified\n- name\n- path\n- fileSizeInBytes\n- status\n- "
      "format\n- dataType\n- willBeArchivedAt\n- willBeDeletedAt";
  cmd.RunE = listSamplesData;
  auto& f = cmd.Flags();
  dataFilterFlags(f, dataType, statuses, fileNames, matchMode, parentFolder);
}

}  // namespace veskv2::cmd::vesk
