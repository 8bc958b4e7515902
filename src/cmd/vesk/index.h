#pragma once
// The index of the command tree: one row per command with the texts, the
// argument rule, the pre-run and the shared flags that the tree gives it, and
// the step of the command's own file (long text, run function, own flags).
#include <string_view>
#include <vector>

#include "support/cli/cli.h"

namespace veskv2::cmd::vesk {

enum class ArgRule { Unchecked, None, Exactly, AtMost, AtLeast, Between };

struct Args {
  ArgRule rule = ArgRule::Unchecked;
  int min = 0;
  int max = 0;
};

inline constexpr Args unchecked{ArgRule::Unchecked};
inline constexpr Args noArgs{ArgRule::None};
inline constexpr Args exactly(int n) { return {ArgRule::Exactly, n, n}; }
inline constexpr Args atMost(int n) { return {ArgRule::AtMost, 0, n}; }
inline constexpr Args atLeast(int n) { return {ArgRule::AtLeast, n, 0}; }
inline constexpr Args between(int a, int b) { return {ArgRule::Between, a, b}; }

// Own: the command's step sets its pre-run itself.
enum class PreRun { None, Project, ProjectList, Own };

struct IndexRow {
  std::string_view parent{};  // the parent's path below the root: "projects", "projectpipelines create"
  std::string_view use{};
  std::string_view shortText{};
  Args args{};
  PreRun preRun = PreRun::None;
  bool projectIdFlag = false;
  bool listFlags = false;
  std::string_view defaultSort{};
  std::vector<std::string_view> required{};
  bool hidden = false;
  void (*define)(support::cli::Command&) = nullptr;
};

// The rows, in the order of their source files.
const std::vector<IndexRow>& Index();

// ---- the steps of the command files
void defineAnalysisStoragesList(support::cli::Command& cmd);
void defineDataFormatsList(support::cli::Command& cmd);
void defineJobsGet(support::cli::Command& cmd);
void defineMetadataModelsList(support::cli::Command& cmd);
void definePipelinesGet(support::cli::Command& cmd);
void definePipelinesList(support::cli::Command& cmd);
void defineProjectsCreate(support::cli::Command& cmd);
void defineProjectsEnter(support::cli::Command& cmd);
void defineProjectsExit(support::cli::Command& cmd);
void defineProjectsGet(support::cli::Command& cmd);
void defineProjectsList(support::cli::Command& cmd);
void defineRegionsList(support::cli::Command& cmd);
void defineStorageBundlesList(support::cli::Command& cmd);
void defineStorageConfigurationsList(support::cli::Command& cmd);
void defineTokensCreate(support::cli::Command& cmd);
void defineTokensRefresh(support::cli::Command& cmd);

}  // namespace veskv2::cmd::vesk
