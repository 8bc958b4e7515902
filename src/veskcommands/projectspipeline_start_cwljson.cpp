/*
 * Starts a CWL analysis whose input comes from form fields and groups. startInputFormPipeline
 * resolves the pipeline, builds the body and prints the reply; this code supplies the body maker
 * and the creation request. No activation code is searched, unlike in the plain CWL start.
 */
#include "cmd/api_session.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_start.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err startPipelineCWLJson(support::cli::Command&, const support::cli::ArgList& args) {
  return startInputFormPipeline(args[0], sdk::NewCreateCwlJsonAnalysis, [](sdk::CreateCwlJsonAnalysis body) {
    return NewConsoleClient()
        ->ProjectAnalysisApi->CreateCwlJsonAnalysis(nullptr, ProjectId)
        .IdempotencyKey(idempotencyKey)
        .CreateCwlJsonAnalysis(std::move(body))
        .Execute();
  });
}

}  // namespace

void defineProjectsPipelineStartCwlJson(support::cli::Command& cmd) {
  cmd.Long = startJsonLongText("CWL Json", " ");
  cmd.RunE = startPipelineCWLJson;
  addStartHeadFlags(cmd, "(*) Name of the storage size. Can be fetched using the command 'veskv2  list'.");
  addStartTailFlags(cmd);
  addInputFormFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
