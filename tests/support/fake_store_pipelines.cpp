// FakeStore's pipelines of the catalogue and their links to projects.
#include <algorithm>

#include "fake_store.h"
#include "fake_store_state.h"

namespace testsupport {

using namespace fakestore;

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

void FakeStore::addPipelineRoutes(FakeRest& rest) {
  auto st = state_;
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
}

}  // namespace testsupport
