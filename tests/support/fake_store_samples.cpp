// FakeStore's samples of projects and the data linked to them.
#include <algorithm>

#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;
using State = FakeStore::State;

// The record is the sample wrapped together with its project id, which is why lookups use the
// pointer /sample/id. The creation time is fixed, so replies do not vary between runs.
std::string FakeStore::AddSample(const std::string& projectId, const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::string id = state_->newId("smp");
  state_->samples[projectId].push_back(
      {{"sample", {{"id", id}, {"timeCreated", "2024-03-01T12:00:00Z"}, {"name", name}, {"status", "OPEN"}}},
       {"projectId", projectId}});
  return id;
}

// The sample is stored as given, with no default status or time; only a missing id is filled in.
std::string FakeStore::AddSampleJson(const std::string& projectId, const std::string& sampleJson) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json sample = parse(sampleJson);
  if (!sample.contains("id")) sample["id"] = state_->newId("smp");
  state_->samples[projectId].push_back({{"sample", sample}, {"projectId", projectId}});
  return sample["id"];
}

// Gives the whole record, project id included. It is turned into text while the lock is held,
// because findIn() returns a pointer into the state.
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

// Neither the sample nor the data item is looked up, so a test can set up links to ids that do not
// exist. The data listing leaves those out.
void FakeStore::LinkSampleData(const std::string& projectId, const std::string& sampleId, const std::string& dataId) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->sampleData[projectId + "/" + sampleId].push_back(dataId);
}

