// The analysis lookup and the input and output rows of the project analysis commands.
#include "veskcommands/projectsanalyses.h"

#include "cmd/api_session.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {

// Passes the reply through recordOf, so the caller gets either the analysis or one error.
support::Result<sdk::AnalysisV4> fetchAnalysis(const std::string& projectId, const std::string& analysisId) {
  return recordOf(NewConsoleClient()->ProjectAnalysisApi->GetAnalysis(nullptr, projectId, analysisId).Execute());
}

// Two data named a and b with ids 1 and 2 give the cells code, "a,b" and "1,2"; an empty list
// gives two empty cells.
std::vector<std::string> analysisDataRow(const std::string& code, const sdk::List<sdk::AnalysisData>& data) {
  std::string names;
  std::string ids;
  for (size_t i = 0; i < data.size(); ++i) {
    // The comma goes before all but the first.
    if (i > 0) {
      names += ',';
      ids += ',';
    }
    names += data[i].GetName();
    ids += data[i].GetDataId();
  }
  return {code, std::move(names), std::move(ids)};
}

}  // namespace veskv2::cmd::vesk
