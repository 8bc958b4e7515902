// FakeStore's analyses of projects: reads, updates, inputs and outputs, the
// activation-code lookups and the four launches.
#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;
using State = FakeStore::State;

// Stores the analysis and its three detail replies under one lock, so a request handler sees both
// or neither.
std::string FakeStore::AddAnalysisJson(const std::string& projectId, const std::string& analysisJson,
                                       const std::string& inputsJson, const std::string& outputsJson,
                                       const std::string& rawOutput) {
  std::lock_guard<std::mutex> lock(state_->mu);
  json a = parse(analysisJson);
  // An id in the given JSON is kept so that a test can pin it. It must be a string, because the
  // next line converts it to std::string and throws on another type.
  if (!a.contains("id")) a["id"] = state_->newId("ana");
  std::string id = a["id"];
  state_->analyses[projectId].push_back(a);
  // The order inputs, outputs, raw output is fixed: the detail routes pick a reply by its index.
  // The first two are stored as given, while rawOutput is plain text and goes through json to be
  // quoted and escaped.
  state_->analysisReplies[projectId + "/" + id] = {inputsJson, outputsJson, json({{"rawOutput", rawOutput}}).dump()};
  return id;
}

std::optional<std::string> FakeStore::AnalysisJson(const std::string& projectId, const std::string& analysisId) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The pointer leads into the stored list, so it is used only while the lock is held; the caller
  // gets a serialized copy.
  json* a = state_->findIn(state_->analyses, projectId, json::json_pointer("/id"), analysisId);
  if (a == nullptr) return std::nullopt;
  return a->dump();
}

void FakeStore::addAnalysisRoutes(FakeRest& rest) {
  // The handlers capture this copy of the pointer rather than the FakeStore itself.
  auto st = state_;
  const std::string analyses = kProject + "/analyses";
  const json::json_pointer analysisId("/id");
  rest.Route("GET", analyses, [st](Req req, Params p) {
    std::vector<json> items;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      // The list is copied under the lock, and paging then works on the copy without it. A project
      // with no entry gets an empty list here, not an error.
      items = st->analyses[param(p, "projectId")];
    }
    return PagedReply(std::move(items), req,
                      [](const json& a, const std::string& key) { return textAt(a, json::json_pointer("/" + key)); });
  });
  rest.Route("GET", analyses + "/{analysisId}", readOne(st, &State::analyses, analysisId, "analysisId", "Analysis"));
  rest.Route("PUT", analyses + "/{analysisId}", [st, analysisId](Req req, Params p) {
    std::lock_guard<std::mutex> lock(st->mu);
    // The body replaces the whole analysis rather than being merged into it, so it has to carry
    // the same id for later lookups to find it.
    json* a = st->findIn(st->analyses, param(p, "projectId"), analysisId, param(p, "analysisId"));
    if (a == nullptr) return notFound("Analysis " + param(p, "analysisId"));
    *a = parse(req.body);
    return FakeReply::Json(a->dump());
  });
  // These suffixes stand in the order in which analysisReplies holds its texts, so index 1 serves
  // the outputs.
  const char* replies[] = {"/inputs", "/outputs", "/rawOutput"};
  for (size_t i = 0; i < 3; ++i) {
    // The index is captured by value, since each handler runs after the loop has ended.
    rest.Route("GET", analyses + "/{analysisId}" + replies[i], [st, i](Req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      auto it = st->analysisReplies.find(param(p, "projectId") + "/" + param(p, "analysisId"));
      if (it == st->analysisReplies.end()) return notFound("Analysis " + param(p, "analysisId"));
      return FakeReply::Json(it->second[i]);
    });
  }
  // The activation-code lookups: the code "acd-" and the searched pipeline id.
  for (const std::string language : {"Cwl", "Nextflow"}) {
    rest.Route("POST", kApi + "/activationCodes:findBestMatchingFor" + language, [](Req req, Params) {
      json body = parse(req.body);
      // A request with pipelineId "p1" gets the code "acd-p1", so a test can tell from the id
      // which pipeline was searched.
      json code = {{"id", "acd-" + str(body, "pipelineId")},
                   {"allowedSlots", 10},
                   {"usedSlots", 1},
                   {"movedSlots", 0},
                   {"originalSlots", 10},
                   {"pipelineBundle", {{"id", "bundle-1"}, {"name", "Bundle"}, {"maxNumberOfAllowedSlots", 10}}},
                   {"usages", json::array()}};
      return FakeReply::Json(code.dump());
    });
  }
  // The four launches: a new analysis from the launch request's reference and pipeline.
  for (const std::string form : {"cwl", "cwlJson", "nextflow", "nextflowJson"}) {
    rest.Route("POST", kProject + "/analysis:" + form, [st](Req req, Params p) {
      std::lock_guard<std::mutex> lock(st->mu);
      json body = parse(req.body);
      std::string id = st->newId("ana");
      // The reference joins the user's reference and the new id: "run" with id "X" gives "run-X",
      // which keeps launches with equal user references apart. Tags that are missing or not an
      // object become an empty object.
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
      // Empty replies are stored along with the analysis, so its inputs, outputs and raw output
      // can be read right after the launch instead of answering not found.
      st->analysisReplies[projectId + "/" + id] = {R"({"items":[]})", R"({"items":[]})", R"({"rawOutput":""})"};
      return FakeReply::Json(a.dump(), 201);
    });
  }
}

}  // namespace testsupport
