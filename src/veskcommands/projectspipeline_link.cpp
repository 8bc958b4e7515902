/*
 * Links an existing pipeline to the current project. The handler hands its argument and the
 * --source-project-id value to linkPipelineToProject, which turns a code into an id where needed
 * and then sends the link request.
 */
#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_pipeline.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectspipeline.h"

namespace veskv2::cmd::vesk {
namespace {

// Links the pipeline named by idOrName to the current project: a UUID is the
// id; a code is looked up in the source project projectId.
support::Err linkPipelineToProject(const std::string& idOrName, const std::string& projectId) {
  std::string id = idOrName;
  if (!utils::IsValidUUID(idOrName)) {
    // Whatever is not a UUID counts as a code, and a code needs a project to be looked up in. Both
    // failures here return before the link request is sent.
    if (projectId.empty()) return support::Error("Missing argument source-project-id.");
    ProjectPipelineLookup found = fetchProjectPipelineIdByName(projectId, idOrName);
    if (found.err) return found.err;
    id = found.pipeline->GetPipeline().GetId();
  }
  // ProjectId is the current project, the target of the link; the parameter projectId, spelled
  // almost alike, is only the source of the lookup.
  auto reply = NewConsoleClient()->ProjectPipelineApi->LinkPipelineToProject(nullptr, ProjectId, id).Execute();
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

support::Err linkProjectPipeline(support::cli::Command&, const support::cli::ArgList& args) {
  return linkPipelineToProject(args[0], sourceProjectId);
}

}  // namespace

void defineProjectsPipelineLink(support::cli::Command& cmd) {
  cmd.Long =
      "This links a pipeline to a project. Use code or id to identifiy the pipeline. If code is not found, argument "
      "is used as id.";
  cmd.RunE = linkProjectPipeline;
  cmd.Flags().StringVar(&sourceProjectId, "source-project-id", "",
                        "project ID from where the pipeline needs to be linked, mandatory when using pipeline code");
}

}  // namespace veskv2::cmd::vesk
