/*
 * Field tables expand here into record classes; accessors, storage and descriptors come from the
 * same table, so a field added to it reaches the JSON and YAML forms too. The records build up
 * from tags through details to a single item, then to a project's item and the paged lists. A
 * record must be declared before a table that uses it, because choosing its boxed storage needs
 * the complete type.
 */
#pragma once
// Project data records: files and folders, their details and tags, listings and creation.
#include "sdk/model_analysis.h"
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"
#include "sdk/model_dataformat.h"
#include "sdk/model_families.h"
#include "sdk/model_sample.h"

namespace veskv2::sdk {

// An absent list is left out of the JSON, while a present but empty one is written as [].
// SetUserTags({}) passes an absent list; List<std::string>::Empty() passes an empty one.
#define VESK_FIELDS_DataTag(F)                       \
  F(List<std::string>, TechnicalTags, optional_list) \
  F(List<std::string>, UserTags, optional_list)      \
  F(List<std::string>, ConnectorTags, optional_list) \
  F(List<std::string>, RunInTags, optional_list)     \
  F(List<std::string>, RunOutTags, optional_list)    \
  F(List<std::string>, ReferenceTags, optional_list)
VESK_RECORD(DataTag)

#define VESK_FIELDS_DataDetails(F)                     \
  F(Time, TimeCreated, required)                       \
  F(Time, TimeModified, required)                      \
  F(std::string, CreatorId, optional_nullable)         \
  F(std::string, TenantId, required)                   \
  F(std::string, TenantName, optional_nullable)        \
  F(std::string, OwningProjectId, required)            \
  F(std::string, OwningProjectName, optional_nullable) \
  F(std::string, Name, required)                       \
  F(std::string, Path, optional_nullable)              \
  F(int64_t, FileSizeInBytes, optional_nullable)       \
  F(std::string, Status, required)                     \
  F(DataTag, Tags, required)                           \
  F(DataFormat, Format, optional_nullable)             \
  F(std::string, DataType, required)                   \
  F(std::string, ObjectETag, optional_nullable)        \
  F(Time, StoredForTheFirstTimeAt, optional_nullable)  \
  F(Region, Region, optional)                          \
  F(ApplicationV4, Application, optional_nullable)     \
  F(Time, WillBeArchivedAt, optional_nullable)         \
  F(Time, WillBeDeletedAt, optional_nullable)          \
  F(SequencingRun, SequencingRun, optional_nullable)
VESK_RECORD(DataDetails)
using NullableDataDetails = Nullable<DataDetails>;
// std::nullopt gives a wrapper that is set to null, not an unset one: IsSet() is true and Get()
// returns nullptr.
inline NullableDataDetails NewNullableDataDetails(std::optional<DataDetails> v) { return NewNullable(std::move(v)); }

// Required, so a fresh record writes nonIndexed as false rather than leaving it out.
#define VESK_FIELDS_FolderDetails(F) F(bool, NonIndexed, required)
VESK_RECORD(FolderDetails)
using NullableFolderDetails = Nullable<FolderDetails>;
inline NullableFolderDetails NewNullableFolderDetails(std::optional<FolderDetails> v) {
  return NewNullable(std::move(v));
}

// Details and FolderDetails each have three states. GetDetails() returns the same zero record for
// unset and null, so tell them apart with GetDetailsOk(): {nullptr, false} when unset, {nullptr,
// true} after SetDetailsNil().
#define VESK_FIELDS_Data(F)                  \
  F(std::string, Id, required)               \
  F(std::string, Urn, optional_nullable)     \
  F(DataDetails, Details, optional_nullable) \
  F(FolderDetails, FolderDetails, optional_nullable)
VESK_RECORD(Data)

#define VESK_FIELDS_ProjectData(F) \
  F(Data, Data, required)          \
  F(std::string, ProjectId, required)
VESK_RECORD(ProjectData)

#define VESK_FIELDS_ProjectDataPagedList(F) \
  F(List<ProjectData>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(ProjectDataPagedList)

#define VESK_FIELDS_DataPagedList(F) \
  F(List<Data>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(DataPagedList)

#define VESK_FIELDS_CreateData(F)               \
  F(std::string, Name, required)                \
  F(std::string, FolderId, optional_nullable)   \
  F(std::string, FolderPath, optional_nullable) \
  F(std::string, FormatCode, optional_nullable) \
  F(std::string, DataType, required)
VESK_RECORD(CreateData)

CreateData NewCreateData(std::string name, std::string dataType);

}  // namespace veskv2::sdk
