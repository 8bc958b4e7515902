/*
 * Starts a pipeline analysis from a Nextflow JSON input form. The command hands its first argument
 * to startInputFormPipeline together with a maker for an empty request body and a lambda that
 * sends the finished body.
 */
#include "cmd/api_session.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_start.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err startPipelineNextflowJson(support::cli::Command&, const support::cli::ArgList& args) {
  return startInputFormPipeline(args[0], sdk::NewCreateNextflowJsonAnalysis, [](sdk::CreateNextflowJsonAnalysis body) {
    // Captures nothing: ProjectId and idempotencyKey are shared variables, read only when the
    // request is sent.
    return NewConsoleClient()
        ->ProjectAnalysisApi->CreateNextflowJsonAnalysis(nullptr, ProjectId)
        .IdempotencyKey(idempotencyKey)
        .CreateNextflowJsonAnalysis(std::move(body))
        .Execute();
  });
}

}  // namespace

void defineProjectsPipelineStartNextflowJson(support::cli::Command& cmd) {
  cmd.Long = startJsonLongText("Nextflow Json", "  ");
  cmd.RunE = startPipelineNextflowJson;
  addStartHeadFlags(cmd, "(*) Name of the storage size. Can be fetched using the command 'veskv2  list'.");
  addStartTailFlags(cmd);
  addInputFormFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
