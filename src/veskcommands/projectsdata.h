#pragma once
// The shared layer of the projectdata commands: naming a data item by
// platform path or data id, one helper per project-data service call (a
// failure's text begins with a prefix naming the step, then ": " and
// HandleApiErr's text), the folder test of uploads, and the wait for copy and
// move batches. Everything runs on the calling thread with the process's API
// client and prints nothing unless said so. Records are returned as copies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/model_batch.h"
#include "sdk/model_data.h"
#include "sdk/model_transfer.h"
#include "support/cli/cli.h"
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::cmd::vesk {

// ---- naming an item

// The text of the error that ends a command whose path names several items.
inline constexpr std::string_view recurringPathHint =
    "Recurring project data path found. Please rerun the command with data id instead.";

// True when err reports a path shared by several items: their table was
// printed, nothing was done, and err's text is recurringPathHint.
bool isRecurringPath(const support::Error& err);

// Refuses a platform path given by the user that holds a "." or ".."
// element or an empty one ("//"): the service would look it up cleaned but
// store it as typed, so the item could not be named by its path again. The
// error names the path. Paths in the service's replies are not checked.
support::Err checkPlatformPath(std::string_view path);

// Refuses the name of a new item that is not one path element: empty, "."
// or "..", or holding a "/". The error names the name.
support::Err checkItemName(std::string_view name);

// A text beginning with "/" names the item with exactly that path in
// projectId (fetchProjectDataIdByPath); any other text is the data id itself.
// An empty text is refused, and so is a path that checkPlatformPath refuses,
// before any request (also by the other helpers that take a path).
support::Result<std::string> getDataIdByIdOrPath(const std::string& idOrPath, const std::string& projectId);

// The item of ProjectId read by id; when that read answers 404, or the text
// is a path, the item of fetchProjectDataIdByPath instead. Any other failed
// read is returned as fetchProjectDataById's error. An empty text is refused.
support::Result<sdk::Data> getProjectDataFromPathOrId(const std::string& dataIdOrPath);

// The one item of projectId whose stored path equals path byte for byte, from
// one list request. Errors: "Error in get data for path <path>: ...", "No data
// found for path <path>. Path is case sensitive.", and, after the table of the
// candidates (printDuplicateItems), recurringPathHint.
support::Result<sdk::Data> fetchProjectDataIdByPath(const std::string& projectId, const std::string& path,
                                                    const std::string& status);

// Prints the candidates of a shared path as a table (data id, path, owning
// project id and name), whatever the output format.
void printDuplicateItems(const std::vector<sdk::ProjectData>& items);

// The filter flags of the data listings (projectdata list, projectsamples listdata).
void dataFilterFlags(support::cli::FlagSet& f, std::string& dataType, std::vector<std::string>& statuses,
                     std::vector<std::string>& fileNames, std::string& matchMode, bool& parentFolder);

struct ProjectDataReply {
  sdk::ProjectData projectData;                             // empty on failure
  std::shared_ptr<const support::http::Response> response;  // kept on failure too; absent when no reply came
  support::Err err;                                         // "Error in get data for an id : ..."
};
// One item of projectId by its data id.
ProjectDataReply fetchProjectDataById(const std::string& projectId, const std::string& dataId);

// The item named by a data id, or by a path (fetchProjectDataIdByPath), read
// by id in ProjectId: what get and update show and change. A read answering
// 404 fails with "No data found for project id <project> and data id <text>".
support::Result<sdk::ProjectData> readProjectData(const std::string& idOrPath);

// ---- service helpers (folderPath is left out when empty or "/", the other
// optional texts when empty)

// A new file or folder. Error: "Error in Create project data service : ...".
support::Result<sdk::Data> createProjectsData(const std::string& projectId, const std::string& name,
                                              const std::string& dataType, const std::string& folderId,
                                              const std::string& folderPath, const std::string& formatCode);

struct DataWithCredentials {
  sdk::Data data;
  sdk::TempCredentials credentials;  // empty when the reply holds none
};
// A new file with the credentials to upload it. Error: "Error in Create file project data service : ...".
support::Result<DataWithCredentials> createFileTemporaryCredentials(const std::string& projectId,
                                                                    const std::string& name,
                                                                    const std::string& folderId,
                                                                    const std::string& folderPath,
                                                                    const std::string& formatCode);

// Credentials for an item. Error: "Error in get temporary credentials service : ...".
support::Result<sdk::TempCredentials> getTemporaryCredentials(const std::string& projectId, const std::string& dataId);

struct DataWithSession {
  sdk::Data data;
  sdk::FolderUploadSession session;
};
// A new folder with an upload session (not indexed: false). Error: "Error in Create folder project data service : ...".
support::Result<DataWithSession> createFolderUploadSession(const std::string& projectId, const std::string& name,
                                                           const std::string& folderId, const std::string& folderPath);

// A new upload session on an existing folder. Error: "Error in create folder upload session data service : ...".
support::Result<sdk::FolderUploadSession> folderUploadSessions(const std::string& projectId, const std::string& dataId);

// Completes an upload session expecting numFilesToUpload files (refused
// outside 0..2^31-1). Error: "Error in create folder upload session data service : ...".
support::Result<sdk::FolderUploadSession> folderUploadSessionsComplete(const std::string& projectId,
                                                                       const std::string& dataId,
                                                                       const std::string& folderUploadSessionId,
                                                                       int64_t numFilesToUpload);

// One page of 1000 children of a folder; the token is sent also when empty.
// Error: "Error in get children for data id : <id> of project id <project>: ...".
support::Result<sdk::ProjectDataPagedList> getChildren(const std::string& projectId, const std::string& dataId,
                                                       const std::string& nextPageToken);

// A download URL, for the download command. Error: "Error in get download url for data id : <id> of project id
// <project>: ...".
support::Result<sdk::Download> getDownloadUrl(const std::string& projectId, const std::string& dataId);
// A download URL, for the downloadurl command. Error: "Error during get download url for data id : <id> of project id
// <project>: ...".
support::Result<sdk::Download> getDownloadUrlProjectData(const std::string& projectId, const std::string& dataId);

// The URLs of all ids, asked for in blocks of 1000; none on the first failed
// block. Error: "Error in get download urls for data ids of project id <project>: ...".
support::Result<std::vector<sdk::DataUrlWithPath>> getDownloadUrls(const std::string& projectId,
                                                                   const std::vector<std::string>& dataIds);

// Errors: "Error during archive|unarchive|delete for data id : <id> of project id <project>: ...".
support::Err archiveProjectData(const std::string& projectId, const std::string& dataId);
support::Err unarchiveProjectData(const std::string& projectId, const std::string& dataId);
support::Err deleteProjectData(const std::string& projectId, const std::string& dataId);

// Links the item named by idOrPath (a path is looked up in projectId) to
// ProjectId, or unlinks it. A path with an empty projectId is refused before
// any request. A failed call is HandleApiErr's text alone.
support::Err linkOrUnlinkProjectData(const std::string& idOrPath, bool link, const std::string& projectId);

// A copy batch of one item into ProjectId: the source named in projectId
// (a path with an empty projectId is refused before any request), the
// destination folder (when not empty) in ProjectId. A failed call is
// HandleApiErr's text alone.
support::Result<sdk::ProjectDataCopyBatch> copyProjectData(const std::string& idOrPath, const std::string& projectId,
                                                           const std::string& destinationFolder, bool copyUserTags,
                                                           bool copyTechnicalTags, bool copyInstrumentInfo,
                                                           const std::string& actionOnExist);
support::Result<sdk::ProjectDataCopyBatch> getProjectDataCopyBatch(const std::string& batchId);

// A move batch, named as copyProjectData names its source and destination.
support::Result<sdk::ProjectDataMoveBatch> moveProjectData(const std::string& idOrPath, const std::string& projectId,
                                                           const std::string& destinationFolder);
support::Result<sdk::ProjectDataMoveBatch> getProjectDataMoveBatch(const std::string& batchId);

// Whether ProjectId holds a folder under folderPath (sent as filePath unless
// empty or "/"), from one request; the error is HandleApiErr's text.
support::Result<bool> folderExists(const std::string& folderPath);

// ---- waiting for a copy or move batch

// Waits between polls (whole seconds); an empty one sleeps for real.
using PollSleeper = std::function<void(std::chrono::seconds)>;

inline constexpr int64_t minPollingInterval = 30;
// Polls of a batch whose job stays unknown before the wait gives up.
inline constexpr int maxPollsWithoutJob = 20;

struct BatchPolling {
  bool background = false;                // print the creation reply and return
  int64_t interval = minPollingInterval;  // seconds; raised to minPollingInterval
  std::string_view progress;              // the line before each wait: "Copying", "Moving"
  PollSleeper sleep;
};

// Adds --polling-interval and --background to a copy or move command, bound to polling.
void batchPollingFlags(support::cli::Command& cmd, BatchPolling& polling);

// Follows a batch from its creation reply: unless in background, prints the
// "job.id" line and polls with read until the job's status is final, then
// prints the batch in the output format. Errors: a failed poll (nothing more
// printed), a job still unknown after maxPollsWithoutJob polls, and, after
// the batch, a job that ended other than "SUCCEEDED" (naming the job and its
// status). Instantiated for ProjectDataCopyBatch and ProjectDataMoveBatch.
template <class Batch>
support::Err followBatch(Batch batch, const BatchPolling& polling,
                         const std::function<support::Result<Batch>(const std::string& batchId)>& read);

}  // namespace veskv2::cmd::vesk
