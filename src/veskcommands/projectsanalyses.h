#pragma once
// What the project analysis commands share: the analysis lookup and the
// listing of an analysis's inputs or outputs.
#include <string>
#include <vector>

#include "sdk/model_analysis.h"
#include "sdk/model_analysis_io.h"
#include "support/common/error.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {

// One analysis of a project; errors are HandleApiErr's one-line texts.
support::Result<sdk::AnalysisV4> fetchAnalysis(const std::string& projectId, const std::string& analysisId);

// A row of the input and output tables: the code, then the names and the data
// ids of the data in list order, each joined with ",".
std::vector<std::string> analysisDataRow(const std::string& code, const sdk::List<sdk::AnalysisData>& data);

// Lists the inputs or outputs (Item) of an analysis that one call of fetch
// returns, whatever the page token, under CODE, NAMES and DATA ID; data is
// the accessor of an item's data.
template <class Item, class Fetch>
support::Err listAnalysisData(Fetch fetch, const sdk::List<sdk::AnalysisData>& (Item::*data)() const) {
  return runListing<Item>(
      {"CODE", "NAMES", "DATA ID"},
      [data](const Item& item) { return analysisDataRow(item.GetCode(), (item.*data)()); },
      [&fetch](const std::string&) { return wholePage(recordOf(fetch())); });
}

}  // namespace veskv2::cmd::vesk
