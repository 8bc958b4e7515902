/*
 * Builds the resource part of the command tree and supplies its project and list pre-runs.
 * AttachResourceCommands first adds the fixed groups below the root and then hangs each index row
 * under its parent, found by walking the path word by word. Mistakes in the index, such as an
 * unknown parent, abort the program while the tree is being built. When a command runs, the
 * pre-runs bind its flags and check for a project id.
 */
#include "cmd/vesk/tree.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "cmd/group.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "cmd/vesk/index.h"

namespace veskv2::cmd::vesk {

// These pointers are null until AttachResourceCommands sets them. They do not own the commands,
// whose ownership is handed to the root.
support::cli::Command* AnalysisStoragesCmd = nullptr;
support::cli::Command* DataFormatCmd = nullptr;
support::cli::Command* JobsCmd = nullptr;
support::cli::Command* MetadataModelsCmd = nullptr;
support::cli::Command* PipelineCmd = nullptr;
support::cli::Command* ProjectAnalysesCmd = nullptr;
support::cli::Command* ProjectsDataCmd = nullptr;
support::cli::Command* ProjectsPipelineCmd = nullptr;
support::cli::Command* ProjectsCmd = nullptr;
support::cli::Command* ProjectSamplesCmd = nullptr;
support::cli::Command* RegionsCmd = nullptr;
support::cli::Command* StorageBundlesCmd = nullptr;
support::cli::Command* StorageConfigurationsCmd = nullptr;
support::cli::Command* TokensCmd = nullptr;

// Full command paths that preRunProjectE lets through without a project id. They are compared as
// whole strings, so renaming a command or its group means changing its entry here too.
const std::vector<std::string> commandsProjectIdNeeded = {
    AppName + " projects list",
    AppName + " projects create",
    AppName + " projects get",
    AppName + " projectdata unmount",
};

namespace {

// One top-level group; object is the address of the global pointer that receives the created
// command.
struct Group {
  const char* name;
  const char* shortText;
  const char* longText;
  support::cli::Command** object;
};

// Groups are attached in this order. A name here must equal the first word of the parent path in
// the index rows that belong to it.
const Group groups[] = {
    {"analysisstorages", "Analysis storages commands",
     "This is the root command for actions that act on analysis storages", &AnalysisStoragesCmd},
    {"dataformats", "Data format commands", "This is the root command for actions that act on Data formats",
     &DataFormatCmd},
    {"jobs", "Job commands", "This is the root command for actions that act on jobs", &JobsCmd},
    {"metadatamodels", "Metadata model commands", "This is the root command for actions that act on metadata models",
     &MetadataModelsCmd},
    {"pipelines", "Pipeline commands", "This is the root command for actions that act on pipelines", &PipelineCmd},
    {"projectanalyses", "Project analyses commands",
     "This is the root command for actions that act on projects analysis", &ProjectAnalysesCmd},
    {"projectdata", "Project Data commands", "This is the root command for actions that act on projects data",
     &ProjectsDataCmd},
    {"projectpipelines", "Project pipeline commands",
     "This is the root command for actions that act on projects pipeline", &ProjectsPipelineCmd},
    {"projects", "Project commands", "This is the root command for actions that act on projects", &ProjectsCmd},
    {"projectsamples", "Project samples commands", "This is the root command for actions that act on projects samples",
     &ProjectSamplesCmd},
    {"regions", "Region commands", "This is the root command for actions that act on regions", &RegionsCmd},
    {"storagebundles", "Storage bundle commands", "This is the root command for actions that act on storage bundles",
     &StorageBundlesCmd},
    {"storageconfigurations", "Storage configurations commands",
     "This is the root command for actions that act on storage configurations", &StorageConfigurationsCmd},
    {"tokens", "Tokens commands", "This is the root command for actions that act on tokens", &TokensCmd},
};

// Turns an index rule into the framework's check, reading only the bounds that the rule uses:
// exactly(1) becomes ExactArgs(1), and atMost(1), stored as min 0 and max 1, becomes
// MaximumNArgs(1).
support::cli::PositionalArgs makeRule(const Args& a) {
  switch (a.rule) {
    case ArgRule::Unchecked:
      // An empty rule, so the index itself imposes no argument check.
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
  // Reached only by a value outside the enumerators, which is treated like Unchecked.
  return {};
}

// The command at a path of words below root, or nullptr.
support::cli::Command* findPath(support::cli::Command& root, std::string_view path) {
  // An empty path yields root itself. For "projectpipelines create" the first pass looks up
  // characters 0 to 15 and the second 17 to 22; start then becomes 24, past the size of 23, and
  // the loop ends. An unknown word makes cmd null and stops the walk at once.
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

// Creates one command from its row. The order is fixed: basic fields, attachment to the parent,
// shared flags, the command's own step, and last the required marks.
void attachRow(support::cli::Command& root, const IndexRow& row) {
  support::cli::Command* parent = findPath(root, row.parent);
  if (parent == nullptr) std::abort();  // a row names a parent that comes later in the index

  auto owned = std::make_unique<support::cli::Command>();
  // The reference is taken before ownership moves to the parent. Moving the unique_ptr does not
  // move the command, so cmd can still be used after AddCommand.
  support::cli::Command& cmd = *owned;
  cmd.Use = std::string(row.use);
  cmd.Short = std::string(row.shortText);
  cmd.Args = makeRule(row.args);
  cmd.Hidden = row.hidden;
  // None and Own both assign nothing here; with Own the define step below supplies the pre-run.
  switch (row.preRun) {
    case PreRun::Project:
      cmd.PreRunE = preRunProjectE;
      break;
    case PreRun::ProjectList:
      cmd.PreRunE = preRunProjectListE;
      break;
    case PreRun::None:
    case PreRun::Own:
      break;
  }
  parent->AddCommand(std::move(owned));

  // The full path is complete from here on, which ListFlags relies on.
  if (row.projectIdFlag) ProjectContextFlags(cmd);
  if (row.listFlags) ListFlags(cmd, std::string(row.defaultSort));
  // Runs after the row's fields are set, so this step can still change them.
  if (row.define != nullptr) row.define(cmd);
  // Comes after the define step because a required flag may be one that this step adds.
  for (std::string_view name : row.required) {
    if (cmd.MarkFlagRequired(name)) std::abort();  // the row names a flag its step does not define
  }
}

}  // namespace

// Groups must exist before the rows are attached, since findPath looks for parents among the
// commands already in the tree. It is meant to run once per root: a second call would add the
// groups again and redirect the global pointers.
void AttachResourceCommands(support::cli::Command& root) {
  for (const Group& g : groups) {
    auto group = std::make_unique<support::cli::Command>();
    group->Use = g.name;
    group->Short = g.shortText;
    group->Long = g.longText;
    // Every group gets the same persistent pre-run, declared outside this namespace block.
    group->PersistentPreRunE = PersistentPreRunE;
    *g.object = &root.AddCommand(std::move(group));
  }
  for (const IndexRow& row : Index()) attachRow(root, row);
}

// Binds the context flags first, ignoring the result, and only then looks at ProjectId. A command
// passes if its path is on the exempt list or the id is not empty.
support::Err preRunProjectE(support::cli::Command& cmd, const support::cli::ArgList&) {
  (void)BindContextFlags(cmd);
  // The path begins with the root's name, so the entries match only while that name equals
  // AppName.
  const std::string path = cmd.CommandPath();
  if (std::find(commandsProjectIdNeeded.begin(), commandsProjectIdNeeded.end(), path) !=
      commandsProjectIdNeeded.end()) {
    // "projects create" ends here, for example, and succeeds even with an empty ProjectId.
    return std::nullopt;
  }
  if (!ProjectId.empty()) return std::nullopt;
  return support::Error("Project Id is not available.");
}

// Extends the project pre-run for list commands. The list flags are bound only once the project
// check has passed; on an error they are left untouched.
support::Err preRunProjectListE(support::cli::Command& cmd, const support::cli::ArgList& args) {
  if (support::Err e = preRunProjectE(cmd, args)) return e;
  BindListFlags(cmd);
  return std::nullopt;
}

}  // namespace veskv2::cmd::vesk
