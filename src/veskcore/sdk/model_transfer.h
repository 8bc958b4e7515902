/*
 * Describes the records for moving data as field lists, which the record macros turn into classes
 * with setters such as SetName. Small records nest into larger ones: a creation request can carry
 * CreateTemporaryCredentials, and the matching result pairs a Data record and its project id with
 * TempCredentials or an upload session. A nested record therefore has to stand above the record
 * that uses it. The four credential records also get a Nullable alias and a helper to build it.
 */
#pragma once
// Upload, download and credential records.
#include "sdk/model_core.h"
#include "sdk/model_data.h"

namespace veskv2::sdk {

// Each row gives a field's type, its name and its presence rule. A list ends at the first row
// without a trailing backslash, so a row appended at the bottom needs a backslash added to the row
// before it. The source file names just the record, so new fields need no entry there.
#define VESK_FIELDS_CreateTemporaryCredentials(F)      \
  F(std::string, CredentialsFormat, optional_nullable) \
  F(bool, ReadOnlyCredentials, optional_nullable)
// The field list has to be defined before this line, because the preprocessor expands macros where
// they are used.
VESK_RECORD(CreateTemporaryCredentials)
using NullableCreateTemporaryCredentials = Nullable<CreateTemporaryCredentials>;
// The optional parameter accepts either a record or std::nullopt, since both convert to it
// implicitly.
inline NullableCreateTemporaryCredentials NewNullableCreateTemporaryCredentials(
    std::optional<CreateTemporaryCredentials> v) {
  return NewNullable(std::move(v));
}

// The six fields that locate and unlock the bucket are required, while the two encryption fields
// may be missing or null, so test for them before use.
#define VESK_FIELDS_AwsTempCredentials(F)                          \
  F(std::string, AccessKey, required)                              \
  F(std::string, SecretKey, required)                              \
  F(std::string, SessionToken, required)                           \
  F(std::string, Region, required)                                 \
  F(std::string, Bucket, required)                                 \
  F(std::string, ObjectPrefix, required)                           \
  F(std::string, ServerSideEncryptionAlgorithm, optional_nullable) \
  F(std::string, ServerSideEncryptionKey, optional_nullable)
VESK_RECORD(AwsTempCredentials)
using NullableAwsTempCredentials = Nullable<AwsTempCredentials>;
inline NullableAwsTempCredentials NewNullableAwsTempCredentials(std::optional<AwsTempCredentials> v) {
  return NewNullable(std::move(v));
}

// ExpirationTime is plain text here, unlike the Time fields of FolderUploadSession, so comparing
// it with a clock means parsing it first. Config is a map of strings, which lets its keys vary
// without a change to this list.
#define VESK_FIELDS_RcloneTempCredentials(F) \
  F(Map<std::string>, Config, required)      \
  F(std::string, FilePathPrefix, required)   \
  F(std::string, StorageType, required)      \
  F(std::string, ExpirationTime, required)   \
  F(std::string, UploadSessionId, optional_nullable)
VESK_RECORD(RcloneTempCredentials)
using NullableRcloneTempCredentials = Nullable<RcloneTempCredentials>;
inline NullableRcloneTempCredentials NewNullableRcloneTempCredentials(std::optional<RcloneTempCredentials> v) {
  return NewNullable(std::move(v));
}

// Both members may be missing or null, and nothing in this list demands that exactly one is
// present. Code that reads the record has to check which kind it received. Each field carries the
// same name as its type.
#define VESK_FIELDS_TempCredentials(F)                         \
  F(AwsTempCredentials, AwsTempCredentials, optional_nullable) \
  F(RcloneTempCredentials, RcloneTempCredentials, optional_nullable)
VESK_RECORD(TempCredentials)
using NullableTempCredentials = Nullable<TempCredentials>;
inline NullableTempCredentials NewNullableTempCredentials(std::optional<TempCredentials> v) {
  return NewNullable(std::move(v));
}

// Name alone is required. FolderId and FolderPath are independent optional fields, and the list
// itself does not stop a caller from setting both.
#define VESK_FIELDS_CreateFileAndTemporaryCredentials(F) \
  F(std::string, Name, required)                         \
  F(std::string, FolderId, optional_nullable)            \
  F(std::string, FolderPath, optional_nullable)          \
  F(std::string, FormatCode, optional_nullable)          \
  F(CreateTemporaryCredentials, TemporaryCredentials, optional_nullable)
VESK_RECORD(CreateFileAndTemporaryCredentials)

#define VESK_FIELDS_ProjectDataAndTemporaryCredentials(F) \
  F(Data, Data, required)                                 \
  F(std::string, ProjectId, required)                     \
  F(TempCredentials, TempCredentials, required_nullable)
VESK_RECORD(ProjectDataAndTemporaryCredentials)

#define VESK_FIELDS_CreateFolderAndTemporaryCredentials(F) \
  F(std::string, Name, required)                           \
  F(std::string, FolderId, optional_nullable)              \
  F(std::string, FolderPath, optional_nullable)            \
  F(bool, NonIndexed, optional_nullable)                   \
  F(CreateTemporaryCredentials, TemporaryCredentials, optional_nullable)
VESK_RECORD(CreateFolderAndTemporaryCredentials)

#define VESK_FIELDS_FolderUploadSession(F)  \
  F(std::string, Id, required)              \
  F(Time, TimeCreated, required)            \
  F(std::string, Status, required)          \
  F(Time, TimeSessionExpires, required)     \
  F(Time, TimeCompleted, optional_nullable) \
  F(Time, TimeClosed, optional_nullable)    \
  F(TempCredentials, TempCredentials, optional_nullable)
VESK_RECORD(FolderUploadSession)

#define VESK_FIELDS_ProjectFolderAndUploadSession(F) \
  F(Data, Data, required)                            \
  F(std::string, ProjectId, required)                \
  F(FolderUploadSession, UploadSession, required)
VESK_RECORD(ProjectFolderAndUploadSession)

#define VESK_FIELDS_CompleteFolderUploadSession(F) F(int32_t, NumberOfExpectedUploadedFiles, required)
VESK_RECORD(CompleteFolderUploadSession)

#define VESK_FIELDS_Download(F) F(std::string, Url, required)
VESK_RECORD(Download)

#define VESK_FIELDS_DataIdOrPathList(F)   \
  F(List<std::string>, DataIds, optional) \
  F(List<std::string>, DataPaths, optional)
VESK_RECORD(DataIdOrPathList)

#define VESK_FIELDS_DataUrlWithPath(F) \
  F(std::string, DataId, required)     \
  F(std::string, DataUrn, required)    \
  F(std::string, DataPath, required)   \
  F(std::string, Url, required)
VESK_RECORD(DataUrlWithPath)

#define VESK_FIELDS_DataUrlWithPathList(F) F(List<DataUrlWithPath>, Items, required)
VESK_RECORD(DataUrlWithPathList)

CreateFileAndTemporaryCredentials NewCreateFileAndTemporaryCredentials(std::string name);
// NonIndexed is set to false.
CreateFolderAndTemporaryCredentials NewCreateFolderAndTemporaryCredentials(std::string name);
// Both lists unset.
inline DataIdOrPathList NewDataIdOrPathListWithDefaults() { return DataIdOrPathList(); }

}  // namespace veskv2::sdk
