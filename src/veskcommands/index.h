#pragma once
// The index of the command tree (commands.def): one row per command with the
// texts, the argument rule, the pre-run and the shared flags that the tree
// gives it, and the step of the command's own file (long text, run function,
// own flags).
#include <array>
#include <span>
#include <string_view>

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
  std::string_view longText{};  // of a holder; a command's own step sets its long text
  Args args{};
  PreRun preRun = PreRun::None;
  bool projectIdFlag = false;
  bool listFlags = false;
  std::string_view defaultSort{};
  std::array<std::string_view, 4> required{};  // empty names are no flag
  bool hidden = false;
  void (*define)(support::cli::Command&) = nullptr;
};

struct GroupRow {
  std::string_view name;
  std::string_view shortText;
  std::string_view longText;
  support::cli::Command** object;
};

// The rows of commands.def, in its order.
std::span<const IndexRow> Index();
std::span<const GroupRow> Groups();

// ---- the steps of the command files
#define VESK_COMMAND(define, ...) void define(support::cli::Command& cmd);
#include "veskcommands/commands.def"

}  // namespace veskv2::cmd::vesk
