/*
 * Starts a Nextflow analysis in the current project from structured inputs. The handler resolves
 * the pipeline word to an id, searches the best activation code for the input built from the
 * flags, and creates the analysis with that input and code. It follows the CWL start, but with a
 * single form of input and so no type to check.
 */
#include "cmd/api_session.h"
#include "sdk/api_entitlement_detail.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_start.h"

namespace veskv2::cmd::vesk {
namespace {

// The inputs (an empty list without --input), parameters and reference-data parameters.
sdk::NextflowAnalysisInput nextflowAnalysisInput() {
  sdk::NextflowAnalysisInput input;
  // Set without a test for emptiness, unlike in the structured CWL input, which leaves its list
  // null when --input is not given.
  input.SetInputs(analysisDataInputs(dataInput));
  input.SetParameters(analysisParameterInputs(analysisParameters));
  input.SetReferenceDataParameters(analysisReferenceDataParameters(referenceDataParameters));
  return input;
}

// The best activation code for the input, and the input that was sent.
support::Result<ActivationMatch<sdk::NextflowAnalysisInput>> findBestMatchingActivationCodeNextflow() {
  return findBestMatchingActivationCode<sdk::SearchMatchingActivationCodesForNextflowAnalysis>(
      nextflowAnalysisInput(), [](sdk::SearchMatchingActivationCodesForNextflowAnalysis search) {
        return NewConsoleClient()
            ->EntitlementDetailApi->FindBestMatchingActivationCodesForNextflow(nullptr)
            .SearchMatchingActivationCodesForNextflowAnalysis(std::move(search))
            .Execute();
      });
}

support::Err startPipelineNextflow(support::cli::Command&, const support::cli::ArgList& args) {
  auto id = fetchProjectPipelineIdByCodeOrId(ProjectId, args[0]);
  if (!id) return id.error();
  // Has to come before the search below, which puts this shared id in its record; the creation
  // body reads it again.
  pipelineId = std::move(*id);

  // The activation search is evaluated first, as an argument; the lambda sends the creation only
  // after the match, the tags and the storage lookup have succeeded.
  return createWithActivationCode(findBestMatchingActivationCodeNextflow(), sdk::NewCreateNextflowAnalysis,
                                  [](sdk::CreateNextflowAnalysis body) {
                                    return NewConsoleClient()
                                        ->ProjectAnalysisApi->CreateNextflowAnalysis(nullptr, ProjectId)
                                        .IdempotencyKey(idempotencyKey)
                                        .CreateNextflowAnalysis(std::move(body))
                                        .Execute();
                                  });
}

}  // namespace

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
