/*
 * Declares pipelines in two shapes, the bundles and project links that contain them, their input
 * parameters, and the list wrappers. PipelineV3 opens with the shared audit fields, while
 * PipelineV4 spells out its id, times, owner and tenant, uses the V4 storage type and adds
 * ReportConfigs. PipelineBundle, ProjectPipeline and PipelineList are built on PipelineV3, so a
 * change to that list reaches them too. Nested records are declared ahead of the records that use
 * them, an order that has to be kept.
 */
#pragma once
// Pipeline records.
#include "sdk/model_analysis_storage.h"
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"
#include "sdk/model_families.h"
#include "sdk/model_user.h"

namespace veskv2::sdk {

// Id, Name and Language are all required here, although the pipelines treat the whole
// LanguageVersion record as optional and nullable.
#define VESK_FIELDS_PipelineLanguageVersion(F) \
  F(std::string, Id, required)                 \
  F(std::string, Name, required)               \
  F(std::string, Language, required)
// Both pipeline shapes use this type for LanguageVersion, next to their own Language string.
VESK_RECORD(PipelineLanguageVersion)
using NullablePipelineLanguageVersion = Nullable<PipelineLanguageVersion>;
inline NullablePipelineLanguageVersion NewNullablePipelineLanguageVersion(std::optional<PipelineLanguageVersion> v) {
  // The optional is moved on whole, so an empty one reaches NewNullable as empty.
  return NewNullable(std::move(v));
}

// Empty is a field in its own right: nothing in this list derives it from Configs, so code that
// sets one has to set the other to match.
#define VESK_FIELDS_PipelineReportConfig(F) \
  F(List<Config>, Configs, optional)        \
  F(bool, Empty, optional)
// Used by PipelineV4 for ReportConfigs; PipelineV3 has no such field.
VESK_RECORD(PipelineReportConfig)
using NullablePipelineReportConfig = Nullable<PipelineReportConfig>;
// Wraps a report configuration in the same way as the language version above.
inline NullablePipelineReportConfig NewNullablePipelineReportConfig(std::optional<PipelineReportConfig> v) {
  return NewNullable(std::move(v));
}

// Pipelines carry technical tags only, unlike projects, whose tag record adds user tags.
#define VESK_FIELDS_PipelineTag(F) F(List<std::string>, TechnicalTags, required)
// Both pipeline shapes require this record as PipelineTags, so it must be declared before either
// of them.
VESK_RECORD(PipelineTag)

#define VESK_FIELDS_PipelineV3(F)                                \
  VESK_FIELDS_AUDIT(F)                                           \
  F(std::string, Code, required)                                 \
  F(std::string, Urn, optional_nullable)                         \
  F(std::string, Description, required)                          \
  F(std::string, Status, optional_nullable)                      \
  F(std::string, Language, required)                             \
  F(PipelineLanguageVersion, LanguageVersion, optional_nullable) \
  F(PipelineTag, PipelineTags, required)                         \
  F(AnalysisStorageV3, AnalysisStorage, required)                \
  F(bool, Proprietary, optional_nullable)                        \
  F(std::string, InputFormType, optional)
VESK_RECORD(PipelineV3)

#define VESK_FIELDS_PipelineV4(F)                                \
  F(std::string, Id, required)                                   \
  F(std::string, Urn, optional_nullable)                         \
  F(Time, TimeCreated, required)                                 \
  F(Time, TimeModified, required)                                \
  F(UserIdentifier, Owner, required)                             \
  F(TenantIdentifier, Tenant, required)                          \
  F(std::string, Code, required)                                 \
  F(std::string, Description, required)                          \
  F(std::string, Status, optional_nullable)                      \
  F(std::string, Language, required)                             \
  F(PipelineLanguageVersion, LanguageVersion, optional_nullable) \
  F(PipelineTag, PipelineTags, required)                         \
  F(AnalysisStorageV4, AnalysisStorage, required)                \
  F(bool, Proprietary, optional_nullable)                        \
  F(std::string, InputFormType, optional)                        \
  F(PipelineReportConfig, ReportConfigs, optional_nullable)
VESK_RECORD(PipelineV4)

#define VESK_FIELDS_PipelineBundle(F)              \
  F(std::string, Id, required)                     \
  F(std::string, Name, required)                   \
  F(int32_t, MaxNumberOfAllowedSlots, required)    \
  F(List<PipelineV3>, ActivePipelines, required)   \
  F(List<PipelineV3>, CanceledPipelines, required) \
  F(List<PipelineV3>, RetiredPipelines, required)  \
  F(List<Region>, Regions, required)               \
  F(List<AnalysisStorageV3>, AnalysisStorages, required)
VESK_RECORD(PipelineBundle)

#define VESK_FIELDS_ProjectPipeline(F) \
  F(PipelineV3, Pipeline, required)    \
  F(std::string, ProjectId, required)  \
  F(BundleList, BundleLinks, required)
VESK_RECORD(ProjectPipeline)

#define VESK_FIELDS_InputParameter(F) \
  F(std::string, Id, required)        \
  F(std::string, Code, required)      \
  F(bool, Required, required)         \
  F(bool, MultiValue, required)
VESK_RECORD(InputParameter)

#define VESK_FIELDS_PipelineList(F) F(List<PipelineV3>, Items, required)
VESK_RECORD(PipelineList)
#define VESK_FIELDS_PipelineLanguageVersionList(F) F(List<PipelineLanguageVersion>, Items, required)
VESK_RECORD(PipelineLanguageVersionList)
#define VESK_FIELDS_ProjectPipelineList(F) F(List<ProjectPipeline>, Items, required)
VESK_RECORD(ProjectPipelineList)
#define VESK_FIELDS_InputParameterList(F) F(List<InputParameter>, Items, required)
VESK_RECORD(InputParameterList)

}  // namespace veskv2::sdk
