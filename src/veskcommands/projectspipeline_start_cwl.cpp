/*
 * Starts a CWL analysis in the current project. The handler resolves the pipeline word to an id,
 * checks the input type, builds the input from the flags and searches the best activation code for
 * it; the creation then carries that same input and code. The pipeline id and the input type
 * travel through shared variables, so both must be settled before the search.
 */
#include "cmd/api_session.h"
#include "sdk/api_entitlement_detail.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "support/common/ascii.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_start.h"

namespace veskv2::cmd::vesk {
namespace {

// The analysis input of the input type, JSON or STRUCTURED (checked before).
sdk::CwlAnalysisInput cwlAnalysisInput() {
  sdk::CwlAnalysisInput input;
  // The compare is exact and any other text takes the structured path, so startPipelineCwl must
  // have upper-cased and checked the value by now.
  if (typeInput == "JSON") {
    utils::AnalysisInputs data = utils::ParseAnalysisInputs(dataIdsRaw);
    auto json = std::make_shared<sdk::CwlAnalysisJsonInput>(sdk::NewCwlAnalysisJsonInput("JSON", inputJSON));
    json->SetDataIds(std::move(data.dataIds));
    if (data.mounts.IsPresent()) json->SetMounts(std::move(data.mounts));
    // One of the two pointers is set per input, and the flags of the other form are not read: JSON
    // ignores --input and the parameter flags, STRUCTURED ignores --input-json and --data-id.
    input.CwlAnalysisJsonInput = std::move(json);
    return input;
  }
  // Without --input the inputs go as null.
  sdk::List<sdk::AnalysisDataInput> inputs;
  if (!dataInput.empty()) inputs = analysisDataInputs(dataInput);
  auto structured = std::make_shared<sdk::CwlAnalysisStructuredInput>(
      sdk::NewCwlAnalysisStructuredInput("STRUCTURED", std::move(inputs)));
  structured->SetParameters(analysisParameterInputs(analysisParameters));
  structured->SetReferenceDataParameters(analysisReferenceDataParameters(referenceDataParameters));
  input.CwlAnalysisStructuredInput = std::move(structured);
  return input;
}

// The best activation code for the input, and the input that was sent.
support::Result<ActivationMatch<sdk::CwlAnalysisInput>> findBestMatchingActivationCodeCWL() {
  return findBestMatchingActivationCode<sdk::SearchMatchingActivationCodesForCwlAnalysis>(
      cwlAnalysisInput(), [](sdk::SearchMatchingActivationCodesForCwlAnalysis search) {
        return NewConsoleClient()
            ->EntitlementDetailApi->FindBestMatchingActivationCodeForCwl(nullptr)
            .SearchMatchingActivationCodesForCwlAnalysis(std::move(search))
            .Execute();
      });
}

support::Err startPipelineCwl(support::cli::Command&, const support::cli::ArgList& args) {
  auto id = fetchProjectPipelineIdByCodeOrId(ProjectId, args[0]);
  if (!id) return id.error();
  // The activation search and createWithActivationCode both read the pipeline from this variable.
  pipelineId = std::move(*id);

  // Upper-casing lets json or Json pass as JSON, and storing the result gives cwlAnalysisInput the
  // spelling it compares with.
  typeInput = support::ToUpperAscii(typeInput);
  if (support::Err e = utils::ContainsForField(typeInputList(), typeInput, "input type")) return e;

  // The search is an argument, so its request runs before createWithActivationCode is entered. If
  // it fails, the error is returned there and no creation is sent.
  return createWithActivationCode(findBestMatchingActivationCodeCWL(), sdk::NewCreateCwlAnalysis,
                                  [](sdk::CreateCwlAnalysis body) {
                                    return NewConsoleClient()
                                        ->ProjectAnalysisApi->CreateCwlAnalysis(nullptr, ProjectId)
                                        .IdempotencyKey(idempotencyKey)
                                        .CreateCwlAnalysis(std::move(body))
                                        .Execute();
                                  });
}

}  // namespace

void defineProjectsPipelineStartCwl(support::cli::Command& cmd) {
  cmd.Long =
      "This command starts a CWL pipeline for a given pipeline id, or for a pipeline code from the current project.";
  cmd.RunE = startPipelineCwl;
  addStartHeadFlags(cmd,
                    "(*) Name of the storage size. Can be fetched using the command 'veskv2 analysisstorages list'");
  // Bound here and not in a shared helper, because the other starts take no input type.
  cmd.Flags().StringVar(&typeInput, "type-input", "", "(*) Input type STRUCTURED or JSON");
  addStructuredInputFlags(cmd);
  auto& f = cmd.Flags();
  f.StringVar(&inputJSON, "input-json", "",
              "Analysis input JSON string. JSON input works only with file-based CWL pipelines (built using code, "
              "not a graphical editor in VESK).");
  f.StringArrayVar(&dataIdsRaw, "data-id", {},
                   "Enter data id's as follows : dataId{optional-mount-path} . Add flag multiple times for multiple "
                   "values.  Mount path is optional and can be absolute and relative and can not contain curly "
                   "braces.");
  addStartTailFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
