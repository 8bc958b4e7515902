/*
 * Lists the input parameters of one pipeline in the current project, four columns for each
 * parameter. The handler keeps the pipeline id in a shared variable, and the page function given
 * to runListing reads it back for its request.
 */
#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_pipeline.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectspipeline.h"

namespace veskv2::cmd::vesk {
namespace {

ListPage listProjectPipelineInput(const std::string&) {
  return wholePage(recordOf(NewConsoleClient()
                                ->ProjectPipelineApi->GetProjectPipelineInputParameters(nullptr, ProjectId, pipelineId)
                                .Execute()));
}

support::Err inputProjectPipeline(support::cli::Command&, const support::cli::ArgList& args) {
  // Must be set before runListing, since the page function gets no id as an argument. The word is
  // taken as an id; no code is looked up.
  pipelineId = args[0];
  return runListing<sdk::InputParameter>(
      {"ID", "CODES", "REQUIRED", "MULTI VALUE"},
      [](const sdk::InputParameter& p) {
        return std::vector<std::string>{p.GetId(), p.GetCode(), sdk::parameterToString(p.GetRequired()),
                                        sdk::parameterToString(p.GetMultiValue())};
      },
      listProjectPipelineInput);
}

}  // namespace

void defineProjectsPipelineInput(support::cli::Command& cmd) {
  cmd.Long = "Retrieve input parameters of pipeline";
  cmd.RunE = inputProjectPipeline;
}

}  // namespace veskv2::cmd::vesk
