/*
 * Builds the resource commands from two tables, the groups and the index rows.
 * AttachResourceCommands puts the groups under root at once and gives each a provider; when that
 * runs, attachRow turns the index rows of the group into commands, with their argument rule, flags
 * and pre-run. The pre-runs chosen by a row bind the context flags and check ProjectId, and the
 * list variant adds the list settings.
 */
#include "veskcommands/tree.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "cmd/group.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "veskcommands/index.h"

namespace veskv2::cmd::vesk {

// Compared as whole strings with CommandPath(), so renaming or moving one of these commands means
// changing its entry too.
const std::vector<std::string> commandsProjectIdNeeded = {
    AppName + " projects list",
    AppName + " projects create",
    AppName + " projects get",
    AppName + " projectdata unmount",
};

namespace {

support::cli::PositionalArgs makeRule(const Args& a) {
  switch (a.rule) {
    case ArgRule::Unchecked:
      return {};
    case ArgRule::None:
      return support::cli::NoArgs();
    case ArgRule::Exactly:
      return support::cli::ExactArgs(a.min);
    case ArgRule::AtMost:
      return support::cli::MaximumNArgs(a.max);
    case ArgRule::AtLeast:
      return support::cli::MinimumNArgs(a.min);
    case ArgRule::Between:
      return support::cli::RangeArgs(a.min, a.max);
  }
  return {};
}

// The command at a path of words below root, or nullptr.
support::cli::Command* findPath(support::cli::Command& root, std::string_view path) {
  support::cli::Command* cmd = &root;
  size_t start = 0;
  while (cmd != nullptr && start < path.size()) {
    size_t end = path.find(' ', start);
    if (end == std::string_view::npos) end = path.size();
    cmd = cmd->FindChild(path.substr(start, end - start));
    start = end + 1;
  }
  return cmd;
}

void attachRow(support::cli::Command& root, const IndexRow& row) {
  support::cli::Command* parent = findPath(root, row.parent);
  if (parent == nullptr) std::abort();  // a row names a parent that comes later in the index

  auto owned = std::make_unique<support::cli::Command>();
  support::cli::Command& cmd = *owned;
  cmd.Use = std::string(row.use);
  cmd.Short = std::string(row.shortText);
  cmd.Long = std::string(row.longText);
  cmd.Args = makeRule(row.args);
  cmd.Hidden = row.hidden;
  switch (row.preRun) {
    case PreRun::Project:
      cmd.PreRunE = preRunProjectE;
      break;
    case PreRun::ProjectList:
      cmd.PreRunE = preRunProjectListE;
      break;
    // Neither case sets a pre-run here.
    case PreRun::None:
    case PreRun::Own:
      break;
  }
  parent->AddCommand(std::move(owned));

  // The full path is complete from here on, which ListFlags relies on.
  if (row.projectIdFlag) ProjectContextFlags(cmd);
  if (row.listFlags) ListFlags(cmd, std::string(row.defaultSort));
  if (row.define != nullptr) row.define(cmd);
  // Runs after the flag steps above because a flag must exist before it can be marked as required.
  // Empty names are skipped.
  for (std::string_view name : row.required) {
    if (!name.empty() && cmd.MarkFlagRequired(name)) std::abort();  // the row names a flag its step does not define
  }
}

std::string_view firstWord(std::string_view words) { return words.substr(0, words.find(' ')); }

}  // namespace

void AttachResourceCommands(support::cli::Command& root) {
  for (const GroupRow& g : Groups()) {
    auto group = std::make_unique<support::cli::Command>();
    group->Use = std::string(g.name);
    group->Short = std::string(g.shortText);
    group->Long = std::string(g.longText);
    group->PersistentPreRunE = PersistentPreRunE;
    // A group's commands are made when the run first looks below it.
    group->SetChildrenProvider([name = g.name](support::cli::Command& self) {
      support::cli::Command& top = self.Root();
      for (const IndexRow& row : Index()) {
        // The first word picks the group at any depth: parents "a" and "a b" both belong to group
        // "a". Index order matters, since a parent must be attached before its children.
        if (firstWord(row.parent) == name) attachRow(top, row);
      }
    });
    *g.object = &root.AddCommand(std::move(group));
  }
}

support::Err preRunProjectE(support::cli::Command& cmd, const support::cli::ArgList&) {
  (void)BindContextFlags(cmd);
  const std::string path = cmd.CommandPath();
  // The context flags are bound before this exemption, so a listed command still gets them and
  // only skips the check for an empty ProjectId.
  if (std::find(commandsProjectIdNeeded.begin(), commandsProjectIdNeeded.end(), path) !=
      commandsProjectIdNeeded.end()) {
    return std::nullopt;
  }
  if (!ProjectId.empty()) return std::nullopt;
  return support::Error("Project Id is not available.");
}

support::Err preRunProjectListE(support::cli::Command& cmd, const support::cli::ArgList& args) {
  // A failed project check returns before the list flags are bound.
  if (support::Err e = preRunProjectE(cmd, args)) return e;
  BindListFlags(cmd);
  return std::nullopt;
}

}  // namespace veskv2::cmd::vesk