void FakeStore::addSampleRoutes(FakeRest& rest) {
  auto st = state_;
  const std::string samples = kProject + "/samples";
  const json::json_pointer sampleId("/sample/id");
  rest.Route("POST", samples, [st](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    json body = parse(req.body);
    json sample = {{"id", st->newId("smp")}, {"timeCreated", "2024-03-01T12:00:00Z"}, {"status", "OPEN"}};
    // The body is laid over the defaults, so its fields win: {"name":"a","status":"X"} keeps the
    // new id and the fixed time but replaces "OPEN". An id in the body replaces the generated one
    // as well.
    for (const auto& [k, v] : body.items()) sample[k] = v;
    json ps = {{"sample", sample}, {"projectId", projectId}};
    st->samples[projectId].push_back(ps);
    return FakeReply::Json(ps.dump(), 201);
  });
  rest.Route("POST", samples + ":search", [st](Req req, Params p) {
    std::vector<json> items;
    json body = parse(req.body);
    std::string text = str(body, "fullTextSearchString");
    // Only the JSON value true counts; the text "true" does not.
    const bool includeDeleted = body.contains("includeDeleted") && body["includeDeleted"] == true;
    // Every tag of the search's list among the sample's tags of that kind.
    auto holdsAll = [&body](const json& sample, const char* searchKey, const char* sampleKey) {
      // A search without this list does not filter by it. An empty list lets everything through
      // too, since the loop below then has nothing to miss.
      if (!body.contains(searchKey) || !body[searchKey].is_array()) return true;
      const json::json_pointer at("/sample/tags/" + std::string(sampleKey));
      // A sample without tags counts as holding none, so it fails as soon as the search names one.
      const json held = sample.contains(at) ? sample.at(at) : json::array();
      for (const auto& tag : body[searchKey]) {
        if (!held.is_array() || std::find(held.begin(), held.end(), tag) == held.end()) return false;
      }
      return true;
    };
    {
      // The lock covers only the copying of the matches. Sorting and paging work on the copies
      // after it is released.
      std::lock_guard<std::mutex> lock(st->mu);
      for (const auto& s : st->samples[param(p, "projectId")]) {
        if (!text.empty() && textAt(s, json::json_pointer("/sample/name")).find(text) == std::string::npos) continue;
        if (!includeDeleted && textAt(s, json::json_pointer("/sample/status")) == "DELETED") continue;
        // The search and the sample name one kind differently: "techTags" in the request is looked
        // up as "technicalTags" in the record.
        if (!holdsAll(s, "userTags", "userTags") || !holdsAll(s, "techTags", "technicalTags")) continue;
        items.push_back(s);
      }
    }
    return PagedReply(std::move(items), req, [](const json& s, const std::string& key) {
      return textAt(s, json::json_pointer("/sample/" + key));
    });
  });
  rest.Route("GET", samples + "/{sampleId}", readOne(st, &State::samples, sampleId, "sampleId", "Sample"));
  rest.Route("PUT", samples + "/{sampleId}", [st, sampleId](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    json* s = st->findIn(st->samples, param(p, "projectId"), sampleId, param(p, "sampleId"));
    if (s == nullptr) return notFound("Sample " + param(p, "sampleId"));
    json body = parse(req.body);
    // The sample is replaced as a whole, not merged: fields the body leaves out are gone, and the
    // id is the body's from then on. A body without "sample" changes nothing.
    if (body.contains("sample")) (*s)["sample"] = body["sample"];
    return FakeReply::Json(s->dump());
  });
  // Makes the handler for one action on a sample. With remove set the record is taken out and
  // status is not used; otherwise only the status changes and the record stays.
  auto sampleAction = [st, sampleId](const std::string& status, bool remove) {
    return [st, sampleId, status, remove](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      std::string id = param(p, "sampleId");
      json* s = st->findIn(st->samples, projectId, sampleId, id);
      if (s == nullptr) return notFound("Sample " + id);
      if (remove) {
        auto& list = st->samples[projectId];
        // The erase shifts or destroys the record that s points to, so s must not be used after
        // this.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const json& x) { return textAt(x, sampleId) == id; }),
                   list.end());
        // The links go with the sample, or a later sample with the same id would inherit them.
        st->sampleData.erase(projectId + "/" + id);
      } else {
        (*s)["sample"]["status"] = status;
      }
      return FakeReply::Json("", 204);
    };
  };
  rest.Route("POST", samples + "/{sampleId}:complete", sampleAction("AVAILABLE", false));
  rest.Route("POST", samples + "/{sampleId}:deleteMark", sampleAction("DELETED", false));
  // The three deletions below act alike here: the sample and its links go, while the data items
  // themselves stay in the project.
  rest.Route("POST", samples + "/{sampleId}:deleteDeep", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}:deleteUnlink", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}:deleteWithInput", sampleAction("", true));
  rest.Route("POST", samples + "/{sampleId}/data/{dataId}", [st, sampleId](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    std::string projectId = param(p, "projectId");
    // Both ends must exist before the link is recorded, so a failed request leaves no trace.
    if (st->findIn(st->samples, projectId, sampleId, param(p, "sampleId")) == nullptr) return notFound("Sample");
    if (st->findData(projectId, param(p, "dataId")) == nullptr) return notFound("Data");
    st->sampleData[projectId + "/" + param(p, "sampleId")].push_back(param(p, "dataId"));
    return FakeReply::Json("", 204);
  });
  rest.Route("POST", samples + "/{sampleId}/data/{dataId}:unlink", [st](Req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    auto& ids = st->sampleData[param(p, "projectId") + "/" + param(p, "sampleId")];
    // Only the link is looked up, so an unknown sample gives the same 404 as unlinked data. One
    // occurrence is removed; data linked twice stays linked once.
    auto it = std::find(ids.begin(), ids.end(), param(p, "dataId"));
    if (it == ids.end()) return notFound("Linked data");
    ids.erase(it);
    return FakeReply::Json("", 204);
  });
  rest.Route("GET", samples + "/{sampleId}/data", [st](Req req, Params p) {
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      std::string projectId = param(p, "projectId");
      std::vector<json> linked;
      for (const auto& id : st->sampleData[projectId + "/" + param(p, "sampleId")]) {
        // Links hold ids only and are resolved at each read, so the listing shows the current
        // state of an item and drops ids that no longer have one.
        if (json* d = st->findData(projectId, id)) linked.push_back(*d);
      }
      items = filterData(linked, req, true);
    }
    return PagedReply(std::move(items), req, dataSortKey);
  });
}

}  // namespace testsupport
