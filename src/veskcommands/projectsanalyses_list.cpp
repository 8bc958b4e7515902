/*
 * Lists the analyses of the current project as a table. The handler sets the shared headers and
 * row maker, then gives listByOffsetOrCursor one reader by offset and one by page token, both over
 * the same GetAnalyses call.
 */
#include <string>

#include "cmd/api_session.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

ListPage listProjectsAnalysisPage(const std::string& pageToken) {
  return pageOf(NewConsoleClient()
                    ->ProjectAnalysisApi->GetAnalyses(nullptr, ProjectId)
                    .PageSize("1000")
                    .PageToken(pageToken)
                    .Execute());
}

ListPage listProjectsAnalysisPageOffsetBased(int64_t offset) {
  return pageOf(offsetPaged(NewConsoleClient()->ProjectAnalysisApi->GetAnalyses(nullptr, ProjectId), offset).Execute());
}

support::Err listProjectsAnalysis(support::cli::Command& cmd, const support::cli::ArgList&) {
  // Headers and row maker are shared variables and must be set before the listing starts.
  Headers = {"ID", "REFERENCE", "CODE", "STATUS"};
  TableTransformer = [](const support::Encodable& item) {
    // The cast relies on the pages holding AnalysisV3 items; a reader of another type would need
    // its own row maker.
    const auto& a = static_cast<const sdk::AnalysisV3&>(item);
    // CODE is the code of the analysis's pipeline, not of the analysis itself.
    return std::vector<std::string>{a.GetId(), a.GetReference(), a.GetPipeline().GetCode(), a.GetStatus()};
  };
  return listByOffsetOrCursor(cmd, listProjectsAnalysisPageOffsetBased, listProjectsAnalysisPage);
}

}  // namespace

void defineProjectAnalysesList(support::cli::Command& cmd) {
  cmd.Long =
      "This command lists the analyses for a given project. Sorting can be done on \n- reference\n- userReference\n- "
      "pipeline\n- status\n- startDate\n- endDate\n- summary";
  cmd.RunE = listProjectsAnalysis;
}

}  // namespace veskv2::cmd::vesk
