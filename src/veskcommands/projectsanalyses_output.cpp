/*
 * Shows the outputs of one analysis of the current project, either as the table shared with the
 * input command or, with --raw-output, as the single record of a separate raw call.
 */
#include <string>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsanalyses.h"

namespace veskv2::cmd::vesk {
namespace {

// Set by the --raw-output flag and read once in outputProjectAnalises.
bool rawOutput = false;

support::Err projectAnalysesRawOutput(const std::string& analysisId) {
  return printRecord(
      recordOf(NewConsoleClient()->ProjectAnalysisApi->GetRawAnalysisOutput(nullptr, ProjectId, analysisId).Execute()));
}

support::Err outputProjectAnalises(support::cli::Command&, const support::cli::ArgList& args) {
  const std::string analysisId = args[0];
  // The raw form leaves here, before the table is involved, since its reply is one record and not
  // a list of items.
  if (rawOutput) return projectAnalysesRawOutput(analysisId);
  auto listProjectAnalysesOutputPage = [&analysisId] {
    return NewConsoleClient()->ProjectAnalysisApi->GetAnalysisOutputs(nullptr, ProjectId, analysisId).Execute();
  };
  // The accessor differs from that of the inputs, which is why it is passed as a member pointer.
  return listAnalysisData<sdk::AnalysisOutput>(listProjectAnalysesOutputPage, &sdk::AnalysisOutput::GetData);
}

}  // namespace

void defineProjectAnalysesOutput(support::cli::Command& cmd) {
  cmd.Long = "Retrieve output of analyses commands";
  cmd.RunE = outputProjectAnalises;
  cmd.Flags().BoolVar(&rawOutput, "raw-output", false,
                      "Add this flag if output should be in raw format. Applies only for Cwl pipelines ! This flag "
                      "needs no value, adding it sets the value to true.");
}

}  // namespace veskv2::cmd::vesk
