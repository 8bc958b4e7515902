/*
 * Describes what an analysis is launched with and what it reads and produces. On the launch side,
 * a data input ties a parameter code to data ids, to mounts that place a data id at a path, or to
 * external URLs with storage-specific details, while parameter inputs carry a single value or
 * several. On the result side, inputs and outputs are grouped by code and refer to AnalysisData
 * entries, which can nest. The list records at the end wrap those groups in an Items field, and
 * the raw output is one plain string.
 */
#pragma once
// Analysis input and output records: launch items and read results.
#include "sdk/model_core.h"
#include "sdk/model_dataformat.h"

namespace veskv2::sdk {

// Both fields are required, as a mount pairs one data id with one path. In AnalysisDataInput,
// DataIds lists ids without paths, so a path for a given id has to go through Mounts.
#define VESK_FIELDS_AnalysisInputDataMount(F) \
  F(std::string, DataId, required)            \
  F(std::string, MountPath, required)
VESK_RECORD(AnalysisInputDataMount)

#define VESK_FIELDS_AnalysisS3DataDetails(F) F(std::string, StorageCredentialsId, optional_nullable)
VESK_RECORD(AnalysisS3DataDetails)

#define VESK_FIELDS_AnalysisDunmereDataDetails(F) \
  F(std::string, WorkgroupId, optional_nullable)  \
  F(std::string, Extensions, optional_nullable)   \
  F(std::string, PathPrefix, optional_nullable)
VESK_RECORD(AnalysisDunmereDataDetails)

#define VESK_FIELDS_AnalysisInputExternalData(F) \
  F(std::string, Url, required)                  \
  F(std::string, Type, required)                 \
  F(std::string, MountPath, optional_nullable)   \
  F(AnalysisS3DataDetails, S3Details, optional)  \
  F(AnalysisDunmereDataDetails, DunmereDetails, optional)
VESK_RECORD(AnalysisInputExternalData)

#define VESK_FIELDS_AnalysisDataInput(F)                 \
  F(std::string, ParameterCode, required)                \
  F(List<std::string>, DataIds, optional)                \
  F(List<AnalysisInputDataMount>, Mounts, optional_list) \
  F(List<AnalysisInputExternalData>, ExternalData, optional_list)
VESK_RECORD(AnalysisDataInput)

#define VESK_FIELDS_AnalysisParameterInput(F) \
  F(std::string, Code, optional)              \
  F(std::string, Value, optional_nullable)    \
  F(List<std::string>, MultiValue, optional_list)
VESK_RECORD(AnalysisParameterInput)

#define VESK_FIELDS_AnalysisReferenceDataParameter(F) \
  F(std::string, ParameterCode, optional)             \
  F(std::string, ReferenceDataId, optional)
VESK_RECORD(AnalysisReferenceDataParameter)

#define VESK_FIELDS_AnalysisOutputMapping(F) \
  F(std::string, SourcePath, required)       \
  F(std::string, Type, optional)             \
  F(std::string, TargetProjectId, required)  \
  F(std::string, TargetPath, required)       \
  F(std::string, ActionOnExist, optional)
VESK_RECORD(AnalysisOutputMapping)

class AnalysisData;
// The record contains a list of itself, which is why the class is declared ahead of this list: the
// name must be known before Children mentions it. An entry with two children is one AnalysisData
// whose Children holds two more, each free to have its own, so code that walks the data must
// recurse. Format alone is required_nullable, so a reader must be ready for a null format even
// though the field itself is required.
#define VESK_FIELDS_AnalysisData(F)         \
  F(List<AnalysisData>, Children, optional) \
  F(std::string, DataId, required)          \
  F(DataFormat, Format, required_nullable)  \
  F(std::string, Name, required)            \
  F(std::string, DataType, required)        \
  F(std::string, MountPath, optional)
VESK_RECORD(AnalysisData)

#define VESK_FIELDS_AnalysisExternalData(F) \
  F(std::string, Url, required)             \
  F(std::string, Type, required)            \
  F(std::string, MountPath, required)
VESK_RECORD(AnalysisExternalData)

#define VESK_FIELDS_AnalysisInput(F)                 \
  F(std::string, Code, required)                     \
  F(List<AnalysisData>, AnalysisData, optional_list) \
  F(List<AnalysisExternalData>, ExternalData, optional_list)
VESK_RECORD(AnalysisInput)

#define VESK_FIELDS_AnalysisOutput(F) \
  F(std::string, Code, required)      \
  F(std::string, ProjectId, optional) \
  F(List<AnalysisData>, Data, optional)
VESK_RECORD(AnalysisOutput)

#define VESK_FIELDS_AnalysisInputList(F) F(List<AnalysisInput>, Items, required)
VESK_RECORD(AnalysisInputList)
#define VESK_FIELDS_AnalysisOutputList(F) F(List<AnalysisOutput>, Items, required)
VESK_RECORD(AnalysisOutputList)
#define VESK_FIELDS_AnalysisRawOutput(F) F(std::string, RawOutput, required)
VESK_RECORD(AnalysisRawOutput)

}  // namespace veskv2::sdk
