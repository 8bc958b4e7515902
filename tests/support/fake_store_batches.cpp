// FakeStore's copy and move batches of project data, and the jobs behind them.
#include <algorithm>

#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;
using State = FakeStore::State;

namespace {

// Picks the status for the given read and stays on the last one: with two statuses, read 0 gives
// the first, and reads 1, 2 and later give the second. The empty check has to come first, because
// size() - 1 would wrap around on an empty list.
std::string batchStatus(const State& st, size_t read) {
  return st.batchStatuses.empty() ? "" : st.batchStatuses[std::min(read, st.batchStatuses.size() - 1)];
}

// Finds an item in any project: its project and the item.
std::pair<std::string, json*> findAnywhere(State& st, const std::string& dataId) {
  // The returned pointer leads into the project's list and holds only until that list changes. The
  // project id is returned as a copy.
  for (auto& [projectId, list] : st.data) {
    for (auto& d : list) {
      if (str(d, "id") == dataId) return {projectId, &d};
    }
  }
  return {"", nullptr};
}

// A copy (or the moved item) placed in the folder (the root when folderId is empty).
void place(State& st, const std::string& projectId, json item, const std::string& folderId, bool fresh) {
  std::string folder = "/";
  // A folderId that matches no item in the target project also leaves the root. The folder's path
  // must end in a slash, as the name is appended to it directly.
  if (json* f = st.findData(projectId, folderId)) folder = textAt(*f, kPath);
  std::string path = textAt(item, kPath);
  bool isFolder = !path.empty() && path.back() == '/';
  // A file "/a/b.txt" placed in "/out/" gets the path "/out/b.txt"; a folder gets its closing
  // slash back, which marks it as a folder elsewhere.
  item["details"]["path"] = folder + nameOf(path) + (isFolder ? "/" : "");
  item["details"]["owningProjectId"] = projectId;
  // A copy needs its own id because the source item stays in the store; a moved item keeps the id
  // it had.
  if (fresh) item["id"] = st.newId(isFolder ? "fol" : "fil");
  st.data[projectId].push_back(item);
}

}  // namespace

void FakeStore::SetBatchJobStatuses(std::vector<std::string> statuses) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Batches that already exist use the new list too, since they store a read count and not their
  // own statuses.
  state_->batchStatuses = std::move(statuses);
}

void FakeStore::AddJobJson(const std::string& jobJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json j = parse(jobJson);
  // A job with the same id is replaced.
  state_->jobs[str(j, "id")] = j;
}

void FakeStore::addBatchRoutes(FakeRest& rest) {
  auto st = state_;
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
          auto [from, d] = findAnywhere(*st, str(item, "dataId"));
          // Items are handled in order, so an unknown one ends the request with the earlier items
          // already placed and no batch recorded.
          if (d == nullptr) return notFound("Data " + str(item, "dataId"));
          // The copy must be made before the erase below, which invalidates d.
          json moved = *d;
          if (!copy) {
            auto& list = st->data[from];
            std::string id = str(moved, "id");
            list.erase(std::remove_if(list.begin(), list.end(), [&](const json& x) { return str(x, "id") == id; }),
                       list.end());
          }
          place(*st, projectId, moved, folderId, copy);
        }
      }
      std::string id = st->newId(copy ? "cpb" : "mvb");
      // Creation shows the status for read 0 without counting as a read.
      json job = {{"id", st->newId("job")}, {"status", batchStatus(*st, 0)}};
      json batch = {{"id", id}, {"job", job}};
      // The other request fields, such as the destination folder, are echoed in the batch.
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
      // The count is raised before use, so the first GET shows the second status, the creation
      // reply having shown the first.
      std::string status = batchStatus(*st, ++st->batchReads[it->first]);
      it->second["job"]["status"] = status;
      // The job is stored twice, inside the batch and by its own id, and both must change
      // together. Reading the job by itself does not advance the status.
      st->jobs[str(it->second["job"], "id")]["status"] = status;
      return FakeReply::Json(it->second.dump());
    });
  }
  rest.Route("GET", kApi + "/jobs/{jobId}", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto it = st->jobs.find(param(p, "jobId"));
    return it == st->jobs.end() ? notFound("Job " + param(p, "jobId")) : FakeReply::Json(it->second.dump());
  });
}

}  // namespace testsupport
