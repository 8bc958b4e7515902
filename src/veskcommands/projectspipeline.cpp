// The lookups and the creation message that the projectpipelines commands share.
#include "veskcommands/projectspipeline.h"

#include <nlohmann/json.hpp>

#include "cmd/api_session.h"
#include "sdk/api_project_pipeline.h"
#include "sdk/client.h"
#include "utils/helpers.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {

// Defined here once for the extern declarations in the header, so the commands that include it
// share one value.
std::string pipelineId;
std::string sourceProjectId;

// Scans one reply to its end. On return either pipeline or err is set, and pipelineCodeNotFound
// tells an unknown code from a failed request or a project without pipelines.
ProjectPipelineLookup fetchProjectPipelineIdByName(const std::string& projectId, const std::string& code) {
  ProjectPipelineLookup out;
  auto list = recordOf(NewConsoleClient()->ProjectPipelineApi->GetProjectPipelines(nullptr, projectId).Execute());
  if (!list) {
    out.err = list.error();
    return out;
  }
  const auto& items = list->GetItems();
  if (items.empty()) {
    out.err = support::Error("No pipelines found for project " + projectId);
    return out;
  }
  // When several share the code, the last in the reply's order is the one.
  for (const sdk::ProjectPipeline& item : items) {
    if (item.GetPipeline().GetCode() == code) out.pipeline = item;
  }
  if (!out.pipeline) {
    out.err = support::Error("No pipeline found for code " + code);
    out.pipelineCodeNotFound = true;
  }
  return out;
}

support::Result<std::string> fetchProjectPipelineIdByCodeOrId(const std::string& projectId,
                                                              const std::string& idOrCode) {
  ProjectPipelineLookup found = fetchProjectPipelineIdByName(projectId, idOrCode);
  if (found.pipelineCodeNotFound) {
    // Tried only after the code lookup, so a pipeline whose code happens to look like a UUID wins.
    // The id is returned without checking that the project has it.
    if (utils::IsValidUUID(idOrCode)) return idOrCode;
    return support::Error("Code does not exist or pipeline id has invalid format");
  }
  // A project without pipelines ends here too, even when idOrCode is a UUID.
  if (found.err) return *found.err;
  return found.pipeline->GetPipeline().GetId();
}

std::string getErrorMessage(const support::http::Response& response) {
  // Deeper values are not kept, and such a body is shown as it came.
  constexpr int maxDepth = 64;
  bool tooDeep = false;
  // Returning false makes the parser discard the value: depth 64 is still kept, 65 is dropped and
  // sets tooDeep.
  auto keep = [&](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
    if (depth <= maxDepth) return true;
    tooDeep = true;
    return false;
  };
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
  // the raw body is returned.
  auto body = nlohmann::ordered_json::parse(response.body, keep, /*allow_exceptions=*/false);
  if (tooDeep || !body.is_object()) return response.body;
  auto detail = body.find("detail");
  if (detail == body.end() || detail->is_null()) return "<nil>";
  if (detail->is_string()) return detail->get<std::string>();
  // A detail that is neither text nor null is shown as compact JSON: {"detail":{"a":1}} gives
  // {"a":1}.
  return detail->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace veskv2::cmd::vesk
