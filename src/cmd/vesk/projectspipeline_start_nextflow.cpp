/*
 * Starts a Nextflow analysis in three steps: resolve the pipeline, find an activation code for the
 * planned input, then create the analysis with both. The steps share the flag variables and
 * pipelineId, so their order matters. An error in the first two steps, or while the request body
 * is filled, returns before the create request is sent.
 */
#include "cmd/api_session.h"
#include "cmd/vesk/index.h"
#include "cmd/vesk/projectspipeline_start.h"
#include "sdk/api_entitlement_detail.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"

namespace veskv2::cmd::vesk {
namespace {

// Keeps the found code together with the input it was matched for, so the creation step reuses
// that input instead of building it again.
struct ActivationMatch {
  sdk::ActivationCodeDetail detail;
  sdk::NextflowAnalysisInput input;
};

// The inputs (an empty list without --input), parameters and reference-data parameters.
sdk::NextflowAnalysisInput nextflowAnalysisInput() {
  sdk::NextflowAnalysisInput input;
  input.SetInputs(analysisDataInputs(dataInput));
  input.SetParameters(analysisParameterInputs(analysisParameters));
  input.SetReferenceDataParameters(analysisReferenceDataParameters(referenceDataParameters));
  return input;
}

// The best activation code for the input, and the input that was sent.
support::Result<ActivationMatch> findBestMatchingActivationCodeNextflow() {
  sdk::SearchMatchingActivationCodesForNextflowAnalysis search;
  search.SetProjectId(ProjectId);
  search.SetPipelineId(pipelineId);
  search.SetAnalysisInput(nextflowAnalysisInput());
  // Taken before search is moved into the request below, since search must not be read after that.
  sdk::NextflowAnalysisInput sent = search.GetAnalysisInput();
  auto detail = recordOf(NewConsoleClient()
                             ->EntitlementDetailApi->FindBestMatchingActivationCodesForNextflow(nullptr)
                             .SearchMatchingActivationCodesForNextflowAnalysis(std::move(search))
                             .Execute());
  if (!detail) return detail.error();
  return ActivationMatch{std::move(*detail), std::move(sent)};
}

// Expects the pipeline id or code in args[0], which is read without checking the count.
support::Err startPipelineNextflow(support::cli::Command&, const support::cli::ArgList& args) {
  auto id = fetchProjectPipelineIdByCodeOrId(ProjectId, args[0]);
  if (!id) return id.error();
  // The resolved id replaces the shared pipelineId here because the activation code search and the
  // request body both read it.
  pipelineId = std::move(*id);

  auto match = findBestMatchingActivationCodeNextflow();
  if (!match) return match.error();
  // Only the input is moved out of match; its detail remains intact for the next line.
  sdk::CreateNextflowAnalysis body = sdk::NewCreateNextflowAnalysis(userReference, pipelineId, std::move(match->input));
  body.SetActivationCodeDetailId(match->detail.GetId());
  // Adds the remaining fields to the body; a returned error ends the command before anything is
  // created.
  if (support::Err e = fillCreateAnalysis(body)) return e;
  // The reply goes straight to printCreatedAnalysis, whose result becomes that of the command.
  return printCreatedAnalysis(NewConsoleClient()
                                  ->ProjectAnalysisApi->CreateNextflowAnalysis(nullptr, ProjectId)
                                  .IdempotencyKey(idempotencyKey)
                                  .CreateNextflowAnalysis(std::move(body))
                                  .Execute());
}

}  // namespace

// Sets the long text and run function and adds the start flags through three helpers, with the
// structured input flags between the head and tail groups. The storage size text is passed in as
// an argument.
void defineProjectsPipelineStartNextflow(support::cli::Command& cmd) {
  cmd.Long =
      "This command starts a Nextflow pipeline for a given pipeline id, or for a pipeline code from the current "
      "project.";
  cmd.RunE = startPipelineNextflow;
  addStartHeadFlags(cmd, "(*) Name of the storage size. Can be fetched using the command 'veskv2  list'.");
  addStructuredInputFlags(cmd);
  addStartTailFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
