#pragma once
// Analysis input records for launches: by parameter code (CWL, Nextflow) and input-form values.
#include <memory>

#include "sdk/model_analysis_io.h"
#include "sdk/model_core.h"

namespace veskv2::sdk {

#define VESK_FIELDS_CwlAnalysisJsonInput(F)              \
  F(std::string, ObjectType, required)                   \
  F(std::string, InputJson, required)                    \
  F(List<std::string>, DataIds, optional)                \
  F(List<AnalysisInputDataMount>, Mounts, optional_list) \
  F(List<AnalysisInputExternalData>, ExternalData, optional_list)
VESK_RECORD(CwlAnalysisJsonInput)

// Inputs, parameters and reference-data parameters by parameter code.
#define VESK_FIELDS_STRUCTURED_INPUT(F)                      \
  F(List<AnalysisDataInput>, Inputs, required)               \
  F(List<AnalysisParameterInput>, Parameters, optional_list) \
  F(List<AnalysisReferenceDataParameter>, ReferenceDataParameters, optional_list)

#define VESK_FIELDS_CwlAnalysisStructuredInput(F) \
  F(std::string, ObjectType, required)            \
  VESK_FIELDS_STRUCTURED_INPUT(F)
VESK_RECORD(CwlAnalysisStructuredInput)

#define VESK_FIELDS_NextflowAnalysisInput(F) VESK_FIELDS_STRUCTURED_INPUT(F)
VESK_RECORD(NextflowAnalysisInput)

#define VESK_FIELDS_InputFormData(F) \
  F(std::string, DataId, required)   \
  F(std::string, MountPath, optional)
VESK_RECORD(InputFormData)

#define VESK_FIELDS_InputFormFieldValues(F)         \
  F(std::string, Id, required)                      \
  F(List<std::string>, Values, optional_list)       \
  F(List<InputFormData>, DataValues, optional_list) \
  F(List<AnalysisInputExternalData>, ExternalDataValues, optional_list)
VESK_RECORD(InputFormFieldValues)

#define VESK_FIELDS_InputFormGroupFieldValues(F) F(List<InputFormFieldValues>, Values, optional)
VESK_RECORD(InputFormGroupFieldValues)

#define VESK_FIELDS_InputFormGroup(F) \
  F(std::string, Id, required)        \
  F(List<InputFormGroupFieldValues>, Values, optional)
VESK_RECORD(InputFormGroup)

#define VESK_FIELDS_INPUT_FORM_VALUES(F)          \
  F(List<InputFormFieldValues>, Fields, optional) \
  F(List<InputFormGroup>, Groups, optional)

#define VESK_FIELDS_CwlJsonAnalysisInput(F) VESK_FIELDS_INPUT_FORM_VALUES(F)
VESK_RECORD(CwlJsonAnalysisInput)
#define VESK_FIELDS_NextflowJsonAnalysisInput(F) VESK_FIELDS_INPUT_FORM_VALUES(F)
VESK_RECORD(NextflowJsonAnalysisInput)

// A choice between the two CWL input variants. Its JSON form is the JSON of the
// variant it holds (the JSON variant when both are set); holding neither
// encodes to nothing, which fails the encoding of a record that holds it.
// Copies share the variants.
class CwlAnalysisInput : public Model {
 public:
  std::shared_ptr<::veskv2::sdk::CwlAnalysisJsonInput> CwlAnalysisJsonInput;
  std::shared_ptr<::veskv2::sdk::CwlAnalysisStructuredInput> CwlAnalysisStructuredInput;

  // The variant in use: the JSON one when set, else the structured one, else nullptr.
  const Model* GetActualInstance() const;

  support::Result<std::string> MarshalJSON() const override;
  // Matches the text against both variants; exactly one must match.
  support::Err UnmarshalJSON(std::string_view json) override;

  static const detail::RecordDesc& Describe();
  const detail::RecordDesc& describe() const override { return Describe(); }
  support::Err writeJson(support::json::Writer& w) const override;
  bool readsOwnJson() const override { return true; }
};

CwlAnalysisJsonInput NewCwlAnalysisJsonInput(std::string objectType, std::string inputJson);
CwlAnalysisStructuredInput NewCwlAnalysisStructuredInput(std::string objectType, List<AnalysisDataInput> inputs);

}  // namespace veskv2::sdk
