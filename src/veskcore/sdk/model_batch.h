/*
 * Describes bulk copies and moves of project data and the jobs that carry them out. A Create
 * record is the request: a list of items, each holding one data id, plus an optional destination
 * folder. The matching batch record, without the Create prefix, has an id and a Job in place of
 * the items. Copies also carry the shared COPY_OPTIONS fields in both request and batch, so an
 * option added there reaches both.
 */
#pragma once
// Copy, move and job records.
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"
#include "sdk/model_project.h"
#include "sdk/model_user.h"

namespace veskv2::sdk {

// TimeCreated is required but TimeStarted and TimeFinished may be missing or null, so check each
// before computing a duration. Project and Bundle may be absent too, which leaves SubjectType and
// SubjectId as the required description of what the job acts on.
#define VESK_FIELDS_Job(F)                                       \
  F(std::string, Id, required)                                   \
  F(std::string, Status, required)                               \
  F(std::string, AdditionalStatusInformation, optional_nullable) \
  F(std::string, SubjectType, required)                          \
  F(std::string, SubjectId, required)                            \
  F(Time, TimeCreated, required)                                 \
  F(Time, TimeStarted, optional_nullable)                        \
  F(Time, TimeFinished, optional_nullable)                       \
  F(User, Owner, required)                                       \
  F(Project, Project, optional)                                  \
  F(Bundle, Bundle, optional_nullable)
VESK_RECORD(Job)
using NullableJob = Nullable<Job>;
// Takes the optional by value and moves it on, so a temporary Job with its nested records is not
// copied.
inline NullableJob NewNullableJob(std::optional<Job> v) { return NewNullable(std::move(v)); }

// Copy and move items have the same single field but are distinct types, so a list built for a
// copy cannot be passed to the move builder by mistake.
#define VESK_FIELDS_CreateProjectDataCopyBatchItem(F) F(std::string, DataId, required)
VESK_RECORD(CreateProjectDataCopyBatchItem)
#define VESK_FIELDS_CreateProjectDataMoveBatchItem(F) F(std::string, DataId, required)
VESK_RECORD(CreateProjectDataMoveBatchItem)

// The copy switches and the action on an existing item, as a copy batch carries them.
#define VESK_FIELDS_COPY_OPTIONS(F)     \
  F(bool, CopyUserTags, required)       \
  F(bool, CopyTechnicalTags, required)  \
  F(bool, CopyInstrumentInfo, required) \
  F(std::string, ActionOnExist, required)

#define VESK_FIELDS_CreateProjectDataCopyBatch(F)          \
  F(List<CreateProjectDataCopyBatchItem>, Items, required) \
  F(std::string, DestinationFolderId, optional)            \
  VESK_FIELDS_COPY_OPTIONS(F)
VESK_RECORD(CreateProjectDataCopyBatch)

#define VESK_FIELDS_CreateProjectDataMoveBatch(F)          \
  F(List<CreateProjectDataMoveBatchItem>, Items, required) \
  F(std::string, DestinationFolderId, optional)
VESK_RECORD(CreateProjectDataMoveBatch)

#define VESK_FIELDS_ProjectDataCopyBatch(F)     \
  F(std::string, Id, required)                  \
  F(Job, Job, required_nullable)                \
  F(std::string, DestinationFolderId, optional) \
  VESK_FIELDS_COPY_OPTIONS(F)
VESK_RECORD(ProjectDataCopyBatch)

#define VESK_FIELDS_ProjectDataMoveBatch(F) \
  F(std::string, Id, required)              \
  F(Job, Job, required_nullable)            \
  F(std::string, DestinationFolderId, optional)
VESK_RECORD(ProjectDataMoveBatch)

CreateProjectDataCopyBatchItem NewCreateProjectDataCopyBatchItem(std::string dataId);
CreateProjectDataMoveBatchItem NewCreateProjectDataMoveBatchItem(std::string dataId);
// The three switches are adjacent bools, so swapping two still compiles. Passing true, false, true
// sets CopyUserTags and CopyInstrumentInfo and turns CopyTechnicalTags off.
CreateProjectDataCopyBatch NewCreateProjectDataCopyBatch(List<CreateProjectDataCopyBatchItem> items, bool copyUserTags,
                                                         bool copyTechnicalTags, bool copyInstrumentInfo,
                                                         std::string actionOnExist);
CreateProjectDataMoveBatch NewCreateProjectDataMoveBatch(List<CreateProjectDataMoveBatchItem> items);

}  // namespace veskv2::sdk
