/*
 * Implements the config commands on top of the global configuration registry and the session
 * registry. NewConfigCmd builds the group from a small table whose run functions are getConfig,
 * resetConfig and setConfig. Reading prints the settings with secrets masked, resetting deletes
 * both files, and setting prompts for each value and writes the result. The files' paths and the
 * loaded values come from the loading code, which has to run before these functions.
 */
#include "cmd/config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cmd/config_files.h"
#include "cmd/root.h"
#include "support/common/utf8.h"
#include "support/registry/registry.h"
#include "support/yaml/yaml.h"
#include "utils/output.h"

namespace veskv2::cmd::config {

using support::cli::ArgList;
using support::cli::Command;

namespace {

const char* const setLongText =
    "Set configuration information. Following information is asked when starting the command : \n"
    "\n"
    " - server-url : used to form the url for the rest api's. \n"
    " - x-api-key : api key used to fetch the JWT used to authenticate to the API server. \n"
    " - colormode : set depending on your background color of your terminal. Input's and errors are colored. "
    "Default is 'none', meaning that no colors will be used in the output.\n"
    " - table-format : Output layout, defaults to a table, other allowed values are json and yaml\n"
    " ";

// Removes path when it exists; a missing file is no error.
support::Err removeIfExists(const std::string& path) {
  struct stat st {};
  // Only ENOENT counts as missing. After another stat failure the removal is still tried, so that
  // its error is the one reported.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  if (std::remove(path.c_str()) != 0) return support::Error(osErrorText("remove", path, errno));
  return std::nullopt;
}

std::string currentOrNone(const std::string& value) { return value.empty() ? "None" : value; }

void withFrameHelp(Command& cmd) {
  cmd.SetHelpFunc([](Command& c, const ArgList& args) {
    // Runs when help is shown, and hides the flags on the root for the rest of the process. The
    // parent's help function does the printing; asking the command for its own would return this
    // function again. The command must therefore have a parent by then.
    MarkGlobalFlagsHidden(c.Root(), {"server-url", "x-api-key"});
    c.Parent()->GetHelpFunc()(c, args);
  });
}

}  // namespace

std::string maskSecret(const std::string& value) {
  // Characters are UTF-8 sequences; a byte that starts none counts as one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < value.size();) {
    starts.push_back(i);
    char32_t cp = 0;
    size_t len = support::DecodeUtf8(value, i, cp);
    // A length of 0 marks a byte that cannot be decoded; stepping over it by one keeps the loop
    // moving.
    i += len == 0 ? 1 : len;
  }
  // Also guards the subtraction below, which is unsigned and would wrap for fewer than four
  // characters.
  if (starts.size() <= 4) return value;
  size_t kept = starts[starts.size() - 4];
  // One star stands for each hidden character, not each byte: "abcdef123456" has 12 characters and
  // becomes eight stars and "3456".
  return std::string(starts.size() - 4, '*') + value.substr(kept);
}

void MarkGlobalFlagsHidden(Command& cmd, const std::vector<std::string>& unhidden) {
  for (support::cli::Flag* f : cmd.PersistentFlags().All()) {
    // Flags are only ever hidden here, so one that was already hidden stays so even when it is
    // listed in unhidden.
    if (std::find(unhidden.begin(), unhidden.end(), f->Name()) == unhidden.end()) f->SetHidden(true);
  }
}

support::Err getConfig(Command&, const ArgList&) {
  // A copy of the settings, so the masking below changes what is printed and not the registry.
  support::yaml::Node doc = GlobalConfig().AllSettings();
  if (doc.map.empty()) return std::nullopt;
  for (auto& [key, value] : doc.map) {
    using Kind = support::yaml::Node::Kind;
    // Only scalar values are masked; maps, sequences and nulls are printed as they are. The text
    // comes from GetString, so the value need not be a string node.
    if ((key == "x-api-key" || key == "access-token") && value.kind != Kind::Map && value.kind != Kind::Seq &&
        value.kind != Kind::Null) {
      value = support::yaml::Node::Str(maskSecret(GlobalConfig().GetString(key)));
    }
  }
  utils::PrintText({utils::Own(support::yaml::Emit(doc))});
  return std::nullopt;
}

support::Err resetConfig(Command&, const ArgList&) {
  // The configuration file goes first, and a failure there leaves the session file in place. The
  // session path is worked out from the server-url held in memory, so it can still be found once
  // the file is gone.
  if (auto err = removeIfExists(ConfigFile)) return err;
  return removeIfExists(getSessionFilePath());
}

support::Err setConfig(Command&, const ArgList&) {
  // The file was created earlier in this same run, from the environment or the first-run prompts,
  // so nothing is asked a second time.
  if (IsConfigCreated) return std::nullopt;
  auto& config = GlobalConfig();

  // For this and the following prompts an empty answer keeps the current value.
  std::string answer = utils::GetStandardInput("server-url [" + currentOrNone(config.GetString("server-url")) + "]: ");
  if (!answer.empty()) config.Set("server-url", answer);

  answer = utils::GetStandardInput("API key (press enter to keep the current one) : ");
  if (!answer.empty()) {
    config.Set("x-api-key", answer);
    auto& session = SessionConfig();
    // The cached JWT belongs to the previous key, so it is emptied along with the change. This is
    // written at once, before the remaining prompts and the configuration file.
    session.Set("access-token", "");
    if (auto err = session.WriteConfig()) return support::Error::Wrap("Failed reset JWT in config file.", *err);
  }

  answer = utils::GetStandardInput("output-format [" + currentOrNone(config.GetString("output-format")) + "]: ");
  if (!answer.empty()) config.Set("output-format", answer);

  std::string colorMode = config.GetString("colormode");
  answer = utils::GetStandardInput("colormode [" + currentOrNone(colorMode) + "]: ");
  if (!answer.empty()) {
    config.Set("colormode", answer);
  } else if (colorMode.empty()) {
    // An empty answer with no mode configured stores the first allowed mode, so the file does not
    // end up with an empty colormode.
    config.Set("colormode", ListAllowedColorModes.front());
  }
  // A JWT given with --access-token is not kept in the configuration file.
  config.Set("access-token", "");

  // The configuration answers reach the file only here, in one write after the last prompt.
  if (auto err = config.WriteConfig()) return support::Error::Wrap("Error writing config file", *err);
  utils::PrintLine({"...writing to config"});
  // Called again because colormode may have changed since the configuration was loaded.
  utils::SetColors();
  return std::nullopt;
}

std::unique_ptr<Command> NewConfigCmd() {
  auto group = std::make_unique<Command>();
  group->Use = "config";
  group->Short = "Config actions";
  group->Long = "Config command provides functions for CLI configuration management.";

  struct Leaf {
    const char* use;
    const char* shortText;
    const char* longText;
    support::cli::RunFunc run;
  };
  const Leaf leaves[] = {
      {"get", "Get configuration information", "Get configuration information.", getConfig},
      {"reset", "Remove the configuration information", "Remove configuration information.", resetConfig},
      {"set", "Set configuration information", setLongText, setConfig},
  };
  for (const Leaf& leaf : leaves) {
    auto c = std::make_unique<Command>();
    c->Use = leaf.use;
    c->Short = leaf.shortText;
    c->Long = leaf.longText;
    // Extra words on the command line are accepted, and the three run functions ignore them.
    c->Args = support::cli::ArbitraryArgs();
    c->RunE = leaf.run;
    // Can be set before the command joins the group, because the parent is looked up only when
    // help is shown.
    withFrameHelp(*c);
    group->AddCommand(std::move(c));
  }
  return group;
}

}  // namespace veskv2::cmd::config
