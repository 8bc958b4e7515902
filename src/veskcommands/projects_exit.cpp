/*
 * Leaves the current project by saving an empty project id in the session configuration.
 */
#include "cmd/group.h"
#include "cmd/root.h"
#include "support/registry/registry.h"
#include "veskcommands/index.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err exitProject(support::cli::Command&, const support::cli::ArgList&) {
  auto& session = SessionConfig();
  // The key stays but its value is empty, which projects get treats as no project.
  session.Set(ProjectIdFlagName, "");
  if (support::Err e = session.WriteConfig()) return e;
  Output("Removing project from context");
  return std::nullopt;
}

}  // namespace

void defineProjectsExit(support::cli::Command& cmd) {
  cmd.Long = "This command switches the user back to their personal context";
  cmd.RunE = exitProject;
}

}  // namespace veskv2::cmd::vesk
