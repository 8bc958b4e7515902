#pragma once
// A store behind the fake REST service for the resource commands: the data
// items of projects (files and folders, with listing filters, paging, item
// actions, credentials, download URLs and folder upload sessions), samples,
// analyses, pipelines, and copy and move batches with their jobs. It adds its
// routes to a FakeRest on construction; routes added to the FakeRest later
// shadow them, and Script still works. The catalogue lists and project
// creation are FakeCatalogue's, the projects and tokens FakeRest's own: each
// route has one owner, whatever the order in which they are made.
//
// Records are kept as JSON texts in the service's own shapes (a data item is
// a Data object, stored per project as a ProjectData).
//
// Listings page by cursor ("pageToken") or offset ("pageOffset") as
// PagedReply says. The sample search keeps the samples that hold every tag
// of its "userTags" and "techTags", and leaves out those whose status is
// "DELETED" unless "includeDeleted" is true. Data filters: "filePath" matches a path prefix unless
// "filePathMatchMode" says otherwise; "filename" is exact unless
// "filenameMatchMode" says otherwise (EXACT, FULL_CASE_INSENSITIVE,
// STARTS_WITH_CASE_INSENSITIVE); "parentFolderPath", "parentFolderId",
// "status", "type" and "id" select by equality. A folder's children listing
// holds every item below it, at any depth, sub-folders included.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_rest.h"

namespace testsupport {

class FakeStore {
 public:
  explicit FakeStore(FakeRest& rest);
  ~FakeStore();
  FakeStore(const FakeStore&) = delete;
  FakeStore& operator=(const FakeStore&) = delete;

  // Data items. A folder's path ends with "/"; missing parent folders are
  // not created. Each returns the new item's id.
  std::string AddFile(const std::string& projectId, const std::string& path, int64_t sizeInBytes = 0,
                      const std::string& status = "AVAILABLE");
  std::string AddFolder(const std::string& projectId, const std::string& path);
  // A Data object as JSON text (its "id" is kept when given, else one is made).
  std::string AddDataJson(const std::string& projectId, const std::string& dataJson);
  // The stored Data object, or nothing when the project does not hold the id.
  std::optional<std::string> DataJson(const std::string& projectId, const std::string& dataId) const;
  // Ids of the project's items in the order added.
  std::vector<std::string> DataIds(const std::string& projectId) const;
  // Changes a stored Data object by a JSON merge patch (RFC 7386), as an
  // out-of-band change on the platform would; false when there is no such item.
  bool PatchData(const std::string& projectId, const std::string& dataId, const std::string& patchJson);

  // The size of the object stored behind a file item (by project id and
  // path), or nothing while there is none. With it set, a file item still
  // PARTIAL becomes AVAILABLE with that size and a new modification time
  // once its object is seen (when items are read: listed or fetched), as the
  // service records an upload some time after it; so does each later store
  // of the object of an item whose credentials were handed out (a file
  // written by several commands in turn), once it changed the object's size.
  // The lookups run outside the store's lock.
  using ObjectSizes = std::function<std::optional<uint64_t>(const std::string& projectId, const std::string& path)>;
  void SetObjectSizes(ObjectSizes sizes);
  // The object of a file item was stored with size bytes: the item becomes
  // AVAILABLE with that size and a new modification time, as the service
  // records an upload.
  void RecordStored(const std::string& projectId, const std::string& dataId, uint64_t size);
  // How long after its object is first seen with a size that size is
  // recorded (default 0: at once); milliseconds::max() records none (every
  // item stays PARTIAL, or at its size) until the delay is set again.
  void SetSizeRecordDelay(std::chrono::milliseconds delay);

