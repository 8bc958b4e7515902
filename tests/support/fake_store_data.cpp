// FakeStore's data items of projects: listings, item actions, creation,
// temporary credentials, download URLs and folder upload sessions.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;
using State = FakeStore::State;

namespace {

// Builds an item without storing it; the callers append it to the project's list. The caller must
// hold the lock, because newId works on the shared state.
json makeData(State& st, const std::string& projectId, const std::string& path, const std::string& type,
              const std::string& status) {
  std::string id = st.newId(type == "FOLDER" ? "fol" : "fil");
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
  // Only folders carry this block. The type comes from the argument and not from the path, so the
  // caller has to pass a folder path with its closing slash.
  if (type == "FOLDER") d["folderDetails"] = {{"nonIndexed", false}};
  return d;
}

// A new item under the folder named by folderPath or folderId (the root when neither).
json createData(State& st, const std::string& projectId, const json& body, const std::string& type) {
  // A non-empty folderPath wins over folderId. A folderId that matches no item ends at the root
  // like a missing one, without an error.
  std::string folder = str(body, "folderPath");
  if (folder.empty() && body.contains("folderId") && body["folderId"].is_string()) {
    if (json* f = st.findData(projectId, body["folderId"].get<std::string>())) folder = textAt(*f, kPath);
  }
  if (folder.empty()) folder = "/";
  // Allows folderPath with or without its closing slash: "/in" and name "a.txt" give "/in/a.txt",
  // and a folder named "sub" gives "/in/sub/". The closing slash on folders matters, since listing
  // children and deleting contents recognize a folder by it.
  if (folder.back() != '/') folder.push_back('/');
  std::string path = folder + str(body, "name") + (type == "FOLDER" ? "/" : "");
  // A new file has no stored object yet, so it starts as PARTIAL and recordSizes or RecordStored
  // makes it AVAILABLE later. A folder has nothing to wait for.
  json d = makeData(st, projectId, path, type, type == "FOLDER" ? "AVAILABLE" : "PARTIAL");
  if (body.contains("formatCode") && body["formatCode"].is_string()) {
    d["details"]["format"] = {{"code", body["formatCode"]}};
  }
  // The store keeps its own copy, so later changes to the returned item do not reach it.
  st.data[projectId].push_back(d);
  return d;
}

// The credentials handed out for the item of the project with that path.
json credentialsFor(const State& st, const std::string& projectId, const std::string& path) {
  // Works on a copy, so the prefix added below does not pile up in the configured credentials from
  // one request to the next.
  json c = st.tempCredentials;
  if (!st.itemObjectPrefixes || !c.contains("awsTempCredentials") || !c["awsTempCredentials"].is_object()) return c;
  json& aws = c["awsTempCredentials"];
  // With the configured prefix "base/", project "p1" and path "/in/a.txt", the result is
  // "base/p1/in/a.txt". The leading slash is dropped to avoid a double one, and an empty path is
  // kept apart because substr(1) would throw on it.
  aws["objectPrefix"] = str(aws, "objectPrefix") + projectId + "/" + (path.empty() ? path : path.substr(1));
  return c;
}

// Creates an open session and stores it by its own id, with no link back to the folder. The
// credentials are fixed at this moment: changing the configured ones later does not alter the
// session that a GET returns. The caller holds the lock.
json newSession(State& st, const std::string& projectId, const json& folder) {
  json s = {{"id", st.newId("fus")},
            {"timeCreated", "2024-03-01T12:00:00Z"},
            {"status", "OPEN"},
            {"timeSessionExpires", "2024-03-02T12:00:00Z"},
            {"tempCredentials", credentialsFor(st, projectId, textAt(folder, kPath))}};
  st.sessions[s["id"].get<std::string>()] = s;
  return s;
}

std::string utcNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // gmtime_r fills the local struct, whereas gmtime shares one static buffer between threads. The
  // text takes 20 characters and the terminator, well within buf.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The item's object was stored with size bytes, as the service records it.
void recordStored(json& d, uint64_t size) {
  // Size, status and time change together under the caller's lock, so a reader that takes the lock
  // sees either the old or the new record.
  d["details"]["fileSizeInBytes"] = size;
  d["details"]["status"] = "AVAILABLE";
  d["details"]["timeModified"] = utcNow();
}

// Records the size of the project's file items whose objects exist: a
// PARTIAL one's, and each later store of the object of one whose credentials
// were handed out (a store that changes the object's size), once its object
// has had that size for the delay, as the service records each upload some
// time after it.
void recordSizes(const std::shared_ptr<State>& st, const std::string& projectId) {
  // The work runs in three steps: collect candidates under the lock, ask for object sizes without
  // it, then take it again to record. The size callback can therefore be slow or call back into
  // the store without blocking on a mutex this thread already holds. The callers must not hold the
  // lock either, as std::mutex is not recursive.
  FakeStore::ObjectSizes sizes;
  std::vector<std::pair<std::string, std::string>> pending;  // id, path
  {
    std::lock_guard<std::mutex> lock(st->mu);
    // The maximum delay switches recording off, and without a size callback there is nothing to
    // ask.
    if (!st->objectSizes || st->sizeRecordDelay == std::chrono::milliseconds::max()) return;
    sizes = st->objectSizes;
    for (const auto& d : st->data[projectId]) {
      if (textAt(d, kType) != "FILE") continue;
      const std::string status = textAt(d, kStatus);
      // An AVAILABLE file is watched only if credentials for it were handed out, as its object may
      // be stored again. Other states, such as ARCHIVED, are left alone.
      if (status == "PARTIAL" || (status == "AVAILABLE" && st->writable.count(str(d, "id")) != 0))
        pending.emplace_back(str(d, "id"), textAt(d, kPath));
    }
  }
  std::vector<std::pair<std::string, uint64_t>> found;
  for (const auto& [id, path] : pending) {
    // No size means that no object exists yet, so the item waits for a later pass.
    if (auto size = sizes(projectId, path)) found.emplace_back(id, *size);
  }
  if (found.empty()) return;
  std::lock_guard<std::mutex> lock(st->mu);
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, size] : found) {
    // The first sighting starts the clock and later passes keep that entry. With a delay of zero,
    // the size is recorded in the same pass that first sees it.
    State::SeenObject& seen = st->objectSeen.try_emplace(id, State::SeenObject{size, now, std::nullopt}).first->second;
    // A changed size restarts the wait but keeps the size recorded last. With a delay of 100 ms, 5
    // bytes seen at 0 ms and 8 bytes seen at 60 ms, a pass at 120 ms records nothing, and a pass
    // at 160 ms or later records 8.
    if (seen.size != size) seen = {size, now, seen.recorded};
    // The delay is checked again because it may have been changed while the lock was free.
    // Subtracting first also avoids adding a huge delay to a time point, which could overflow.
    if (st->sizeRecordDelay == std::chrono::milliseconds::max() || now - seen.since < st->sizeRecordDelay) continue;
    // The item may have been deleted while the sizes were being read, so it is looked up again by
    // id and its status is read afresh.
    json* d = st->findData(projectId, id);
    if (d == nullptr) continue;
    const std::string status = textAt(*d, kStatus);
    // A PARTIAL file is recorded whatever was recorded before. An AVAILABLE one is recorded only
    // when the size differs from the last one recorded here; otherwise each read of the item would
    // set a new modification time.
    if (status != "PARTIAL" && (status != "AVAILABLE" || seen.recorded == size)) continue;
    recordStored(*d, size);
    seen.recorded = size;
  }
}

