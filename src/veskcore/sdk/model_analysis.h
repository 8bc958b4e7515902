/*
 * Defines analyses and what they contain as field lists, each passing a type, a name and a
 * presence mode per field to the macro F. An analysis may hold a workflow session, which holds a
 * workflow, which holds its storage, and the records are declared in that order from the inside
 * out. The V3 and V4 shapes share their common fields through the WORKFLOW, SESSION_TAIL and
 * ANALYSIS_TAIL lists, with the differing types passed as macro arguments. An edit to a shared
 * list therefore changes both versions at once, while owner and tenant fields are spelled out per
 * version.
 */
#pragma once
// Analysis records: analyses, their workflow sessions and workflows, and application references.
#include "sdk/model_analysis_storage.h"
#include "sdk/model_core.h"
#include "sdk/model_families.h"
#include "sdk/model_pipeline.h"
#include "sdk/model_user.h"

namespace veskv2::sdk {

// DisplayName is the only field here that may be missing or null; the other three are required.
// This record is separate from ApplicationV4, so a field added to one does not appear in the
// other.
#define VESK_FIELDS_Application(F) \
  F(std::string, Id, required)     \
  F(std::string, Name, required)   \
  F(std::string, Type, required)   \
  F(std::string, DisplayName, optional_nullable)
VESK_RECORD(Application)
using NullableApplication = Nullable<Application>;
// The optional is taken by value and moved on, so a caller that passes a temporary avoids a copy
// and one that passes a named object keeps its own.
inline NullableApplication NewNullableApplication(std::optional<Application> v) { return NewNullable(std::move(v)); }

// Despite the suffix, this is the application type inside both AnalysisV3 and AnalysisV4, because
// the shared analysis tail names it directly instead of taking it as an argument. Changing its
// fields affects both versions.
#define VESK_FIELDS_ApplicationV4(F) \
  F(std::string, Id, required)       \
  F(std::string, Name, required)
VESK_RECORD(ApplicationV4)
using NullableApplicationV4 = Nullable<ApplicationV4>;
// Works as NewNullableApplication does, but for the shorter reference that analyses carry.
inline NullableApplicationV4 NewNullableApplicationV4(std::optional<ApplicationV4> v) {
  return NewNullable(std::move(v));
}

// All three lists are required here, whereas WorkflowSessionTag marks its two as optional_list and
// has no ReferenceTags. The two tag records are therefore not interchangeable, although both sit
// in a required field named Tags.
#define VESK_FIELDS_AnalysisTag(F)              \
  F(List<std::string>, TechnicalTags, required) \
  F(List<std::string>, UserTags, required)      \
  F(List<std::string>, ReferenceTags, required)
VESK_RECORD(AnalysisTag)

#define VESK_FIELDS_WorkflowSessionTag(F)            \
  F(List<std::string>, TechnicalTags, optional_list) \
  F(List<std::string>, UserTags, optional_list)
VESK_RECORD(WorkflowSessionTag)

// The fields of a workflow after its Id, in both shapes (the storage differs).
#define VESK_FIELDS_WORKFLOW(F, StorageT)                        \
  F(std::string, Id, required)                                   \
  F(std::string, Code, required)                                 \
  F(std::string, Urn, required)                                  \
  F(std::string, Description, required)                          \
  F(PipelineLanguageVersion, LanguageVersion, optional_nullable) \
  F(PipelineTag, WorkflowTags, optional)                         \
  F(StorageT, AnalysisStorage, required)

#define VESK_FIELDS_WorkflowV3(F) VESK_FIELDS_WORKFLOW(F, AnalysisStorageV3)
VESK_RECORD(WorkflowV3)
#define VESK_FIELDS_WorkflowV4(F) VESK_FIELDS_WORKFLOW(F, AnalysisStorageV4)
VESK_RECORD(WorkflowV4)

// What a workflow session holds after its owner and tenant.
#define VESK_FIELDS_SESSION_TAIL(F, WorkflowT) \
  F(std::string, UserReference, required)      \
  F(WorkflowT, Workflow, required)             \
  F(std::string, Status, required)             \
  F(Time, StartDate, optional_nullable)        \
  F(Time, EndDate, optional_nullable)          \
  F(std::string, Summary, optional_nullable)   \
  F(WorkflowSessionTag, Tags, required)

#define VESK_FIELDS_WorkflowSessionV3(F)        \
  F(std::string, Id, required)                  \
  F(Time, TimeCreated, required)                \
  F(std::string, OwnerId, required)             \
  F(std::string, TenantId, required)            \
  F(std::string, TenantName, optional_nullable) \
  VESK_FIELDS_SESSION_TAIL(F, WorkflowV3)
VESK_RECORD(WorkflowSessionV3)

#define VESK_FIELDS_WorkflowSessionV4(F) \
  F(std::string, Id, required)           \
  F(Time, TimeCreated, required)         \
  F(UserIdentifier, Owner, required)     \
  F(TenantIdentifier, Tenant, required)  \
  VESK_FIELDS_SESSION_TAIL(F, WorkflowV4)
VESK_RECORD(WorkflowSessionV4)

// What an analysis holds after its owner and tenant fields.
#define VESK_FIELDS_ANALYSIS_TAIL(F, PipelineT, SessionT, StorageT) \
  F(std::string, Reference, required)                               \
  F(std::string, UserReference, required)                           \
  F(PipelineT, Pipeline, required)                                  \
  F(SessionT, WorkflowSession, optional)                            \
  F(std::string, Status, required)                                  \
  F(Time, StartDate, optional_nullable)                             \
  F(Time, EndDate, optional_nullable)                               \
  F(std::string, Summary, optional_nullable)                        \
  F(StorageT, AnalysisStorage, optional)                            \
  F(std::string, AnalysisPriority, optional_nullable)               \
  F(AnalysisTag, Tags, required)                                    \
  F(ApplicationV4, Application, optional_nullable)

#define VESK_FIELDS_AnalysisV3(F) \
  VESK_FIELDS_AUDIT(F)            \
  VESK_FIELDS_ANALYSIS_TAIL(F, PipelineV3, WorkflowSessionV3, AnalysisStorageV3)
VESK_RECORD(AnalysisV3)

#define VESK_FIELDS_AnalysisV4(F)       \
  F(std::string, Id, required)          \
  F(Time, TimeCreated, required)        \
  F(Time, TimeModified, required)       \
  F(UserIdentifier, Owner, required)    \
  F(TenantIdentifier, Tenant, required) \
  VESK_FIELDS_ANALYSIS_TAIL(F, PipelineV4, WorkflowSessionV4, AnalysisStorageV4)
VESK_RECORD(AnalysisV4)

#define VESK_FIELDS_AnalysisPagedListV3(F) \
  F(List<AnalysisV3>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(AnalysisPagedListV3)

}  // namespace veskv2::sdk
