#include "fake_store.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace testsupport {
namespace {

using json = nlohmann::ordered_json;

const std::string kApi = "/vesk/rest/api";
const std::string kProject = kApi + "/projects/{projectId}";

std::string param(const PathParams& p, const std::string& name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : PathUnescape(it->second);
}

// A request body or stored text as an object (anything else reads as {}).
json parse(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

// The text under key, or fallback when j is no object or holds no text there.
std::string str(const json& j, const char* key, const std::string& fallback = "") {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// A text compared by one of the service's match modes; an absent mode is exact.
bool matches(const std::string& value, const std::string& wanted, const std::string& mode) {
  if (mode == "FULL_CASE_INSENSITIVE") return lower(value) == lower(wanted);
  if (mode == "STARTS_WITH_CASE_INSENSITIVE") return lower(value).rfind(lower(wanted), 0) == 0;
  if (mode == "STARTS_WITH") return value.rfind(wanted, 0) == 0;
  if (mode == "CONTAINS") return value.find(wanted) != std::string::npos;
  return value == wanted;
}

bool anyMatches(const std::string& value, const std::vector<std::string>& wanted, const std::string& mode) {
  return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return matches(value, w, mode); });
}

std::string textAt(const json& j, const json::json_pointer& ptr) {
  return j.contains(ptr) && j.at(ptr).is_string() ? j.at(ptr).get<std::string>() : std::string();
}

FakeReply notFound(const std::string& what) {
  return FakeReply::Problem(404, "Not Found", what + " not found", "ref-404");
}

// The folder that holds path ("/a/b/" for "/a/b/c.txt" and for "/a/b/c/").
std::string parentOf(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "/" : p.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

const json::json_pointer kPath("/details/path");
const json::json_pointer kName("/details/name");
const json::json_pointer kStatus("/details/status");
const json::json_pointer kType("/details/dataType");

std::string dataSortKey(const json& data, const std::string& key) {
  if (key == "path") return textAt(data, kPath);
  if (key == "name") return textAt(data, kName);
  if (key == "status") return textAt(data, kStatus);
  return textAt(data, json::json_pointer("/details/" + key));
}

}  // namespace

struct FakeStore::State {
  mutable std::mutex mu;
  int next = 1;
  // Per project: its items in order (Data objects).
  std::map<std::string, std::vector<json>> data;
  std::map<std::string, std::vector<json>> samples;                 // ProjectSample objects
  std::map<std::string, std::vector<std::string>> sampleData;       // "project/sample" -> data ids
  std::map<std::string, std::vector<json>> analyses;                // AnalysisV4 objects
  std::map<std::string, std::vector<std::string>> analysisReplies;  // "project/analysis" -> 3 texts
  std::vector<json> pipelines;                                      // PipelineV3 objects
  std::map<std::string, std::string> inputParameters;               // pipeline id -> reply
  std::map<std::string, std::vector<std::string>> links;            // project -> pipeline ids
  std::map<std::string, json> sessions;                             // session id -> FolderUploadSession
  json tempCredentials = {{"awsTempCredentials",
                           {{"accessKey", "AKFAKE"},
                            {"secretKey", "secret"},
                            {"sessionToken", "token"},
                            {"region", "us-east-1"},
                            {"bucket", "bucket"},
                            {"objectPrefix", "prefix/"}}}};
  std::vector<std::string> batchStatuses = {"SUCCEEDED"};
  std::map<std::string, json> batches;       // batch id -> batch record
  std::map<std::string, size_t> batchReads;  // batch id -> reads so far
  std::map<std::string, json> jobs;          // job id -> Job
  std::map<std::string, json> catalogue;     // kind -> items
  std::string downloadBase;
  std::chrono::seconds downloadTtl{3600};
  std::map<std::string, std::string> content;  // data id -> bytes
  std::string completedStatus = "COMPLETED";

  std::string downloadUrl(const std::string& dataId) const {
    auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                       (std::chrono::system_clock::now() + downloadTtl).time_since_epoch())
                       .count();
    return downloadBase + "/" + dataId + "?expires=" + std::to_string(expires);
  }
  std::string newId(const std::string& prefix) { return prefix + "." + std::to_string(next++); }

