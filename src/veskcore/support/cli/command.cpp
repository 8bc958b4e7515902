/*
 * Builds a tree of commands, finds the one a command line names, parses its flags and runs it
 * through hooks and checks. Find walks down from the root word by word and leaves the flags in the
 * rest, so parseFlags can read them with the found command's own and inherited flags. The root
 * holds the state that a whole run shares: initializers, flags-parsed hooks, output stream and the
 * mark that default commands were added. Children may come from a provider that runs at the first
 * call of children(), so code that must not build a branch reads children_ directly.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "support/cli/cli.h"
#include "support/cli/internal.h"
#include "support/common/ascii.h"

namespace support::cli {
namespace {

std::string countText(std::size_t n) { return std::to_string(n); }

// Whether a flag word found while looking for command words consumes the next
// word as its value. Unknown flags are taken to need one.
bool consumesNext(const Command& cmd, const std::string& word) {
  // The size test keeps a bare "--" out of this branch; it then fails the next test too and
  // consumes nothing. These rules must agree with parseFlags, or a flag's value would be taken for
  // a command name.
  if (word.size() > 2 && word[0] == '-' && word[1] == '-') {
    if (word.find('=') != std::string::npos) return false;
    const Flag* f = cmd.LookupFlag(std::string_view(word).substr(2));
    return f == nullptr || f->NoOptDefault().empty();
  }
  if (word.size() == 2 && word[0] == '-' && word[1] != '-') {
    const Flag* f = cmd.LookupShorthand(word[1]);
    return f == nullptr || f->NoOptDefault().empty();
  }
  return false;
}

// Positions of the words of args that are neither flags nor flag values, up to "--".
std::vector<std::size_t> wordPositions(const ArgList& args, const Command& cmd) {
  // Lone "-" and empty words get no position, so they never name a command, although parseFlags
  // later keeps them as positional words.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (consumesNext(cmd, s)) {
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') positions.push_back(i);
  }
  return positions;
}

// The first command word of args, or nullptr.
const std::string* firstWord(const ArgList& args, const Command& cmd) {
  // The result points into args, so it is valid only while args stays unchanged.
  std::vector<std::size_t> positions = wordPositions(args, cmd);
  return positions.empty() ? nullptr : &args[positions.front()];
}

// args without the first command word equal to x.
ArgList withoutWord(const ArgList& args, const Command& cmd, const std::string& x) {
  ArgList out = args;
  // Searching the positions rather than all of args protects flag values: with a --name flag that
  // needs a value, {"--name", "get", "get"} has the single position 2, so the second "get" goes
  // and the value stays.
  for (std::size_t i : wordPositions(args, cmd)) {
    if (args[i] == x) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return out;
}

// The OwnLayout detail marks the text as already laid out over several lines, and it is attached
// even when there are no suggestions.
Error unknownCommand(const Command& cmd, const std::string& word) {
  std::string text = "unknown command " + Quote(word) + " for " + Quote(cmd.CommandPath());
  std::vector<std::string> suggestions = cmd.SuggestionsFor(word);
  if (!suggestions.empty()) {
    text += "\n\nDid you mean this?\n";
    for (const std::string& s : suggestions) text += "\t" + s + "\n";
  }
  return Error(text, std::make_shared<const OwnLayout>());
}

}  // namespace

// Edit distance that ignores ASCII case and counts bytes, so a character of several UTF-8 bytes
// can cost more than one edit. Two rows are enough because each row depends only on the one before
// it.
int Levenshtein(std::string_view a, std::string_view b) {
  std::string s = ToLowerAscii(a), t = ToLowerAscii(b);
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  // Row 0: turning an empty text into the first j bytes of t takes j insertions.
  for (std::size_t j = 0; j <= t.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= s.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= t.size(); ++j) {
      int cost = s[i - 1] == t[j - 1] ? 0 : 1;
      // The cheapest of deleting from s, inserting from t, or replacing (free when the bytes
      // match). "lst" against "list" gives 1, for the inserted "i".
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap left the last finished row in prev; with an empty s the loop never ran and this is
  // the length of t.
  return prev[t.size()];
}

// ---------------------------------------------------------------- argument rules

PositionalArgs NoArgs() {
  // Words get here only under a runnable command, since Find has already rejected those left under
  // a command that just holds others. This error carries no suggestions.
  return [](const Command& cmd, const ArgList& args) -> Err {
    if (!args.empty()) return Error("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()));
    return {};
  };
}

PositionalArgs ArbitraryArgs() {
  return [](const Command&, const ArgList&) -> Err { return {}; };
}

PositionalArgs ExactArgs(int n) {
  // n must not be negative: the cast to size_t would turn -1 into a huge count. The same holds for
  // the other counted rules.
  return [n](const Command&, const ArgList& args) -> Err {
    if (args.size() != static_cast<std::size_t>(n)) {
      return Error("accepts " + std::to_string(n) + " arg(s), received " + countText(args.size()));
    }
    return {};
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](const Command&, const ArgList& args) -> Err {
    if (args.size() > static_cast<std::size_t>(n)) {
      return Error("accepts at most " + std::to_string(n) + " arg(s), received " + countText(args.size()));
    }
    return {};
  };
}

PositionalArgs MinimumNArgs(int n) {
  return [n](const Command&, const ArgList& args) -> Err {
    if (args.size() < static_cast<std::size_t>(n)) {
      return Error("requires at least " + std::to_string(n) + " arg(s), only received " + countText(args.size()));
    }
    return {};
  };
}

PositionalArgs RangeArgs(int min, int max) {
  return [min, max](const Command&, const ArgList& args) -> Err {
    // Both ends are included: RangeArgs(1, 2) accepts one or two words and rejects none or three.
    if (args.size() < static_cast<std::size_t>(min) || args.size() > static_cast<std::size_t>(max)) {
      return Error("accepts between " + std::to_string(min) + " and " + std::to_string(max) + " arg(s), received " +
                   countText(args.size()));
    }
    return {};
  };
}

// ---------------------------------------------------------------- tree

Command::Command() = default;

Command::Command(CommandSpec spec)
    : Use(std::move(spec.Use)),
      Short(std::move(spec.Short)),
      Long(std::move(spec.Long)),
      Example(std::move(spec.Example)),
      Version(std::move(spec.Version)),
      Hidden(spec.Hidden),
      Args(std::move(spec.Args)),
      PersistentPreRunE(std::move(spec.PersistentPreRunE)),
      PreRunE(std::move(spec.PreRunE)),
      RunE(std::move(spec.RunE)) {}

Command::~Command() = default;

// Names are not checked for duplicates; when two children share one, FindChild returns the one
// added first. The child has a single parent_, so adding it elsewhere later redirects its path and
// inherited flags to the new parent.
Command& Command::AddCommand(Command& child) {
  child.parent_ = this;
  children_.push_back(&child);
  return child;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The reference is taken before the move and stays good, because moving the pointer does not
  // move the command. The child must not be null.
  Command& ref = *child;
  owned_.push_back(std::move(child));
  return AddCommand(ref);
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// A const call can therefore change the tree: the first one runs the provider, and later ones just
// return the list.
const std::vector<Command*>& Command::children() const {
  if (childrenProvider_) {
    // The provider is taken out before it runs, because it may call back into children() through a
    // lookup or listing; left in place it would run again and again. The explicit nullptr is
    // needed since a moved-from std::function has no guaranteed state.
    auto provider = std::move(childrenProvider_);
    childrenProvider_ = nullptr;
    auto& self = const_cast<Command&>(*this);
    provider(self);
    // Commands made after the run began get what the others got at its start.
    if (Root().defaultCommandsAdded_) {
      // The walk reads children_ directly, so deeper providers stay pending and do this for their
      // own children when they run. Children that already have a help flag are left as they are.
      std::vector<Command*> todo = children_;
      while (!todo.empty()) {
        Command* c = todo.back();
        todo.pop_back();
        c->ensureHelpFlag();
        todo.insert(todo.end(), c->children_.begin(), c->children_.end());
      }
    }
  }
  return children_;
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out = children();
  // Sorts a copy, so the stored order stays the order of adding; the stable sort keeps that order
  // between equal names.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command* Command::FindChild(std::string_view name) const {
  for (Command* c : children()) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

std::string Command::Name() const {
  std::size_t space = Use.find(' ');
  return space == std::string::npos ? Use : Use.substr(0, space);
}

std::string Command::CommandPath() const {
  // The recursion ends at the root. Usage hints are dropped at each level because Name() cuts Use
  // at the first blank.
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  // Only the last part keeps its hint: Use "get [project id]" under "app" gives "app get [project
  // id] [flags]" when a visible flag is not hidden. A Use that already says [flags] does not get
  // it twice.
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + Use : Use;
  bool hasFlags = false;
  for (const Flag* f : VisibleFlags()) hasFlags = hasFlags || !f->Hidden();
  if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::IsAvailableCommand() const {
  if (Hidden) return false;
  // The help command directly under the root counts as unavailable; the completion code adds it
  // back for its own lists.
  if (parent_ != nullptr && Name() == "help" && parent_->parent_ == nullptr) return false;
  // Testing this before the children avoids running a provider just to learn that a runnable
  // command is available.
  if (Runnable()) return true;
  for (const Command* c : children()) {
    if (c->IsAvailableCommand()) return true;
  }
  return false;
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  const std::string typedLower = ToLowerAscii(typed);
  for (const Command* c : children()) {
    if (!c->IsAvailableCommand()) continue;
    const std::string name = c->Name();
    // The prefix test catches long names that edit distance misses: "proj" is 4 edits from
    // "projects" but still suggests it.
    if (Levenshtein(typed, name) <= 2 || ToLowerAscii(name).starts_with(typedLower)) out.push_back(name);
  }
  return out;
}

// ---------------------------------------------------------------- flags

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistentFlags_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char shorthand) const {
  if (Flag* f = flags_.ShorthandLookup(shorthand)) return f;
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistentFlags_.ShorthandLookup(shorthand)) return f;
  }
  return nullptr;
}

namespace {
void sortByName(std::vector<Flag*>& flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });
}
}  // namespace

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out = flags_.All();
  for (Flag* f : persistentFlags_.All()) {
    // On a name clash between the two sets the local flag is kept, the same choice LookupFlag
    // makes.
    if (flags_.Lookup(f->Name()) == nullptr) out.push_back(f);
  }
  sortByName(out);
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* f : c->persistentFlags_.All()) {
      // Comparing with what LookupFlag returns drops flags shadowed here or by a nearer parent, so
      // each name appears at most once.
      if (LookupFlag(f->Name()) == f) out.push_back(f);
    }
  }
  sortByName(out);
  return out;
}

std::vector<Flag*> Command::VisibleFlags() const {
  std::vector<Flag*> out = LocalFlags();
  std::vector<Flag*> inherited = InheritedFlags();
  out.insert(out.end(), inherited.begin(), inherited.end());
  sortByName(out);
  return out;
}

Err Command::MarkFlagRequired(std::string_view name) {
  // The local set is tried first; a name found in neither set gets its error from the persistent
  // one.
  if (flags_.Lookup(name) != nullptr) return flags_.MarkRequired(name);
  return persistentFlags_.MarkRequired(name);
}

Err Command::MarkPersistentFlagRequired(std::string_view name) { return persistentFlags_.MarkRequired(name); }

// The flag is local because Execute reads helpFlagValue_ of the very command it found. When the
// program already has its own visible "help" flag, nothing is added and helpFlagValue_ stays
// false. If 'h' is taken, only the long form is defined.
void Command::ensureHelpFlag() {
  if (LookupFlag("help") != nullptr) return;
  std::string shorthand = LookupShorthand('h') == nullptr ? "h" : "";
  std::string name = Name();
  flags_.BoolVarP(&helpFlagValue_, "help", shorthand, false, "help for " + (name.empty() ? "this command" : name));
}

void Command::ensureVersionFlag() {
  if (Version.empty() || LookupFlag("version") != nullptr) return;
  std::string shorthand = LookupShorthand('v') == nullptr ? "v" : "";
  std::string name = Name();
  flags_.BoolVarP(&versionFlagValue_, "version", shorthand, false,
                  "version for " + (name.empty() ? "this command" : name));
}

// Safe to repeat: default commands are added once, and the flag helpers return early when the flag
// exists. It has to run before any lookup, so Execute and the completion generators call it first.
void Command::ensureDefaultCommands() {
  Command& root = Root();
  if (!root.defaultCommandsAdded_) {
    // Set before HasSubCommands, which may run the root's provider: children() looks at this mark
    // to decide whether new children need their help flag.
    root.defaultCommandsAdded_ = true;
    if (root.HasSubCommands()) AddDefaultCommands(root);
  }
  // Every command gets --help, so that it is known wherever it is typed
  // (children not made yet get it when they are made).
  std::vector<Command*> todo{&root};
  while (!todo.empty()) {
    Command* c = todo.back();
    todo.pop_back();
    c->ensureHelpFlag();
    if (c == &root) c->ensureVersionFlag();
    // Using children_ instead of children() keeps pending providers from running, so a run does
    // not build branches it never reaches.
    todo.insert(todo.end(), c->children_.begin(), c->children_.end());
  }
}

Err Command::parseFlags(const ArgList& args) {
  // Words and flags may be mixed in any order; words collect in positional_ in the order typed.
  // Parsing stops at the first error, with earlier flags already set.
  positional_.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // "-" and the empty word count as positional words.
    if (s.size() < 2 || s[0] != '-') {
      positional_.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        // Everything after "--" is taken as it is, even words that start with a dash; the "--"
        // itself is dropped.
        positional_.insert(positional_.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        return {};
      }
      std::string_view body = std::string_view(s).substr(2);
      if (body[0] == '-' || body[0] == '=') return Error("bad flag syntax: " + s);
      std::size_t eq = body.find('=');
      // Only the first '=' splits: "--name=a=b" sets name to "a=b". Without '=' the position is
      // npos and substr takes the whole body.
      std::string_view name = body.substr(0, eq);
      Flag* flag = LookupFlag(name);
      if (flag == nullptr) return Error("unknown flag: --" + std::string(name));
      std::string value;
      // The order decides the value: text after '=', then the bare-flag default, then the next
      // word. A switch therefore never takes the next word, while a flag that needs a value takes
      // it even when it starts with a dash.
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (!flag->NoOptDefault().empty()) {
        value = flag->NoOptDefault();
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return Error("flag needs an argument: " + s);
      }
      if (Err e = flag->Set(value)) return e;
      continue;
    }
    // One or more one-letter flags: -abc, -kvalue, -k value, -k=value.
    std::string_view shorthands = std::string_view(s).substr(1);
    // Each round handles one letter. With a switch v and a value flag n, "-vn5" first sets v to
    // its bare-flag default and leaves "n5"; then n takes "5" and the loop ends.
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* flag = LookupShorthand(c);
      if (flag == nullptr) {
        // The cast keeps bytes above 127 from turning negative and widening into a wrong
        // character.
        return Error("unknown shorthand flag: " + QuoteRune(static_cast<unsigned char>(c)) + " in -" +
                     std::string(shorthands));
      }
      std::string value;
      std::string_view rest = shorthands.substr(1);
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        rest = {};
      } else if (!flag->NoOptDefault().empty()) {
        value = flag->NoOptDefault();
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        rest = {};
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return Error("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(c)) + " in -" +
                     std::string(shorthands));
      }
      if (Err e = flag->Set(value)) return e;
      shorthands = rest;
    }
  }
  return {};
}

// ---------------------------------------------------------------- hooks and output

void Command::OnInitialize(std::function<void()> hook) { Root().initializers_.push_back(std::move(hook)); }

// The hook goes to the root at the time of the call. A command not yet added to its tree is its
// own root, so add it first, or Execute on the final root will not see the hook.
void Command::OnFlagsParsed(std::function<Err(Command&)> hook) { Root().flagsParsedHooks_.push_back(std::move(hook)); }

std::ostream& Command::Out() const {
  const Command& root = Root();
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

HelpFunc Command::GetHelpFunc() {
  // The function is returned as a copy, and it receives the command being asked about, not the
  // ancestor that set it.
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->helpFunc_) return c->helpFunc_;
  }
  return [](Command& cmd, const ArgList&) { cmd.Out() << cmd.HelpText() << std::flush; };
}

void Command::Help() { GetHelpFunc()(*this, {}); }

// ---------------------------------------------------------------- running

Result<Command*> Command::Find(const ArgList& args, ArgList* rest) {
  // For {"projects", "list", "5"} cmd moves from the root to projects and then to list, and "5"
  // stays in the rest because list has no such child. Only the providers along this path run.
  Command* cmd = this;
  ArgList remaining = args;
  for (;;) {
    // Flags are judged by the command reached so far, so one typed before a command name must be
    // known to that parent to be recognised as a switch.
    const std::string* word = firstWord(remaining, *cmd);
    if (word == nullptr) break;
    Command* next = cmd->FindChild(*word);
    if (next == nullptr) break;
    remaining = withoutWord(remaining, *cmd, *word);
    cmd = next;
  }
  // Words left under a command that only holds commands name no command:
  // such a command never reaches its argument rule, so none can accept them.
  // Under a root without a rule of its own they name none either.
  if (cmd->HasSubCommands() && (!cmd->Runnable() || (cmd->parent_ == nullptr && !cmd->Args))) {
    if (const std::string* word = firstWord(remaining, *cmd)) return unknownCommand(*cmd, *word);
  }
  if (rest != nullptr) *rest = std::move(remaining);
  return cmd;
}

Err Command::Execute(const ArgList& args) {
  // Always starts from the root, even when called on a child.
  Command& root = Root();
  root.ensureDefaultCommands();

  ArgList rest;
  auto found = root.Find(args, &rest);
  if (!found) return found.error();
  Command& cmd = **found;

  if (Err e = cmd.parseFlags(rest)) return e;
  for (auto& hook : root.flagsParsedHooks_) {
    if (Err e = hook(cmd)) return e;
  }

  if (cmd.helpFlagValue_) {
    // Help functions get the full original args, while rules, pre-runs and run functions get only
    // the positional words.
    cmd.GetHelpFunc()(cmd, args);
    return {};
  }
  // Only the root was given the version flag by ensureVersionFlag, so versionFlagValue_ can be
  // true only there.
  if (!cmd.Version.empty() && cmd.versionFlagValue_) {
    cmd.Out() << cmd.Name() << " version " << cmd.Version << "\n" << std::flush;
    return {};
  }
  if (!cmd.Runnable()) {
    cmd.GetHelpFunc()(cmd, args);
    return {};
  }

  // Runs after the help and version exits, so those answers do not depend on what the initializers
  // set up.
  for (auto& init : root.initializers_) init();

  const ArgList& words = cmd.positional_;
  if (cmd.Args) {
    if (Err e = cmd.Args(cmd, words)) return e;
  }
  // The search stops at the first one found: a command's own persistent pre-run replaces its
  // parents' instead of adding to them. It is handed cmd, the command being run, not the owner p.
  for (Command* p = &cmd; p != nullptr; p = p->parent_) {
    if (p->PersistentPreRunE) {
      if (Err e = p->PersistentPreRunE(cmd, words)) return e;
      break;
    }
  }
  if (cmd.PreRunE) {
    if (Err e = cmd.PreRunE(cmd, words)) return e;
  }

  // Checked after the pre-runs, so a pre-run can still supply a required flag with Flag::Set,
  // which marks it changed.
  std::vector<std::string> missing;
  for (const Flag* f : cmd.VisibleFlags()) {
    if (f->Required() && !f->Changed()) missing.push_back(f->Name());
  }
  if (!missing.empty()) {
    std::string names;
    // Only the inner quotes are added here; for a and b the final text reads "a", "b", in name
    // order as VisibleFlags sorts them.
    for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? "\", \"" : "") + missing[i];
    return Error("required flag(s) \"" + names + "\" not set");
  }

  return cmd.RunE(cmd, words);
}

}  // namespace support::cli
