/*
 * Declares samples together with their tags, metadata fields and sequencing runs, plus the body
 * for creating one. A Sample nests these records, ProjectSample pairs a sample with a project id,
 * and the paged list holds such pairs. Tags come in two forms: the strict one is part of a sample
 * that is read, and the optional one is part of the creation body.
 */
#pragma once
// Sample records.
#include "sdk/model_analysis.h"
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"
#include "sdk/model_families.h"

namespace veskv2::sdk {

// Holds the same four lists as OptionalSampleTags, but marks each required; a new kind of tag
// belongs in both lists.
#define VESK_FIELDS_SampleTag(F)                \
  F(List<std::string>, TechnicalTags, required) \
  F(List<std::string>, UserTags, required)      \
  F(List<std::string>, ConnectorTags, required) \
  F(List<std::string>, RunInTags, required)
// Used for the required Tags field of Sample; CreateSample takes OptionalSampleTags instead.
VESK_RECORD(SampleTag)

#define VESK_FIELDS_OptionalSampleTags(F)            \
  F(List<std::string>, TechnicalTags, optional_list) \
  F(List<std::string>, UserTags, optional_list)      \
  F(List<std::string>, ConnectorTags, optional_list) \
  F(List<std::string>, RunInTags, optional_list)
VESK_RECORD(OptionalSampleTags)
using NullableOptionalSampleTags = Nullable<OptionalSampleTags>;
// Wraps the optional tags, the type that CreateSample accepts for its Tags field.
inline NullableOptionalSampleTags NewNullableOptionalSampleTags(std::optional<OptionalSampleTags> v) {
  return NewNullable(std::move(v));
}

// Makes the name known before the record is declared, because its own field list mentions
// List<MetadataField>.
class MetadataField;
// The record is recursive: a field may carry plain Values, or GroupValues whose elements are
// fields again and can nest further. Code that walks the metadata has to descend into GroupValues
// to reach the inner ones.
#define VESK_FIELDS_MetadataField(F)     \
  F(std::string, Id, required)           \
  F(int32_t, Index, optional)            \
  F(std::string, Name, optional)         \
  F(std::string, FieldType, optional)    \
  F(List<std::string>, Values, optional) \
  F(List<MetadataField>, GroupValues, optional)
VESK_RECORD(MetadataField)

#define VESK_FIELDS_SequencingRun(F)        \
  F(std::string, Id, required)              \
  F(std::string, InstrumentRunId, required) \
  F(std::string, Name, required)
VESK_RECORD(SequencingRun)
using NullableSequencingRun = Nullable<SequencingRun>;
// Wraps a single run; Sample itself holds its runs as a plain list.
inline NullableSequencingRun NewNullableSequencingRun(std::optional<SequencingRun> v) {
  return NewNullable(std::move(v));
}

// Application uses the V4 type here. Metadata is required, while SequencingRuns may be left out.
#define VESK_FIELDS_Sample(F)                      \
  VESK_FIELDS_AUDIT(F)                             \
  F(std::string, Name, required)                   \
  F(std::string, Description, optional_nullable)   \
  F(SampleTag, Tags, required)                     \
  F(Region, Region, required)                      \
  F(ApplicationV4, Application, optional_nullable) \
  F(std::string, Status, required)                 \
  F(bool, MetadataValid, required)                 \
  F(List<MetadataField>, Metadata, required)       \
  F(List<SequencingRun>, SequencingRuns, optional_list)
// Needs the tag, metadata and sequencing run records above it, since its field list names them.
VESK_RECORD(Sample)

#define VESK_FIELDS_ProjectSample(F) \
  F(Sample, Sample, required)        \
  F(std::string, ProjectId, required)
VESK_RECORD(ProjectSample)

#define VESK_FIELDS_ProjectSamplePagedList(F) \
  F(List<ProjectSample>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(ProjectSamplePagedList)

#define VESK_FIELDS_CreateSample(F)              \
  F(std::string, Name, required)                 \
  F(std::string, Description, optional_nullable) \
  F(OptionalSampleTags, Tags, optional_nullable)
VESK_RECORD(CreateSample)

// An OptionalSampleTags with all four lists absent.
inline OptionalSampleTags NewOptionalSampleTagsWithDefaults() { return OptionalSampleTags(); }

}  // namespace veskv2::sdk
