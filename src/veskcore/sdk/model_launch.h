/*
 * Declares the request bodies for starting CWL and Nextflow analyses, and the two requests that
 * look up matching activation codes. Each record is written as a field list macro followed by
 * VESK_RECORD. The creation bodies expand a common list first and then add their own input. The
 * structured bodies also carry an ActivationCodeDetailId, which the form bodies lack. A lookup
 * takes the same input type as the structured body of its language, so one input value can serve
 * both the lookup and the launch.
 */
#pragma once
// Analysis launch requests and activation-code lookups.
#include "sdk/model_analysis_io.h"
#include "sdk/model_core.h"
#include "sdk/model_launch_input.h"

namespace veskv2::sdk {

// F is applied once per field with its C++ type, its name and its presence word, so whoever passes
// F decides what the list turns into.
#define VESK_FIELDS_CreateAnalysisTag(F)             \
  F(List<std::string>, TechnicalTags, optional_list) \
  F(List<std::string>, UserTags, optional_list)      \
  F(List<std::string>, ReferenceTags, optional_list)
// Has to precede the creation bodies, whose common list uses this type for the Tags field.
VESK_RECORD(CreateAnalysisTag)

// The six fields that the four creation bodies begin with.
#define VESK_FIELDS_CREATE_ANALYSIS(F)                    \
  F(std::string, UserReference, required)                 \
  F(std::string, PipelineId, required)                    \
  F(CreateAnalysisTag, Tags, optional)                    \
  F(std::string, AnalysisStorageId, optional_nullable)    \
  F(std::string, OutputParentFolderId, optional_nullable) \
  F(List<AnalysisOutputMapping>, AnalysisOutput, optional_list)

#define VESK_FIELDS_CreateCwlAnalysis(F)       \
  VESK_FIELDS_CREATE_ANALYSIS(F)               \
  F(CwlAnalysisInput, AnalysisInput, required) \
  F(std::string, ActivationCodeDetailId, optional_nullable)
VESK_RECORD(CreateCwlAnalysis)

#define VESK_FIELDS_CreateCwlJsonAnalysis(F) \
  VESK_FIELDS_CREATE_ANALYSIS(F)             \
  F(CwlJsonAnalysisInput, InputFormValues, required)
VESK_RECORD(CreateCwlJsonAnalysis)

#define VESK_FIELDS_CreateNextflowAnalysis(F)       \
  VESK_FIELDS_CREATE_ANALYSIS(F)                    \
  F(NextflowAnalysisInput, AnalysisInput, required) \
  F(std::string, ActivationCodeDetailId, optional_nullable)
VESK_RECORD(CreateNextflowAnalysis)

#define VESK_FIELDS_CreateNextflowJsonAnalysis(F) \
  VESK_FIELDS_CREATE_ANALYSIS(F)                  \
  F(NextflowJsonAnalysisInput, InputFormValues, required)
VESK_RECORD(CreateNextflowJsonAnalysis)

#define VESK_FIELDS_SearchMatchingActivationCodesForCwlAnalysis(F) \
  F(std::string, ProjectId, required)                              \
  F(std::string, PipelineId, required)                             \
  F(CwlAnalysisInput, AnalysisInput, required)
VESK_RECORD(SearchMatchingActivationCodesForCwlAnalysis)

#define VESK_FIELDS_SearchMatchingActivationCodesForNextflowAnalysis(F) \
  F(std::string, ProjectId, required)                                   \
  F(std::string, PipelineId, required)                                  \
  F(NextflowAnalysisInput, AnalysisInput, required)
VESK_RECORD(SearchMatchingActivationCodesForNextflowAnalysis)

CreateCwlAnalysis NewCreateCwlAnalysis(std::string userReference, std::string pipelineId,
                                       CwlAnalysisInput analysisInput);
// Sets the required fields only; tags, storage, output folder, output mappings and the activation
// code stay for the caller to set.
CreateNextflowAnalysis NewCreateNextflowAnalysis(std::string userReference, std::string pipelineId,
                                                 NextflowAnalysisInput analysisInput);
// Takes form values made of fields and groups, in place of a CwlAnalysisInput with its two
// variants.
CreateCwlJsonAnalysis NewCreateCwlJsonAnalysis(std::string userReference, std::string pipelineId,
                                               CwlJsonAnalysisInput inputFormValues);
// The form input type is distinct from the CWL one even though both expand the same field list, so
// the two cannot be swapped by mistake.
CreateNextflowJsonAnalysis NewCreateNextflowJsonAnalysis(std::string userReference, std::string pipelineId,
                                                         NextflowJsonAnalysisInput inputFormValues);

}  // namespace veskv2::sdk