  json* findData(const std::string& projectId, const std::string& dataId) {
    auto it = data.find(projectId);
    if (it == data.end()) return nullptr;
    for (auto& d : it->second) {
      if (str(d, "id") == dataId) return &d;
    }
    return nullptr;
  }
  json* findIn(std::map<std::string, std::vector<json>>& m, const std::string& projectId, const json::json_pointer& id,
               const std::string& wanted) {
    auto it = m.find(projectId);
    if (it == m.end()) return nullptr;
    for (auto& x : it->second) {
      if (textAt(x, id) == wanted) return &x;
    }
    return nullptr;
  }
  static json projectData(const json& data, const std::string& projectId) {
    return {{"data", data}, {"projectId", projectId}};
  }
  json makeData(const std::string& projectId, const std::string& path, const std::string& type,
                const std::string& status) {
    std::string id = newId(type == "FOLDER" ? "fol" : "fil");
    json details = {{"timeCreated", "2024-03-01T12:00:00Z"},
                    {"timeModified", "2024-03-01T12:00:00Z"},
                    {"tenantId", "tenant-1"},
                    {"owningProjectId", projectId},
                    {"name", nameOf(path)},
                    {"path", path},
                    {"status", status},
                    {"tags",
                     {{"technicalTags", json::array()},
                      {"userTags", json::array()},
                      {"connectorTags", json::array()},
                      {"runInTags", json::array()},
                      {"runOutTags", json::array()},
                      {"referenceTags", json::array()}}},
                    {"dataType", type}};
    json d = {{"id", id}, {"urn", "urn:data:" + projectId + ":" + path}, {"details", details}};
    if (type == "FOLDER") d["folderDetails"] = {{"nonIndexed", false}};
    return d;
  }
  // A new item under the folder named by folderPath or folderId (the root when neither).
  json createData(const std::string& projectId, const json& body, const std::string& type) {
    std::string folder = str(body, "folderPath");
    if (folder.empty() && body.contains("folderId") && body["folderId"].is_string()) {
      if (json* f = findData(projectId, body["folderId"].get<std::string>())) folder = textAt(*f, kPath);
    }
    if (folder.empty()) folder = "/";
    if (folder.back() != '/') folder.push_back('/');
    std::string path = folder + str(body, "name") + (type == "FOLDER" ? "/" : "");
    json d = makeData(projectId, path, type, type == "FOLDER" ? "AVAILABLE" : "PARTIAL");
    if (body.contains("formatCode") && body["formatCode"].is_string()) {
      d["details"]["format"] = {{"code", body["formatCode"]}};
    }
    data[projectId].push_back(d);
    return d;
  }
  std::string batchStatus(size_t read) const {
    return batchStatuses.empty() ? "" : batchStatuses[std::min(read, batchStatuses.size() - 1)];
  }
  // Finds an item in any project: its project and the item.
  std::pair<std::string, json*> findAnywhere(const std::string& dataId) {
    for (auto& [projectId, list] : data) {
      for (auto& d : list) {
        if (str(d, "id") == dataId) return {projectId, &d};
      }
    }
    return {"", nullptr};
  }
  // A copy (or the moved item) placed in the folder (the root when folderId is empty).
  void place(const std::string& projectId, json item, const std::string& folderId, bool fresh) {
    std::string folder = "/";
    if (json* f = findData(projectId, folderId)) folder = textAt(*f, kPath);
    std::string path = textAt(item, kPath);
    bool isFolder = !path.empty() && path.back() == '/';
    item["details"]["path"] = folder + nameOf(path) + (isFolder ? "/" : "");
    item["details"]["owningProjectId"] = projectId;
    if (fresh) item["id"] = newId(isFolder ? "fol" : "fil");
    data[projectId].push_back(item);
  }
  json newSession() {
    json s = {{"id", newId("fus")},
              {"timeCreated", "2024-03-01T12:00:00Z"},
              {"status", "OPEN"},
              {"timeSessionExpires", "2024-03-02T12:00:00Z"},
              {"tempCredentials", tempCredentials}};
    sessions[s["id"].get<std::string>()] = s;
    return s;
  }
};

FakeStore::FakeStore(FakeRest& rest) : state_(std::make_shared<State>()) {
  state_->downloadBase = "http://" + rest.HostPort() + "/download";
  addRoutes(rest);
}
FakeStore::~FakeStore() = default;

