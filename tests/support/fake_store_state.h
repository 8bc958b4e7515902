#pragma once
// The state behind FakeStore and the helpers its files share; only the
// fake_store*.cpp files include it. Each resource has its own file with its
// members and routes (fake_store_data.cpp, fake_store_samples.cpp, ...); the
// state of every resource is here, under the one lock.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_rest.h"
#include "fake_store.h"

namespace testsupport::fakestore {

using json = nlohmann::ordered_json;
using Req = const FakeRequest&;
using Params = const PathParams&;

inline const std::string kApi = "/vesk/rest/api";
inline const std::string kProject = kApi + "/projects/{projectId}";

// Where a Data object keeps its path, name, status and type.
inline const json::json_pointer kPath("/details/path");
inline const json::json_pointer kName("/details/name");
inline const json::json_pointer kStatus("/details/status");
inline const json::json_pointer kType("/details/dataType");

// A path parameter as the client meant it (the route sees it still escaped).
std::string param(const PathParams& p, const std::string& name);
// A request body or stored text as an object (anything else reads as {}).
json parse(const std::string& text);
// The text under key, or fallback when j is no object or holds no text there.
std::string str(const json& j, const char* key, const std::string& fallback = "");
// The text at ptr, or "" when there is none.
std::string textAt(const json& j, const json::json_pointer& ptr);
FakeReply notFound(const std::string& what);
// The folder that holds path ("/a/b/" for "/a/b/c.txt" and for "/a/b/c/").
std::string parentOf(const std::string& path);
// The last name of path ("c" for "/a/b/c/").
std::string nameOf(const std::string& path);
// The sort key of a Data object for a listing's "sort".
std::string dataSortKey(const json& data, const std::string& key);

}  // namespace testsupport::fakestore

namespace testsupport {

struct FakeStore::State {
  using json = fakestore::json;

  explicit State(FakeRest& r) : rest(r) {}

  FakeRest& rest;  // its download route serves the content of the files
  mutable std::mutex mu;
  int next = 1;

  // Data items: per project its items in order (Data objects).
  std::map<std::string, std::vector<json>> data;
  std::map<std::string, json> sessions;  // session id -> FolderUploadSession
  json tempCredentials = {{"awsTempCredentials",
                           {{"accessKey", "AKFAKE"},
                            {"secretKey", "secret"},
                            {"sessionToken", "token"},
                            {"region", "us-east-1"},
                            {"bucket", "bucket"},
                            {"objectPrefix", "prefix/"}}}};
  std::string downloadBase;  // empty: the fake's own download route
  std::chrono::seconds downloadTtl{3600};
  std::function<std::string(const std::string&, const std::string&)> downloadUrlMaker;
  std::function<void(const std::string&, const std::string&)> sessionCompleteHook;
  // Statuses of a session's successive completions, the last one repeated.
  std::vector<std::string> completedStatuses = {"COMPLETED"};
  std::map<std::string, size_t> completions;  // session id -> completions so far
  std::vector<std::chrono::steady_clock::time_point> completionTimes;
  bool itemObjectPrefixes = false;
  FakeStore::ObjectSizes objectSizes;
  std::chrono::milliseconds sizeRecordDelay{0};
  // The object behind a file item as the store saw it: its size, since when
  // it has that size, and the size last recorded in the item from it.
  struct SeenObject {
    uint64_t size = 0;
    std::chrono::steady_clock::time_point since;
    std::optional<uint64_t> recorded;
  };
  std::map<std::string, SeenObject> objectSeen;  // data id -> its object
  // File items whose credentials were handed out: their objects may be stored again.
  std::set<std::string> writable;
  // Samples.
  std::map<std::string, std::vector<json>> samples;            // ProjectSample objects
  std::map<std::string, std::vector<std::string>> sampleData;  // "project/sample" -> data ids
  // Analyses.
  std::map<std::string, std::vector<json>> analyses;                // AnalysisV4 objects
  std::map<std::string, std::vector<std::string>> analysisReplies;  // "project/analysis" -> 3 texts
  // Pipelines.
  std::vector<json> pipelines;                            // PipelineV3 objects
  std::map<std::string, std::string> inputParameters;     // pipeline id -> reply
  std::map<std::string, std::vector<std::string>> links;  // project -> pipeline ids
  std::vector<std::vector<FormPart>> pipelineForms;       // creation forms, as received
  // Batches and their jobs.
  std::vector<std::string> batchStatuses = {"SUCCEEDED"};
  std::map<std::string, json> batches;       // batch id -> batch record
  std::map<std::string, size_t> batchReads;  // batch id -> reads so far
  std::map<std::string, json> jobs;          // job id -> Job

  std::string newId(const std::string& prefix) { return prefix + "." + std::to_string(next++); }
  // The item of the project with that id, or null.
  json* findData(const std::string& projectId, const std::string& dataId);
  // The record of a per-project collection whose text at id is wanted, or null.
  json* findIn(std::map<std::string, std::vector<json>>& m, const std::string& projectId, const json::json_pointer& id,
               const std::string& wanted);
};

namespace fakestore {

// The items that pass a data listing's filters: filePath (prefix, or by
// filePathMatchMode), filename (by filenameMatchMode, exact by default),
// parentFolderPath, parentFolderId, status, type and id; the path filters
// only when pathFilters is set.
std::vector<json> filterData(const std::vector<json>& items, const FakeRequest& req, bool pathFilters);

// A ProjectData object: the item and the project it is seen in.
json projectData(const json& data, const std::string& projectId);

// GET of one record of a per-project collection, by the text under idPointer.
using Collection = std::map<std::string, std::vector<json>> FakeStore::State::*;
Handler readOne(const std::shared_ptr<FakeStore::State>& st, Collection collection, json::json_pointer idPointer,
                std::string idParam, std::string what);

}  // namespace fakestore
}  // namespace testsupport
