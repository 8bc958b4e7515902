/*
 * Settles the shared values that commands work with, from flags, environment and the registries.
 * PersistentPreRunE writes the given server URL and output format into the global registry before
 * it reads them back, so they outrank what was configured. Output relies on OutputFormat having
 * been set that way, and BindContextFlags chooses ProjectId separately from the flag or the
 * session.
 */
#include "cmd/group.h"

#include <cstdlib>
#include <memory>

#include "cmd/root.h"
#include "support/common/ascii.h"
#include "support/registry/registry.h"
#include "utils/output.h"

namespace veskv2::cmd {

support::Err PersistentPreRunE(support::cli::Command& cmd, const support::cli::ArgList&) {
  auto flagText = [&cmd](std::string_view name) {
    support::cli::Flag* f = cmd.LookupFlag(name);
    return f == nullptr ? std::string() : f->ValueText();
  };
  auto given = [&cmd](std::string_view name) {
    support::cli::Flag* f = cmd.LookupFlag(name);
    return f != nullptr && f->Changed();
  };
  auto& config = GlobalConfig();

  JWT_FLAG = flagText("access-token");
  APIKey_FLAG = flagText("x-api-key");
  // A flag given as an empty text also falls through to the environment variable.
  if (APIKey_FLAG.empty()) {
    const char* env = std::getenv("VESKV2_X_API_KEY");
    APIKey_FLAG = env == nullptr ? "" : env;
  }
  // Only a flag that was really given is copied, so an untouched flag's default cannot hide the
  // configured value.
  if (given("server-url")) config.Set("server-url", flagText("server-url"));
  ServerURL = config.GetString("server-url");
  if (given("output-format")) config.Set("output-format", flagText("output-format"));
  OutputFormat = loadOutputFormat();
  APIKey = config.GetString("x-api-key");
  ExecutingCommandPath = cmd.CommandPath();
  return std::nullopt;
}

std::string loadOutputFormat() {
  std::string format = support::ToLowerAscii(GlobalConfig().GetString("output-format"));
  // "JSON" is accepted as "json", while "xml" or an empty setting falls back to the table.
  if (format == "json" || format == "yaml") return format;
  return "table";
}

void Output(const support::Encodable* value) { utils::Print(value, OutputFormat); }
void Output(std::string_view message) { utils::Print(message, OutputFormat); }

void ProjectContextFlags(support::cli::Command& cmd) {
  cmd.Flags().String(ProjectIdFlagName, "", "", "project ID to set current project context");
}

support::Err BindContextFlags(support::cli::Command& cmd) {
  // The flag is read here rather than bound to the session registry: a
  // project given for one run is never written to the session file, and it
  // outranks a project adopted from VESK_PROJECT_UUID in this run.
  support::cli::Flag* flag = cmd.Flags().Lookup(ProjectIdFlagName);
  // Changed decides, not the text, so a project ID given as empty still overrides the session's.
  if (flag != nullptr && flag->Changed()) {
    ProjectId = flag->ValueText();
    return std::nullopt;
  }
  ProjectId = SessionConfig().GetString(ProjectIdFlagName);
  return std::nullopt;
}

}  // namespace veskv2::cmd