std::string FakeStore::AddFile(const std::string& projectId, const std::string& path, int64_t sizeInBytes,
                               const std::string& status) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json d = state_->makeData(projectId, path, "FILE", status);
  d["details"]["fileSizeInBytes"] = sizeInBytes;
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::string FakeStore::AddFolder(const std::string& projectId, const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json d = state_->makeData(projectId, path, "FOLDER", "AVAILABLE");
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::string FakeStore::AddDataJson(const std::string& projectId, const std::string& dataJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json d = parse(dataJson);
  if (!d.contains("id")) d["id"] = state_->newId("fil");
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::optional<std::string> FakeStore::DataJson(const std::string& projectId, const std::string& dataId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  json* d = state_->findData(projectId, dataId);
  if (d == nullptr) return std::nullopt;
  return d->dump();
}

std::vector<std::string> FakeStore::DataIds(const std::string& projectId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<std::string> ids;
  if (auto it = state_->data.find(projectId); it != state_->data.end()) {
    for (const auto& d : it->second) ids.push_back(str(d, "id"));
  }
  return ids;
}

void FakeStore::SetTempCredentials(std::string tempCredentialsJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->tempCredentials = parse(tempCredentialsJson);
}

void FakeStore::SetDownloadUrlBase(std::string base) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->downloadBase = std::move(base);
}

void FakeStore::SetDownloadUrlTtl(std::chrono::seconds ttl) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->downloadTtl = ttl;
}

void FakeStore::SetContent(const std::string& projectId, const std::string& dataId, std::string bytes) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (json* d = state_->findData(projectId, dataId)) (*d)["details"]["fileSizeInBytes"] = bytes.size();
  state_->content[dataId] = std::move(bytes);
}

void FakeStore::SetCompletedSessionStatus(std::string status) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->completedStatus = std::move(status);
}

std::string FakeStore::AddSample(const std::string& projectId, const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::string id = state_->newId("smp");
  state_->samples[projectId].push_back(
      {{"sample", {{"id", id}, {"timeCreated", "2024-03-01T12:00:00Z"}, {"name", name}, {"status", "OPEN"}}},
       {"projectId", projectId}});
  return id;
}

std::optional<std::string> FakeStore::SampleJson(const std::string& projectId, const std::string& sampleId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  json* s = state_->findIn(state_->samples, projectId, json::json_pointer("/sample/id"), sampleId);
  if (s == nullptr) return std::nullopt;
  return s->dump();
}

std::vector<std::string> FakeStore::SampleData(const std::string& projectId, const std::string& sampleId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->sampleData.find(projectId + "/" + sampleId);
  return it == state_->sampleData.end() ? std::vector<std::string>{} : it->second;
}

std::string FakeStore::AddAnalysisJson(const std::string& projectId, const std::string& analysisJson,
                                       const std::string& inputsJson, const std::string& outputsJson,
                                       const std::string& rawOutput) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json a = parse(analysisJson);
  if (!a.contains("id")) a["id"] = state_->newId("ana");
  std::string id = a["id"];
  state_->analyses[projectId].push_back(a);
  state_->analysisReplies[projectId + "/" + id] = {inputsJson, outputsJson, json({{"rawOutput", rawOutput}}).dump()};
  return id;
}

std::optional<std::string> FakeStore::AnalysisJson(const std::string& projectId, const std::string& analysisId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  json* a = state_->findIn(state_->analyses, projectId, json::json_pointer("/id"), analysisId);
  if (a == nullptr) return std::nullopt;
  return a->dump();
}

std::string FakeStore::AddPipelineJson(const std::string& pipelineJson, const std::string& inputParametersJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json p = parse(pipelineJson);
  if (!p.contains("id")) p["id"] = state_->newId("pip");
  std::string id = p["id"];
  state_->pipelines.push_back(p);
  state_->inputParameters[id] = inputParametersJson;
  return id;
}

void FakeStore::LinkPipeline(const std::string& projectId, const std::string& pipelineId) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->links[projectId].push_back(pipelineId);
}

std::vector<std::string> FakeStore::ProjectPipelines(const std::string& projectId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->links.find(projectId);
  return it == state_->links.end() ? std::vector<std::string>{} : it->second;
}

void FakeStore::SetBatchJobStatuses(std::vector<std::string> statuses) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->batchStatuses = std::move(statuses);
}

void FakeStore::AddJobJson(const std::string& jobJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json j = parse(jobJson);
  state_->jobs[str(j, "id")] = j;
}

void FakeStore::SetCatalogue(const std::string& kind, const std::string& itemsJsonArray) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json items = json::parse(itemsJsonArray, nullptr, false);
  state_->catalogue[kind] = items.is_array() ? items : json::array();
}