std::string downloadUrl(const State& st, const std::string& projectId, const json& d) {
  // Both callers hold the store's lock here, so the maker must not call back into the FakeStore.
  // Without a maker the URL is made from the item's id, the same key under which SetContent
  // registers the bytes.
  if (st.downloadUrlMaker) return st.downloadUrlMaker(projectId, textAt(d, kPath));
  return st.rest.DownloadUrl(str(d, "id"), st.downloadTtl, st.downloadBase);
}

}  // namespace

std::string FakeStore::AddFile(const std::string& projectId, const std::string& path, int64_t sizeInBytes,
                               const std::string& status) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json d = makeData(*state_, projectId, path, "FILE", status);
  // The size is set for any status, so even a PARTIAL file added this way reports one.
  d["details"]["fileSizeInBytes"] = sizeInBytes;
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::string FakeStore::AddFolder(const std::string& projectId, const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The path is stored as given. It needs its closing slash for the folder's children to be listed
  // and for a delete to take its contents along.
  json d = makeData(*state_, projectId, path, "FOLDER", "AVAILABLE");
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::string FakeStore::AddDataJson(const std::string& projectId, const std::string& dataJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json d = parse(dataJson);
  // A generated id has the file prefix whatever dataType the JSON states; a given id must be a
  // string, as it is returned as one.
  if (!d.contains("id")) d["id"] = state_->newId("fil");
  state_->data[projectId].push_back(d);
  return d["id"];
}

std::optional<std::string> FakeStore::DataJson(const std::string& projectId, const std::string& dataId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  json* d = state_->findData(projectId, dataId);
  if (d == nullptr) return std::nullopt;
  // Returns a serialized snapshot, so the caller can read it without the lock.
  return d->dump();
}

std::vector<std::string> FakeStore::DataIds(const std::string& projectId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<std::string> ids;
  // Uses find so that asking about an unknown project does not create an entry for it, as
  // operator[] would.
  if (auto it = state_->data.find(projectId); it != state_->data.end()) {
    for (const auto& d : it->second) ids.push_back(str(d, "id"));
  }
  return ids;
}

bool FakeStore::PatchData(const std::string& projectId, const std::string& dataId, const std::string& patchJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json* d = state_->findData(projectId, dataId);
  if (d == nullptr) return false;
  // This is a JSON merge patch: {"details":{"status":"PARTIAL"}} changes that one field and keeps
  // the rest, a null removes a field, and an array is replaced as a whole. Malformed text throws
  // before the item is touched.
  d->merge_patch(json::parse(patchJson));
  return true;
}

void FakeStore::RecordStored(const std::string& projectId, const std::string& dataId, uint64_t size) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Records at once, without the delay and whatever the item's status; an unknown item is ignored.
  // The objectSeen entry is not updated, so a later recordSizes pass may still record the size
  // that it sees itself.
  if (json* d = state_->findData(projectId, dataId)) recordStored(*d, size);
}

