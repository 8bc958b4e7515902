/*
 * Makes a project the context of later commands by storing its id in the session configuration and
 * writing that to file.
 */
#include <string>

#include "cmd/group.h"
#include "cmd/root.h"
#include "support/registry/registry.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err enterProject(support::cli::Command&, const support::cli::ArgList& args) {
  const std::string& word = args[0];
  std::string id;
  // A word in UUID form is read as an id and fetched, which proves that the project exists; any
  // other word is looked up as a name that must be unique.
  if (utils::IsValidUUID(word)) {
    ProjectReply reply = fetchProjectById(word);
    if (reply.err) return reply.err;
    id = reply.project.GetId();
  } else {
    auto found = LookUpProjectId(word);
    if (!found) return found.error();
    id = std::move(*found);
  }

  auto& session = SessionConfig();
  // The id is stored, not the word typed, and must be set before WriteConfig saves it.
  session.Set(ProjectIdFlagName, id);
  if (support::Err e = session.WriteConfig()) {
    // No session file is in use (the non-writable mode).
    if (session.ConfigFile().empty()) {
      return support::Error(
          "Cannot enter project because config file does not exists. Please use command 'config set' to create the "
          "config file before entering the project.");
    }
    return support::Error::Wrap("Failed write project to config file.", *e);
  }
  Output("Context switched to project " + word);
  return std::nullopt;
}

}  // namespace

void defineProjectsEnter(support::cli::Command& cmd) {
  cmd.Long = "This command sets the project context for future commands";
  cmd.RunE = enterProject;
}

}  // namespace veskv2::cmd::vesk
