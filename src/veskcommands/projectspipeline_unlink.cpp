#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_pipeline.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectspipeline.h"

namespace veskv2::cmd::vesk {
namespace {

// Unlinks the pipeline with the code idOrName from the current project; a
// code the project's pipelines lack is taken as the id.
support::Err unlinkPipelineFromProject(const std::string& idOrName) {
  ProjectPipelineLookup found = fetchProjectPipelineIdByName(ProjectId, idOrName);
  std::string id = idOrName;
  if (!found.pipelineCodeNotFound) {
    if (found.err) return found.err;
    id = found.pipeline->GetPipeline().GetId();
  }
  auto reply = NewConsoleClient()->ProjectPipelineApi->UnlinkPipelineFromProject(nullptr, ProjectId, id).Execute();
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

support::Err unlinkProjectPipeline(support::cli::Command&, const support::cli::ArgList& args) {
  return unlinkPipelineFromProject(args[0]);
}

}  // namespace

void defineProjectsPipelineUnlink(support::cli::Command& cmd) {
  cmd.Long =
      "This unlinks a pipeline from a project. Use code or id to identifiy the pipeline. If code is not found, "
      "argument is used as id.";
  cmd.RunE = unlinkProjectPipeline;
}

}  // namespace veskv2::cmd::vesk