void FakeStore::SetObjectSizes(ObjectSizes sizes) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The callback runs on the threads that serve data reads, without the store's lock held.
  state_->objectSizes = std::move(sizes);
}

void FakeStore::SetSizeRecordDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Zero records a size on the first read that sees the object, and the maximum value stops
  // recording. Sightings already noted are kept and measured against the new delay.
  state_->sizeRecordDelay = delay;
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
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // The size must be taken here, before bytes is moved away below. The status and the
    // modification time stay as they are.
    if (json* d = state_->findData(projectId, dataId)) (*d)["details"]["fileSizeInBytes"] = bytes.size();
  }
  // The lock is released before this call, so the store's mutex is not held while the REST fake
  // stores the bytes. The content is registered even if the project has no such item.
  state_->rest.SetDownload(dataId, std::move(bytes));
}

void FakeStore::SetCompletedSessionStatus(std::string status) { SetCompletedSessionStatuses({std::move(status)}); }

void FakeStore::SetCompletedSessionStatuses(std::vector<std::string> statuses) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // An empty list is ignored because the completion handler indexes with size() - 1 and needs at
  // least one status.
  if (!statuses.empty()) state_->completedStatuses = std::move(statuses);
}

std::vector<std::chrono::steady_clock::time_point> FakeStore::CompletionTimes() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->completionTimes;
}

void FakeStore::SetDownloadUrlMaker(std::function<std::string(const std::string&, const std::string&)> maker) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->downloadUrlMaker = std::move(maker);
}

void FakeStore::SetSessionCompleteHook(std::function<void(const std::string&, const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The completion handler copies the hook and calls it after releasing the lock, so the hook may
  // use the store.
  state_->sessionCompleteHook = std::move(hook);
}

void FakeStore::SetItemObjectPrefixes(bool on) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->itemObjectPrefixes = on;
}