void FakeStore::addRoutes(FakeRest& rest) {
  auto st = state_;
  using Params = const PathParams&;
  using Req = const FakeRequest&;

  // --- Data items ---------------------------------------------------------
  // Listing filters: filePath (prefix, or by filePathMatchMode), filename (by
  // filenameMatchMode, exact by default), parentFolderPath, parentFolderId,
  // status, type and id.
  auto filter = [st](const std::vector<json>& items, Req req, bool pathFilters) {
    auto q = req.Query();
    auto one = [&](const std::string& k) {
      auto it = q.find(k);
      return it == q.end() || it->second.empty() ? std::string() : it->second.front();
    };
    auto many = [&](const std::string& k) -> const std::vector<std::string>* {
      auto it = q.find(k);
      return it == q.end() ? nullptr : &it->second;
    };
    std::vector<json> out;
    for (const auto& d : items) {
      std::string path = textAt(d, kPath);
      if (pathFilters) {
        if (auto v = many("filePath")) {
          std::string mode = one("filePathMatchMode");
          if (!anyMatches(path, *v, mode.empty() ? "STARTS_WITH" : mode)) continue;
        }
        if (auto v = many("parentFolderPath"); v && parentOf(path) != v->front()) continue;
        if (auto v = many("parentFolderId")) {
          bool inside = false;
          for (const auto& folderId : *v) {
            for (const auto& f : items) {
              if (str(f, "id") == folderId && parentOf(path) == textAt(f, kPath)) inside = true;
            }
          }
          if (!inside) continue;
        }
      }
      if (auto v = many("filename"); v && !anyMatches(textAt(d, kName), *v, one("filenameMatchMode"))) continue;
      if (auto v = many("status"); v && !anyMatches(textAt(d, kStatus), *v, "")) continue;
      if (auto v = many("type"); v && textAt(d, kType) != v->front()) continue;
      if (auto v = many("id"); v && !anyMatches(str(d, "id"), *v, "")) continue;
      out.push_back(d);
    }
    return out;
  };

  rest.Route("GET", kProject + "/data", [st, filter](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& d : filter(st->data[projectId], req, true)) items.push_back(State::projectData(d, projectId));
    }
    return PagedReply(std::move(items), req,
                      [](const json& pd, const std::string& key) { return dataSortKey(pd["data"], key); });
  });
  // Registered before the fixed names of the same depth, which shadow it.
  rest.Route("GET", kProject + "/data/{dataId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json* d = st->findData(projectId, param(p, "dataId"));
    if (d == nullptr) return notFound("Data " + param(p, "dataId"));
    return FakeReply::Json(State::projectData(*d, projectId).dump());
  });
  // Items of the other projects.
  rest.Route("GET", kProject + "/data/eligibleForLinking", [st, filter](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& [other, list] : st->data) {
        if (other == projectId) continue;
        for (const auto& d : filter(list, req, true)) items.push_back(d);
      }
    }
    return PagedReply(std::move(items), req, dataSortKey);
  });
  rest.Route("GET", kProject + "/data/{dataId}/children", [st, filter](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      json* folder = st->findData(projectId, param(p, "dataId"));
      if (folder == nullptr) return notFound("Folder");
      std::string path = textAt(*folder, kPath);
      for (const auto& d : filter(st->data[projectId], req, false)) {
        if (parentOf(textAt(d, kPath)) == path && textAt(d, kPath) != path) {
          items.push_back(State::projectData(d, projectId));
        }
      }
    }
    return PagedReply(std::move(items), req,
                      [](const json& pd, const std::string& key) { return dataSortKey(pd["data"], key); });
  });
  rest.Route("PUT", kProject + "/data/{dataId}", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json* d = st->findData(projectId, param(p, "dataId"));
    if (d == nullptr) return notFound("Data " + param(p, "dataId"));
    json body = parse(req.body);
    if (body.contains("data")) *d = body["data"];
    return FakeReply::Json(State::projectData(*d, projectId).dump());
  });
  // Linking: the item of another project joins this one.
  rest.Route("POST", kProject + "/data/{dataId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    std::string dataId = param(p, "dataId");
    for (auto& [other, list] : st->data) {
      for (const auto& d : list) {
        if (str(d, "id") != dataId) continue;
        json copy = d;
        if (other != projectId) st->data[projectId].push_back(copy);
        return FakeReply::Json(State::projectData(copy, projectId).dump());
      }
    }
    return notFound("Data " + dataId);
  });
  auto setStatus = [st](const std::string& status) {
    return [st, status](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      json* d = st->findData(param(p, "projectId"), param(p, "dataId"));
      if (d == nullptr) return notFound("Data " + param(p, "dataId"));
      (*d)["details"]["status"] = status;
      return FakeReply::Json("", 204);
    };
  };
  rest.Route("POST", kProject + "/data/{dataId}:archive", setStatus("ARCHIVED"));
  rest.Route("POST", kProject + "/data/{dataId}:unarchive", setStatus("AVAILABLE"));
  // Deleting a folder takes its contents along; unlinking takes the item out of this project only.
  auto remove = [st](bool withContents) {
    return [st, withContents](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      json* d = st->findData(projectId, param(p, "dataId"));
      if (d == nullptr) return notFound("Data " + param(p, "dataId"));
      std::string id = d->value("id", "");
      std::string path = textAt(*d, kPath);
      bool folder = !path.empty() && path.back() == '/';
      auto& list = st->data[projectId];
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const json& x) {
                                  return str(x, "id") == id ||
                                         (withContents && folder && textAt(x, kPath).rfind(path, 0) == 0);
                                }),
                 list.end());
      return FakeReply::Json("", 204);
    };
  };
  rest.Route("POST", kProject + "/data/{dataId}:delete", remove(true));
  rest.Route("POST", kProject + "/data/{dataId}:unlink", remove(false));

  rest.Route("POST", kProject + "/data", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json body = parse(req.body);
    json d = st->createData(projectId, body, str(body, "dataType", "FILE"));
    return FakeReply::Json(State::projectData(d, projectId).dump(), 201);
  });
  rest.Route("POST", kProject + "/data:createFileWithTemporaryCredentials", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json d = st->createData(projectId, parse(req.body), "FILE");
    json out = State::projectData(d, projectId);
    out["tempCredentials"] = st->tempCredentials;
    return FakeReply::Json(out.dump(), 201);
  });
  rest.Route("POST", kProject + "/data:createFolderWithUploadSession", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json d = st->createData(projectId, parse(req.body), "FOLDER");
    json out = State::projectData(d, projectId);
    out["uploadSession"] = st->newSession();
    return FakeReply::Json(out.dump(), 201);
  });
  rest.Route("POST", kProject + "/data/{dataId}/folderUploadSessions", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    if (st->findData(param(p, "projectId"), param(p, "dataId")) == nullptr) return notFound("Folder");
    return FakeReply::Json(st->newSession().dump(), 201);
  });
  rest.Route("GET", kProject + "/data/{dataId}/folderUploadSessions/{sessionId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->sessions.find(param(p, "sessionId"));
    if (it == st->sessions.end()) return notFound("Folder upload session");
    return FakeReply::Json(it->second.dump());
  });
  rest.Route("POST", kProject + "/data/{dataId}/folderUploadSessions/{sessionId}:complete", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->sessions.find(param(p, "sessionId"));
    if (it == st->sessions.end()) return notFound("Folder upload session");
    it->second["status"] = st->completedStatus;
    return FakeReply::Json(it->second.dump());
  });
  rest.Route("POST", kProject + "/data/{dataId}:createTemporaryCredentials", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    if (st->findData(param(p, "projectId"), param(p, "dataId")) == nullptr) return notFound("Data");
    return FakeReply::Json(st->tempCredentials.dump());
  });
  rest.Route("POST", kProject + "/data/{dataId}:createDownloadUrl", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string dataId = param(p, "dataId");
    if (st->findData(param(p, "projectId"), dataId) == nullptr) return notFound("Data " + dataId);
    return FakeReply::Json(json({{"url", st->downloadUrl(dataId)}}).dump());
  });
  rest.Route("POST", kProject + "/data:createDownloadUrls", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json body = parse(req.body);
    json items = json::array();
    if (body.contains("dataIds") && body["dataIds"].is_array()) {
      for (const auto& id : body["dataIds"]) {
        if (!id.is_string()) continue;
        json* d = st->findData(projectId, id.get<std::string>());
        if (d == nullptr) return notFound("Data " + id.get<std::string>());
        items.push_back({{"dataId", id},
                         {"dataUrn", d->value("urn", "")},
                         {"dataPath", textAt(*d, kPath)},
                         {"url", st->downloadUrl(id.get<std::string>())}});
      }
    }
    return FakeReply::Json(json({{"items", items}}).dump());
  });

  // GET of one record of a per-project collection, by the id under idPointer.
  using Collection = std::map<std::string, std::vector<json>> State::*;
  auto readOne = [st](Collection collection, json::json_pointer idPointer, std::string idParam, std::string what) {
    return [=](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      json* r = st->findIn((*st).*collection, param(p, "projectId"), idPointer, param(p, idParam));
      if (r == nullptr) return notFound(what + " " + param(p, idParam));
      return FakeReply::Json(r->dump());
    };
  };

  // --- Samples ------------------------------------------------------------
  const std::string samples = kProject + "/samples";
  const json::json_pointer sampleId("/sample/id");
  rest.Route("POST", samples, [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json body = parse(req.body);
    json sample = {{"id", st->newId("smp")}, {"timeCreated", "2024-03-01T12:00:00Z"}, {"status", "OPEN"}};
    for (const auto& [k, v] : body.items()) sample[k] = v;
    json ps = {{"sample", sample}, {"projectId", projectId}};
    st->samples[projectId].push_back(ps);
    return FakeReply::Json(ps.dump(), 201);
  });
  rest.Route("POST", samples + ":search", [st](Req req, Params p) {
    std::vector<json> items;
    json body = parse(req.body);
    std::string text = str(body, "fullTextSearchString");
    {
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& s : st->samples[param(p, "projectId")]) {
        if (!text.empty() && textAt(s, json::json_pointer("/sample/name")).find(text) == std::string::npos) continue;
        items.push_back(s);
      }
    }
    return PagedReply(std::move(items), req, [](const json& s, const std::string& key) {
      return textAt(s, json::json_pointer("/sample/" + key));
    });
  });
  rest.Route("GET", samples + "/{sampleId}", readOne(&State::samples, sampleId, "sampleId", "Sample"));
  rest.Route("PUT", samples + "/{sampleId}", [st, sampleId](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    json* s = st->findIn(st->samples, param(p, "projectId"), sampleId, param(p, "sampleId"));
    if (s == nullptr) return notFound("Sample " + param(p, "sampleId"));
    json body = parse(req.body);
    if (body.contains("sample")) (*s)["sample"] = body["sample"];
    return FakeReply::Json(s->dump());
  });
  auto sampleAction = [st, sampleId](const std::string& status, bool remove) {
    return [st, sampleId, status, remove](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      std::string id = param(p, "sampleId");
      json* s = st->findIn(st->samples, projectId, sampleId, id);
      if (s == nullptr) return notFound("Sample " + id);
      if (remove) {
        auto& list = st->samples[projectId];
        list.erase(std::remove_if(list.begin(), list.end(), [&](const json& x) { return textAt(x, sampleId) == id; }),
                   list.end());
        st->sampleData.erase(projectId + "/" + id);
      } else {
        (*s)["sample"]["status"] = status;
      }
      return FakeReply::Json("", 204);
    };
  };
  rest.Route("POST", samples + "/{sampleId}:complete", sampleAction("AVAILABLE", false));
  rest.Route("POST", samples + "/{sampleId}:deleteMark", sampleAction("DELETED", false));
  rest.Route("POST", samples + "/{sampleId}:deleteDeep", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}:deleteUnlink", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}:deleteWithInput", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}/data/{dataId}", [st, sampleId](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    if (st->findIn(st->samples, projectId, sampleId, param(p, "sampleId")) == nullptr) return notFound("Sample");
    if (st->findData(projectId, param(p, "dataId")) == nullptr) return notFound("Data");
    st->sampleData[projectId + "/" + param(p, "sampleId")].push_back(param(p, "dataId"));
    return FakeReply::Json("", 204);
  });
  rest.Route("POST", samples + "/{sampleId}/data/{dataId}:unlink", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto& ids = st->sampleData[param(p, "projectId") + "/" + param(p, "sampleId")];
    auto it = std::find(ids.begin(), ids.end(), param(p, "dataId"));
    if (it == ids.end()) return notFound("Linked data");
    ids.erase(it);
    return FakeReply::Json("", 204);
  });
  rest.Route("GET", samples + "/{sampleId}/data", [st, filter](Req req, Params p) {
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      std::vector<json> linked;
      for (const auto& id : st->sampleData[projectId + "/" + param(p, "sampleId")]) {
        if (json* d = st->findData(projectId, id)) linked.push_back(*d);
      }
      items = filter(linked, req, true);
    }
    return PagedReply(std::move(items), req, dataSortKey);
  });

  // --- Analyses -----------------------------------------------------------
  const std::string analyses = kProject + "/analyses";
  const json::json_pointer analysisId("/id");
  rest.Route("GET", analyses, [st](Req req, Params p) {
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      items = st->analyses[param(p, "projectId")];
    }
    return PagedReply(std::move(items), req,
                      [](const json& a, const std::string& key) { return textAt(a, json::json_pointer("/" + key)); });
  });
  rest.Route("GET", analyses + "/{analysisId}", readOne(&State::analyses, analysisId, "analysisId", "Analysis"));
  rest.Route("PUT", analyses + "/{analysisId}", [st, analysisId](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    json* a = st->findIn(st->analyses, param(p, "projectId"), analysisId, param(p, "analysisId"));
    if (a == nullptr) return notFound("Analysis " + param(p, "analysisId"));
    *a = parse(req.body);
    return FakeReply::Json(a->dump());
  });
  const char* replies[] = {"/inputs", "/outputs", "/rawOutput"};
  for (size_t i = 0; i < 3; ++i) {
    rest.Route("GET", analyses + "/{analysisId}" + replies[i], [st, i](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      auto it = st->analysisReplies.find(param(p, "projectId") + "/" + param(p, "analysisId"));
      if (it == st->analysisReplies.end()) return notFound("Analysis " + param(p, "analysisId"));
      return FakeReply::Json(it->second[i]);
    });
  }
  // The four launches: a new analysis from the launch request's reference and pipeline.
  for (const std::string form : {"cwl", "cwlJson", "nextflow", "nextflowJson"}) {
    rest.Route("POST", kProject + "/analysis:" + form, [st](Req req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      json body = parse(req.body);
      std::string id = st->newId("ana");
      json a = {{"id", id},
                {"timeCreated", "2024-03-01T12:00:00Z"},
                {"timeModified", "2024-03-01T12:00:00Z"},
                {"reference", str(body, "userReference") + "-" + id},
                {"userReference", str(body, "userReference")},
                {"status", "REQUESTED"},
                {"tags", body.contains("tags") && body["tags"].is_object() ? body["tags"] : json::object()}};
      if (body.contains("pipelineId")) a["pipeline"] = {{"id", body["pipelineId"]}};
      std::string projectId = param(p, "projectId");
      st->analyses[projectId].push_back(a);
      st->analysisReplies[projectId + "/" + id] = {R"({"items":[]})", R"({"items":[]})", R"({"rawOutput":""})"};
      return FakeReply::Json(a.dump(), 201);
    });
  }

  // --- Pipelines ----------------------------------------------------------
  rest.Route("GET", kApi + "/pipelines", [st](Req, Params) {
    std::lock_guard<std::mutex> lock(st->mu);
    return FakeReply::Json(json({{"items", st->pipelines}}).dump());
  });
  auto findPipeline = [st](const std::string& id) -> const json* {
    for (const auto& pl : st->pipelines) {
      if (str(pl, "id") == id) return &pl;
    }
    return nullptr;
  };
  rest.Route("GET", kApi + "/pipelines/{pipelineId}", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    const json* pl = findPipeline(param(p, "pipelineId"));
    return pl == nullptr ? notFound("Pipeline " + param(p, "pipelineId")) : FakeReply::Json(pl->dump());
  });
  rest.Route("GET", kProject + "/pipelines", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json items = json::array();
    for (const auto& id : st->links[projectId]) {
      if (const json* pl = findPipeline(id)) items.push_back({{"pipeline", *pl}, {"projectId", projectId}});
    }
    return FakeReply::Json(json({{"items", items}}).dump());
  });
  rest.Route("GET", kProject + "/pipelines/{pipelineId}/inputParameters", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->inputParameters.find(param(p, "pipelineId"));
    return it == st->inputParameters.end() ? notFound("Pipeline " + param(p, "pipelineId"))
                                           : FakeReply::Json(it->second);
  });
  rest.Route("POST", kProject + "/pipelines/{pipelineId}", [st, findPipeline](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string id = param(p, "pipelineId");
    if (findPipeline(id) == nullptr) return notFound("Pipeline " + id);
    auto& ids = st->links[param(p, "projectId")];
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      return FakeReply::Problem(409, "Conflict", "Pipeline " + id + " is already linked", "ref-409");
    }
    ids.push_back(id);
    return FakeReply::Json("", 204);
  });
  rest.Route("DELETE", kProject + "/pipelines/{pipelineId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto& ids = st->links[param(p, "projectId")];
    auto it = std::find(ids.begin(), ids.end(), param(p, "pipelineId"));
    if (it == ids.end()) return notFound("Linked pipeline");
    ids.erase(it);
    return FakeReply::Json("", 204);
  });

  // --- Copy and move batches, jobs ----------------------------------------
  for (const std::string kind : {"Copy", "Move"}) {
    bool copy = kind == "Copy";
    const std::string base = kProject + "/data" + kind + "Batch";
    rest.Route("POST", base, [st, copy](Req req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      json body = parse(req.body);
      std::string folderId = str(body, "destinationFolderId");
      if (body.contains("items") && body["items"].is_array()) {
        for (const auto& item : body["items"]) {
          auto [from, d] = st->findAnywhere(str(item, "dataId"));
          if (d == nullptr) return notFound("Data " + str(item, "dataId"));
          json moved = *d;
          if (!copy) {
            auto& list = st->data[from];
            std::string id = str(moved, "id");
            list.erase(std::remove_if(list.begin(), list.end(), [&](const json& x) { return str(x, "id") == id; }),
                       list.end());
          }
          st->place(projectId, moved, folderId, copy);
        }
      }
      std::string id = st->newId(copy ? "cpb" : "mvb");
      json job = {{"id", st->newId("job")}, {"status", st->batchStatus(0)}};
      json batch = {{"id", id}, {"job", job}};
      for (const auto& [k, v] : body.items()) {
        if (k != "items") batch[k] = v;
      }
      st->batches[id] = batch;
      st->batchReads[id] = 0;
      st->jobs[job["id"].get<std::string>()] = job;
      return FakeReply::Json(batch.dump(), 201);
    });
    rest.Route("GET", base + "/{batchId}", [st](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      auto it = st->batches.find(param(p, "batchId"));
      if (it == st->batches.end()) return notFound("Batch " + param(p, "batchId"));
      std::string status = st->batchStatus(++st->batchReads[it->first]);
      it->second["job"]["status"] = status;
      st->jobs[str(it->second["job"], "id")]["status"] = status;
      return FakeReply::Json(it->second.dump());
    });
  }
  rest.Route("GET", kApi + "/jobs/{jobId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->jobs.find(param(p, "jobId"));
    return it == st->jobs.end() ? notFound("Job " + param(p, "jobId")) : FakeReply::Json(it->second.dump());
  });

  // --- Catalogue ----------------------------------------------------------
  const std::pair<std::string, std::string> lists[] = {
      {"regions", kApi + "/regions"},
      {"storageBundles", kApi + "/storageBundles"},
      {"storageConfigurations", kApi + "/storageConfigurations"},
      {"analysisStorages", kApi + "/analysisStorages"},
      {"metadataModels", kApi + "/metadataModels"},
      {"nextflowVersions", kApi + "/pipelineLanguages/nextflow/versions"},
      {"projectAnalysisStorages", kProject + "/analysisStorages"},
  };
  for (const auto& [kind, route] : lists) {
    rest.Route("GET", route, [st, kind = kind](Req, Params) {
      std::lock_guard<std::mutex> lock(st->mu);
      auto it = st->catalogue.find(kind);
      return FakeReply::Json(json({{"items", it == st->catalogue.end() ? json::array() : it->second}}).dump());
    });
  }
  rest.Route("GET", kApi + "/dataFormats", [st](Req req, Params) {
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      if (auto it = st->catalogue.find("dataFormats"); it != st->catalogue.end() && it->second.is_array()) {
        for (const auto& f : it->second) items.push_back(f);
      }
    }
    return PagedReply(std::move(items), req, [](const json& f, const std::string& key) { return str(f, key.c_str()); });
  });

  // --- Download URLs ------------------------------------------------------
  rest.Route(
      "GET", "/download/{dataId}",
      [st](Req req, Params p) {
        std::lock_guard<std::mutex> lock(st->mu);
        auto expires = req.QueryValue("expires");
        auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count();
        if (!expires || std::stoll(*expires) <= now) {
          FakeReply denied =
              FakeReply::Json("<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>", 403);
          denied.contentType = "application/xml";
          return denied;
        }
        auto it = st->content.find(param(p, "dataId"));
        if (it == st->content.end()) return notFound("Object");
        const std::string& bytes = it->second;
        FakeReply reply = FakeReply::Json(bytes);
        reply.contentType = "application/octet-stream";
        auto range = req.Header("Range");
        if (!range || range->rfind("bytes=", 0) != 0) return reply;
        size_t dash = range->find('-');
        size_t first = std::stoull(range->substr(6, dash - 6));
        size_t last = dash + 1 < range->size() ? std::stoull(range->substr(dash + 1)) : bytes.size() - 1;
        if (first >= bytes.size()) {
          FakeReply unsatisfiable = FakeReply::Json("", 416);
          unsatisfiable.reason = "Range Not Satisfiable";
          unsatisfiable.headers.push_back({"Content-Range", "bytes */" + std::to_string(bytes.size())});
          return unsatisfiable;
        }
        last = std::min(last, bytes.size() - 1);
        reply.status = 206;
        reply.reason = "Partial Content";
        reply.body = bytes.substr(first, last - first + 1);
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(bytes.size())});
        return reply;
      },
      false);
}

}  // namespace testsupport