  // The TempCredentials object handed out for uploads and credentials requests.
  void SetTempCredentials(std::string tempCredentialsJson);
  // Download URLs are FakeRest::DownloadUrl of the data id under base
  // (default: the FakeRest's own "/download", which serves the content).
  void SetDownloadUrlBase(std::string base);
  // How long a download URL stays valid (default one hour; negative: expired at once).
  void SetDownloadUrlTtl(std::chrono::seconds ttl);
  // Makes the download URL of a file from its project id and path instead.
  void SetDownloadUrlMaker(std::function<std::string(const std::string& projectId, const std::string& path)> maker);
  // The bytes behind a file's download URL; sets its size. The FakeRest's
  // GET /download/{name} (no credentials) serves them, with ranges.
  void SetContent(const std::string& projectId, const std::string& dataId, std::string bytes);
  // Status of a folder upload session after its completion (default "COMPLETED").
  void SetCompletedSessionStatus(std::string status);
  // Statuses of a session's first, second, ... completion, the last one repeated.
  void SetCompletedSessionStatuses(std::vector<std::string> statuses);
  // Called after each completion of a folder upload session, outside the
  // store's lock (it may add items), with the project id and the folder's path.
  void SetSessionCompleteHook(std::function<void(const std::string& projectId, const std::string& folderPath)> hook);
  // When each completion request was answered, in order (scripted replies not included).
  std::vector<std::chrono::steady_clock::time_point> CompletionTimes() const;
  // Credentials handed out for an item then carry their own objectPrefix: the set one followed by the project id
  // and the item's path without its leading "/" ("prefix/prj-1/in/a.txt", a folder's ending in "/").
  void SetItemObjectPrefixes(bool on);

  // Samples; returns the sample id.
  std::string AddSample(const std::string& projectId, const std::string& name);
  // A Sample object as JSON text (its "id" kept when given), stored as a ProjectSample.
  std::string AddSampleJson(const std::string& projectId, const std::string& sampleJson);
  std::optional<std::string> SampleJson(const std::string& projectId, const std::string& sampleId) const;
  // Ids of the data linked to a sample, in link order.
  std::vector<std::string> SampleData(const std::string& projectId, const std::string& sampleId) const;
  // Links a data item to a sample (neither is checked).
  void LinkSampleData(const std::string& projectId, const std::string& sampleId, const std::string& dataId);

  // Analyses (an AnalysisV4 object; its "id" kept when given) with the
  // replies of their inputs, outputs and raw output.
  std::string AddAnalysisJson(const std::string& projectId, const std::string& analysisJson,
                              const std::string& inputsJson = R"({"items":[]})",
                              const std::string& outputsJson = R"({"items":[]})", const std::string& rawOutput = "");
  std::optional<std::string> AnalysisJson(const std::string& projectId, const std::string& analysisId) const;

  // Pipelines of the catalogue (a PipelineV3 object; its "id" kept when
  // given) with the reply of their input parameters, and project links.
  std::string AddPipelineJson(const std::string& pipelineJson,
                              const std::string& inputParametersJson = R"({"items":[]})");
  void LinkPipeline(const std::string& projectId, const std::string& pipelineId);
  std::vector<std::string> ProjectPipelines(const std::string& projectId) const;

  // POST /api/projects/{projectId}/pipelines:createCwlPipeline (and
  // createCwlJsonPipeline, createNextflowPipeline, createNextflowJsonPipeline)
  // reads the multipart form strictly (RFC 7578) and answers 201 with a new
  // pipeline of the form's code and description, linked to the project; a
  // form that does not parse is answered 400 with what is wrong.
  struct FormPart {
    std::string name;
    std::optional<std::string> fileName;  // file parts only, unescaped
    std::string contentType;              // empty when the part has none
    std::string content;
  };
  // The parts of every form received, in the order of the requests.
  std::vector<std::vector<FormPart>> PipelineForms() const;

  // Copy and move batches: the job's status in the creation reply and at
  // each later read, the last one repeated (default: "SUCCEEDED" at once).
  // Items are copied or moved when the batch is created.
  void SetBatchJobStatuses(std::vector<std::string> statuses);
  // A job readable by GET /api/jobs/{jobId} (a Job object with its "id"),
  // besides the jobs of the batches.
  void AddJobJson(const std::string& jobJson);

  struct State;

 private:
  // The routes of each resource, each in the resource's own source file.
  void addDataRoutes(FakeRest& rest);
  void addSampleRoutes(FakeRest& rest);
  void addAnalysisRoutes(FakeRest& rest);
  void addPipelineRoutes(FakeRest& rest);
  void addBatchRoutes(FakeRest& rest);
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
