/*
 * Prints the details of one project, named by the argument or else by the current context.
 */
#include <string>

#include "cmd/group.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err retrieveProject(support::cli::Command&, const support::cli::ArgList& args) {
  if (!args.empty()) {
    // The argument replaces the shared ProjectId, so it wins over the configured one.
    ProjectId = args[0];
  } else if (ProjectId.empty()) {
    return support::Error("No project id available.");
  }
  ProjectReply reply = fetchProjectById(ProjectId);
  // This test must come before the general error, which a 404 would otherwise end in.
  if (reply.response && reply.response->statusCode == 404) {
    return support::Error("Project with project id " + ProjectId + " not found");
  }
  if (reply.err) return reply.err;
  Output(&reply.project);
  return std::nullopt;
}

}  // namespace

void defineProjectsGet(support::cli::Command& cmd) {
  cmd.Long =
      "This command fetches the details of the current project. If no project id is given, we take the one from the "
      "config file.";
  cmd.RunE = retrieveProject;
}

}  // namespace veskv2::cmd::vesk