void FakeStore::addDataRoutes(FakeRest& rest) {
  auto st = state_;
  rest.Route("GET", kProject + "/data", [st](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    // Sizes are recorded by reads like this one and not by a background thread, so an item changes
    // from PARTIAL when somebody looks. The call comes before the lock below because it takes the
    // same mutex.
    recordSizes(st, projectId);
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& d : filterData(st->data[projectId], req, true)) items.push_back(projectData(d, projectId));
    }
    // The rows are already wrapped by projectData, so the sort key has to be read from their
    // "data" part.
    return PagedReply(std::move(items), req,
                      [](const json& pd, const std::string& key) { return dataSortKey(pd["data"], key); });
  });
  // Registered before the fixed names of the same depth, which shadow it.
  rest.Route("GET", kProject + "/data/{dataId}", [st](Req, Params p) {
    std::string projectId = param(p, "projectId");
    // Lets a client that polls a single item see its upload recorded, just as a listing does.
    recordSizes(st, projectId);
    std::lock_guard<std::mutex> lock(st->mu);
    json* d = st->findData(projectId, param(p, "dataId"));
    if (d == nullptr) return notFound("Data " + param(p, "dataId"));
    return FakeReply::Json(projectData(*d, projectId).dump());
  });
  // Items of the other projects.
  rest.Route("GET", kProject + "/data/eligibleForLinking", [st](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& [other, list] : st->data) {
        if (other == projectId) continue;
        // An item that is present in two other projects appears once for each of them.
        for (const auto& d : filterData(list, req, true)) items.push_back(d);
      }
    }
    // These rows are bare items without the project wrapper, so dataSortKey applies to them
    // directly.
    return PagedReply(std::move(items), req, dataSortKey);
  });
  rest.Route("GET", kProject + "/data/{dataId}/children", [st](Req req, Params p) {
    std::string projectId = param(p, "projectId");
    recordSizes(st, projectId);
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      json* folder = st->findData(projectId, param(p, "dataId"));
      if (folder == nullptr) return notFound("Folder");
      // Every item below the folder, at any depth (sub-folders too); a file has none.
      std::string path = textAt(*folder, kPath);
      for (const auto& d : filterData(st->data[projectId], req, false)) {
        // For the folder "/in/", both "/in/a.txt" and "/in/sub/b.txt" match. The closing slash
        // keeps "/input.txt" out, and the length test leaves out the folder itself.
        const std::string below = textAt(d, kPath);
        if (!path.empty() && path.back() == '/' && below.size() > path.size() && below.starts_with(path)) {
          items.push_back(projectData(d, projectId));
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
    // The "data" part replaces the whole stored item and is not merged, so it has to bring the id
    // along. Without that part the item is returned unchanged.
    if (body.contains("data")) *d = body["data"];
    return FakeReply::Json(projectData(*d, projectId).dump());
  });
  // Linking: the item of another project joins this one.
  rest.Route("POST", kProject + "/data/{dataId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    std::string dataId = param(p, "dataId");
    for (auto& [other, list] : st->data) {
      for (const auto& d : list) {
        if (str(d, "id") != dataId) continue;
        // The copy is taken before the push_back, which may change the containers being walked;
        // the handler then returns without continuing the loops. The linked item is a separate
        // record with the same id, so later changes in one project do not show in the other. An
        // item found in this project itself is not added again.
        json copy = d;
        if (other != projectId) st->data[projectId].push_back(copy);
        return FakeReply::Json(projectData(copy, projectId).dump());
      }
    }
    return notFound("Data " + dataId);
  });
  // Builds a handler for a fixed status. The string is captured by value because the handler
  // outlives this call.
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
      // The id and path are copied first, because d points into the list that the erase below
      // rearranges.
      std::string id = d->value("id", "");
      std::string path = textAt(*d, kPath);
      bool folder = !path.empty() && path.back() == '/';
      auto& list = st->data[projectId];
      // Deleting "/in/" removes the folder and each item whose path starts with "/in/", at any
      // depth, while "/input.txt" stays. The search from position 0 is a prefix test. Unlinking
      // compares ids alone, so a folder's contents stay in the project.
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
    // A request without a dataType creates a file.
    json d = createData(*st, projectId, body, str(body, "dataType", "FILE"));
    return FakeReply::Json(projectData(d, projectId).dump(), 201);
  });
  rest.Route("POST", kProject + "/data:createFileWithTemporaryCredentials", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json d = createData(*st, projectId, parse(req.body), "FILE");
    json out = projectData(d, projectId);
    out["tempCredentials"] = credentialsFor(*st, projectId, textAt(d, kPath));
    // Marks the file as writable so that recordSizes keeps watching it after it becomes AVAILABLE
    // and notices a later store of another size. A file from the plain create route is not marked
    // and is watched while it is PARTIAL.
    st->writable.insert(str(d, "id"));
    return FakeReply::Json(out.dump(), 201);
  });
  rest.Route("POST", kProject + "/data:createFolderWithUploadSession", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json d = createData(*st, projectId, parse(req.body), "FOLDER");
    json out = projectData(d, projectId);
    // The session is added to the reply alone; the stored folder does not refer to it.
    out["uploadSession"] = newSession(*st, projectId, d);
    return FakeReply::Json(out.dump(), 201);
  });
  rest.Route("POST", kProject + "/data/{dataId}/folderUploadSessions", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    json* folder = st->findData(param(p, "projectId"), param(p, "dataId"));
    if (folder == nullptr) return notFound("Folder");
    return FakeReply::Json(newSession(*st, param(p, "projectId"), *folder).dump(), 201);
  });
  rest.Route("GET", kProject + "/data/{dataId}/folderUploadSessions/{sessionId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    // The session id alone selects the session; the data id in the URL is not compared with it.
    auto it = st->sessions.find(param(p, "sessionId"));
    if (it == st->sessions.end()) return notFound("Folder upload session");
    return FakeReply::Json(it->second.dump());
  });
  rest.Route("POST", kProject + "/data/{dataId}/folderUploadSessions/{sessionId}:complete", [st](Req, Params p) {
    // What is needed after the lock is collected in these variables: the reply text, the folder's
    // path and a copy of the hook.
    std::string reply, folderPath;
    std::function<void(const std::string&, const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      auto it = st->sessions.find(param(p, "sessionId"));
      if (it == st->sessions.end()) return notFound("Folder upload session");
      // The count is raised after use, so the first completion gets the first status. With two
      // statuses, the second call and each later one get the second, which lets a test make a
      // client repeat the call.
      size_t n = st->completions[it->first]++;
      it->second["status"] = st->completedStatuses[std::min(n, st->completedStatuses.size() - 1)];
      // Each call for a known session adds a time, repeated ones included, so a test can measure
      // the gaps between a client's attempts.
      st->completionTimes.push_back(std::chrono::steady_clock::now());
      reply = it->second.dump();
      hook = st->sessionCompleteHook;
      // If the folder is gone, the session still completes and the hook gets an empty path.
      if (json* folder = st->findData(param(p, "projectId"), param(p, "dataId"))) folderPath = textAt(*folder, kPath);
    }
    // Runs without the lock, so the hook can call the store, for example to record uploaded files.
    // The client gets its answer after the hook returns, but the reply text was fixed before, so
    // the hook's changes do not appear in it.
    if (hook) hook(param(p, "projectId"), folderPath);
    return FakeReply::Json(reply);
  });
  rest.Route("POST", kProject + "/data/{dataId}:createTemporaryCredentials", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    json* d = st->findData(param(p, "projectId"), param(p, "dataId"));
    if (d == nullptr) return notFound("Data");
    // Only a file is marked for watching; credentials for a folder do not mark the files below it.
    if (textAt(*d, kType) == "FILE") st->writable.insert(str(*d, "id"));
    return FakeReply::Json(credentialsFor(*st, param(p, "projectId"), textAt(*d, kPath)).dump());
  });
  rest.Route("POST", kProject + "/data/{dataId}:createDownloadUrl", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string dataId = param(p, "dataId");
    json* d = st->findData(param(p, "projectId"), dataId);
    if (d == nullptr) return notFound("Data " + dataId);
    return FakeReply::Json(json({{"url", downloadUrl(*st, param(p, "projectId"), *d)}}).dump());
  });
  rest.Route("POST", kProject + "/data:createDownloadUrls", [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json body = parse(req.body);
    json items = json::array();
    if (body.contains("dataIds") && body["dataIds"].is_array()) {
      // Entries that are not strings are skipped, while one unknown id fails the whole request and
      // no URLs are returned. Rows follow the order of the request, and a body without a dataIds
      // array gets an empty list.
      for (const auto& id : body["dataIds"]) {
        if (!id.is_string()) continue;
        json* d = st->findData(projectId, id.get<std::string>());
        if (d == nullptr) return notFound("Data " + id.get<std::string>());
        items.push_back({{"dataId", id},
                         {"dataUrn", d->value("urn", "")},
                         {"dataPath", textAt(*d, kPath)},
                         {"url", downloadUrl(*st, projectId, *d)}});
      }
    }
    return FakeReply::Json(json({{"items", items}}).dump());
  });
}

}  // namespace testsupport
