/*
 * Builds the request bodies that launch an analysis, one factory for each pairing of CWL or
 * Nextflow with structured or form input. The factories hand their arguments to one shared
 * template, which fills a fresh body and returns it by value. They differ in the body type and in
 * the setter that receives the input, so a new kind of body needs just a new factory passing its
 * own setter.
 */
#include "sdk/model_launch.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(CreateAnalysisTag)
VESK_DEFINE_RECORD(CreateCwlAnalysis)
VESK_DEFINE_RECORD(CreateCwlJsonAnalysis)
VESK_DEFINE_RECORD(CreateNextflowAnalysis)
VESK_DEFINE_RECORD(CreateNextflowJsonAnalysis)
VESK_DEFINE_RECORD(SearchMatchingActivationCodesForCwlAnalysis)
VESK_DEFINE_RECORD(SearchMatchingActivationCodesForNextflowAnalysis)

namespace {
// The three fields that every creation body's constructor sets.
template <class Body, class Input>
Body newCreation(std::string userReference, std::string pipelineId, Input input, void (Body::*setInput)(Input)) {
  // Body is deduced from the member pointer alone, since a return type takes no part in deduction.
  Body b;
  b.SetUserReference(std::move(userReference));
  b.SetPipelineId(std::move(pipelineId));
  (b.*setInput)(std::move(input));
  return b;
}
}  // namespace

CreateCwlAnalysis NewCreateCwlAnalysis(std::string userReference, std::string pipelineId,
                                       CwlAnalysisInput analysisInput) {
  // Input is deduced from both the argument and the setter, so the setter must take its parameter
  // by value and return void; any other signature stops this call from compiling.
  return newCreation(std::move(userReference), std::move(pipelineId), std::move(analysisInput),
                     &CreateCwlAnalysis::SetAnalysisInput);
}

CreateNextflowAnalysis NewCreateNextflowAnalysis(std::string userReference, std::string pipelineId,
                                                 NextflowAnalysisInput analysisInput) {
  return newCreation(std::move(userReference), std::move(pipelineId), std::move(analysisInput),
                     &CreateNextflowAnalysis::SetAnalysisInput);
}

CreateCwlJsonAnalysis NewCreateCwlJsonAnalysis(std::string userReference, std::string pipelineId,
                                               CwlJsonAnalysisInput inputFormValues) {
  // The form bodies name their input InputFormValues, hence the different setter.
  return newCreation(std::move(userReference), std::move(pipelineId), std::move(inputFormValues),
                     &CreateCwlJsonAnalysis::SetInputFormValues);
}

CreateNextflowJsonAnalysis NewCreateNextflowJsonAnalysis(std::string userReference, std::string pipelineId,
                                                         NextflowJsonAnalysisInput inputFormValues) {
  return newCreation(std::move(userReference), std::move(pipelineId), std::move(inputFormValues),
                     &CreateNextflowJsonAnalysis::SetInputFormValues);
}

}  // namespace veskv2::sdk
