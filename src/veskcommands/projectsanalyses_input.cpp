/*
 * Lists the inputs of one analysis of the current project, using the table shared with the output
 * command.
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

support::Err inputProjectAnalises(support::cli::Command&, const support::cli::ArgList& args) {
  const std::string analysisId = args[0];
  // The lambda holds analysisId by reference, which is sound because the listing calls it before
  // this function returns.
  auto listProjectAnalysesInput = [&analysisId] {
    return NewConsoleClient()->ProjectAnalysisApi->GetAnalysisInputs(nullptr, ProjectId, analysisId).Execute();
  };
  return listAnalysisData<sdk::AnalysisInput>(listProjectAnalysesInput, &sdk::AnalysisInput::GetAnalysisData);
}

}  // namespace

void defineProjectAnalysesInput(support::cli::Command& cmd) {
  cmd.Long = "Retrieve input of analyses commands";
  cmd.RunE = inputProjectAnalises;
}

}  // namespace veskv2::cmd::vesk
