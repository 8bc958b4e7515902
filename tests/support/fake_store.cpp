// The shared state of FakeStore and the helpers of its route files.
#include "fake_store.h"

#include <algorithm>

#include "fake_store_state.h"
#include "support/common/ascii.h"

namespace testsupport {
namespace fakestore {
namespace {

// A text compared by one of the service's match modes; an absent mode is exact.
bool matches(const std::string& value, const std::string& wanted, const std::string& mode) {
  using support::ToLowerAscii;
  // An unlisted mode, "EXACT" and the empty string included, falls through to plain equality at
  // the end.
  if (mode == "FULL_CASE_INSENSITIVE") return support::EqualFoldAscii(value, wanted);
  // Searching backwards from position 0 can only hit at the start, so this is a prefix test; an
  // empty wanted text matches every value.
  if (mode == "STARTS_WITH_CASE_INSENSITIVE") return ToLowerAscii(value).rfind(ToLowerAscii(wanted), 0) == 0;
  if (mode == "STARTS_WITH") return value.rfind(wanted, 0) == 0;
  if (mode == "CONTAINS") return value.find(wanted) != std::string::npos;
  return value == wanted;
}

// An empty wanted list matches nothing.
bool anyMatches(const std::string& value, const std::vector<std::string>& wanted, const std::string& mode) {
  return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return matches(value, w, mode); });
}

}  // namespace

// Route parameters arrive still escaped, so "a%2Fb" becomes "a/b" here; an absent parameter gives
// an empty string.
std::string param(const PathParams& p, const std::string& name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : PathUnescape(it->second);
}

// The false argument turns off parse exceptions: malformed text, like a valid array or number,
// yields an empty object, so callers can look up keys at once.
json parse(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string str(const json& j, const char* key, const std::string& fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// contains() comes first because at() throws on a path that does not exist.
std::string textAt(const json& j, const json::json_pointer& ptr) {
  return j.contains(ptr) && j.at(ptr).is_string() ? j.at(ptr).get<std::string>() : std::string();
}

FakeReply notFound(const std::string& what) {
  return FakeReply::Problem(404, "Not Found", what + " not found", "ref-404");
}

// The result keeps its trailing slash so that it compares equal to a stored folder path:
// "/in/sub/" and "/in/a.txt" both give "/in/", and "/" gives itself.
std::string parentOf(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "/" : p.substr(0, slash + 1);
}

// "/in/sub/" gives "sub"; "/" gives an empty name.
std::string nameOf(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string dataSortKey(const json& data, const std::string& key) {
  if (key == "path") return textAt(data, kPath);
  if (key == "name") return textAt(data, kName);
  if (key == "status") return textAt(data, kStatus);
  // A detail that is missing or not a string sorts as empty text.
  return textAt(data, json::json_pointer("/details/" + key));
}

// Filters combine with AND, while several values of one filter combine with OR, except that
// "parentFolderPath" and "type" use their first value only.
std::vector<json> filterData(const std::vector<json>& items, const FakeRequest& req, bool pathFilters) {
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
        // The prefix default is set here because matches() would take an empty mode as equality.
        if (!anyMatches(path, *v, mode.empty() ? "STARTS_WITH" : mode)) continue;
      }
      if (auto v = many("parentFolderPath"); v && parentOf(path) != v->front()) continue;
      // Folder ids are resolved among items itself, so the caller must pass a list that still
      // holds the folders; an id not found there selects nothing.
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
}

json projectData(const json& data, const std::string& projectId) { return {{"data", data}, {"projectId", projectId}}; }

// The handler copies st, which keeps the State alive as long as the route exists. Collection is a
// member pointer, so the map is picked from the State on each request.
Handler readOne(const std::shared_ptr<FakeStore::State>& st, Collection collection, json::json_pointer idPointer,
                std::string idParam, std::string what) {
  return [=](Req, Params p) {
    // Held until the record is dumped, since r points into the stored vector.
    std::lock_guard<std::mutex> lock(st->mu);
    json* r = st->findIn((*st).*collection, param(p, "projectId"), idPointer, param(p, idParam));
    if (r == nullptr) return notFound(what + " " + param(p, idParam));
    return FakeReply::Json(r->dump());
  };
}

}  // namespace fakestore

using fakestore::json;

// The pointer is good only while the caller holds mu and the project's vector is not resized.
// Using find() avoids creating an entry for an unknown project.
json* FakeStore::State::findData(const std::string& projectId, const std::string& dataId) {
  auto it = data.find(projectId);
  if (it == data.end()) return nullptr;
  for (auto& d : it->second) {
    if (fakestore::str(d, "id") == dataId) return &d;
  }
  return nullptr;
}

// Takes the id's place as a pointer because a record may wrap its object, as projectData does
// under "data".
json* FakeStore::State::findIn(std::map<std::string, std::vector<json>>& m, const std::string& projectId,
                               const json::json_pointer& id, const std::string& wanted) {
  auto it = m.find(projectId);
  if (it == m.end()) return nullptr;
  for (auto& x : it->second) {
    if (fakestore::textAt(x, id) == wanted) return &x;
  }
  return nullptr;
}

// Later routes shadow earlier ones, so the order of these calls decides between overlapping
// patterns.
FakeStore::FakeStore(FakeRest& rest) : state_(std::make_shared<State>(rest)) {
  addDataRoutes(rest);
  addSampleRoutes(rest);
  addAnalysisRoutes(rest);
  addPipelineRoutes(rest);
  addBatchRoutes(rest);
}
FakeStore::~FakeStore() = default;

}  // namespace testsupport
