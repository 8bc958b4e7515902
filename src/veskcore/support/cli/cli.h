#pragma once
// A small command framework: a tree of commands with flags, argument rules,
// hooks, help pages and shell completion scripts.
//
// One command line runs in this order (Command::Execute on the root):
//   1. find the command from the leading words (unknown words under a command
//      without run function are an error, with suggestions);
//   2. parse the flags (own and inherited), then the root's flags-parsed hooks;
//   3. --help: print the help page, succeed;
//   4. --version (root only, when Version is set): print the version line, succeed;
//   5. no run function: print the help page, succeed;
//   6. the root's initializers, in order;
//   7. the argument rule;
//   8. the nearest persistent pre-run (the command's own or its nearest parent's);
//   9. the command's own pre-run;
//  10. the required flags;
//  11. the run function.
// Errors are returned, never printed.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/error.h"

namespace support::cli {

class Command;
class FlagSet;

// ---------------------------------------------------------------- quoting

// Double-quoted text with Go-style escapes: \" \\ \a \b \f \n \r \t \v,
// \xNN for bytes that are not UTF-8, \uNNNN / \UNNNNNNNN for non-printable
// characters; printable UTF-8 is kept as it is.
std::string Quote(std::string_view text);
// The same for one character, in single quotes ('x', '\'').
std::string QuoteRune(char32_t rune);

// The detail of an error whose text the framework lays out over several
// lines (an unknown command and the suggestions under it); the words it takes
// from the command line are written with Quote.
struct OwnLayout : ErrorDetail {};

// ---------------------------------------------------------------- flags

// The value behind a flag: parses text into the caller's storage.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Parses and stores text; the error is the parser's own text
  // (for example: strconv.ParseInt: parsing "x": invalid syntax).
  virtual Err Set(std::string_view text) = 0;
  // The current value as text ("[a,b]" for lists).
  virtual std::string String() const = 0;
  // "string", "bool", "int", "int32", "int64", "stringArray".
  virtual std::string_view Type() const = 0;
  // The list of values for list flags, else the single value.
  virtual std::vector<std::string> Values() const { return {String()}; }
};

class Flag {
 public:
  Flag(std::string name, std::string shorthand, std::string usage, std::unique_ptr<FlagValue> value,
       std::string noOptDefault);

  const std::string& Name() const { return name_; }
  // One letter, or empty.
  const std::string& Shorthand() const { return shorthand_; }
  const std::string& Usage() const { return usage_; }
  std::string_view TypeName() const { return value_->Type(); }
  // The value text at definition time.
  const std::string& DefaultText() const { return default_; }
  std::string ValueText() const { return value_->String(); }
  std::vector<std::string> Values() const { return value_->Values(); }
  // The value used when the flag is named without a value ("true" for switches), or empty.
  const std::string& NoOptDefault() const { return noOptDefault_; }
  // True once the flag was set from the command line (or by Set).
  bool Changed() const { return changed_; }
  bool Hidden() const { return hidden_; }
  bool Required() const { return required_; }

  void SetHidden(bool hidden) { hidden_ = hidden; }
  void SetRequired(bool required) { required_ = required; }
  // Sets the value as if given on the command line; marks the flag changed.
  // Error: invalid argument "v" for "-k, --name" flag: <parser error>
  Err Set(std::string_view text);
  // "-k, --name" or "--name", as used in error texts.
  std::string DisplayName() const;
  FlagValue& Value() { return *value_; }
  const FlagValue& Value() const { return *value_; }

 private:
  std::string name_, shorthand_, usage_, default_, noOptDefault_;
  std::unique_ptr<FlagValue> value_;
  bool changed_ = false;
  bool hidden_ = false;
  bool required_ = false;
};

// The flags defined on one command (its local or its persistent ones).
// A name defined twice in one set, or a shorthand longer than one letter,
// is a programming error and aborts.
class FlagSet {
 public:
  FlagSet();
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  Flag& StringVar(std::string* target, std::string_view name, std::string_view defaultValue, std::string_view usage);
  Flag& StringVarP(std::string* target, std::string_view name, std::string_view shorthand,
                   std::string_view defaultValue, std::string_view usage);
  Flag& BoolVar(bool* target, std::string_view name, bool defaultValue, std::string_view usage);
  Flag& BoolVarP(bool* target, std::string_view name, std::string_view shorthand, bool defaultValue,
                 std::string_view usage);
  // 64-bit integer, type name "int".
  Flag& IntVar(std::int64_t* target, std::string_view name, std::int64_t defaultValue, std::string_view usage);
  Flag& IntVarP(std::int64_t* target, std::string_view name, std::string_view shorthand, std::int64_t defaultValue,
                std::string_view usage);
  Flag& Int64Var(std::int64_t* target, std::string_view name, std::int64_t defaultValue, std::string_view usage);
  Flag& Int32Var(std::int32_t* target, std::string_view name, std::int32_t defaultValue, std::string_view usage);
  Flag& Int32VarP(std::int32_t* target, std::string_view name, std::string_view shorthand, std::int32_t defaultValue,
                  std::string_view usage);
  // One value per occurrence; commas are not separators.
  Flag& StringArrayVar(std::vector<std::string>* target, std::string_view name,
                       const std::vector<std::string>& defaultValue, std::string_view usage);
  Flag& StringArrayVarP(std::vector<std::string>* target, std::string_view name, std::string_view shorthand,
                        const std::vector<std::string>& defaultValue, std::string_view usage);
  // The same kinds with the value kept in the flag (read it with ValueText() / Values()).
  Flag& String(std::string_view name, std::string_view shorthand, std::string_view defaultValue,
               std::string_view usage);
  Flag& Bool(std::string_view name, std::string_view shorthand, bool defaultValue, std::string_view usage);
  Flag& Int(std::string_view name, std::string_view shorthand, std::int64_t defaultValue, std::string_view usage);
  Flag& Int32(std::string_view name, std::string_view shorthand, std::int32_t defaultValue, std::string_view usage);
  Flag& StringArray(std::string_view name, std::string_view shorthand, const std::vector<std::string>& defaultValue,
                    std::string_view usage);
  // Any value; noOptDefault is the value of the bare flag (empty: the flag needs a value).
  Flag& Var(std::unique_ptr<FlagValue> value, std::string_view name, std::string_view shorthand, std::string_view usage,
            std::string_view noOptDefault = {});

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(char shorthand) const;
  // Flags in definition order.
  const std::vector<Flag*>& All() const { return order_; }
  // Flags sorted by name.
  std::vector<Flag*> Sorted() const;
  bool Empty() const { return order_.empty(); }

  // Error when no such flag.
  Err MarkHidden(std::string_view name);
  Err MarkRequired(std::string_view name);

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<Flag*> order_;
};

// ---------------------------------------------------------------- commands

using ArgList = std::vector<std::string>;
using RunFunc = std::function<Err(Command&, const ArgList&)>;
using HelpFunc = std::function<void(Command&, const ArgList&)>;
// The positional-argument rule of a command; an empty one accepts anything.
using PositionalArgs = std::function<Err(const Command&, const ArgList&)>;

// "unknown command %q for %q" when any word is given.
PositionalArgs NoArgs();
PositionalArgs ArbitraryArgs();
PositionalArgs ExactArgs(int n);             // "accepts %d arg(s), received %d"
PositionalArgs MaximumNArgs(int n);          // "accepts at most %d arg(s), received %d"
PositionalArgs MinimumNArgs(int n);          // "requires at least %d arg(s), only received %d"
PositionalArgs RangeArgs(int min, int max);  // "accepts between %d and %d arg(s), received %d"

// The descriptive fields of a command, for brace initialisation.
struct CommandSpec {
  std::string Use{};
  std::string Short{};
  std::string Long{};
  std::string Example{};
  std::string Version{};
  bool Hidden = false;
  PositionalArgs Args{};
  RunFunc PersistentPreRunE{};
  RunFunc PreRunE{};
  RunFunc RunE{};
};

class Command {
 public:
  Command();
  explicit Command(CommandSpec spec);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Name first, then a usage hint shown in help ("get [project id]").
  std::string Use;
  std::string Short;
  std::string Long;
  std::string Example;
  // Root only: enables --version / -v.
  std::string Version;
  // Runs normally but is left out of help, suggestions and completion.
  bool Hidden = false;
  PositionalArgs Args;
  RunFunc PersistentPreRunE;
  RunFunc PreRunE;
  RunFunc RunE;

  // ---- tree
  // The child stays owned by the caller and must outlive this command.
  Command& AddCommand(Command& child);
  // The child is owned by this command.
  Command& AddCommand(std::unique_ptr<Command> child);
  Command* Parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;
  bool HasParent() const { return parent_ != nullptr; }
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  bool HasSubCommands() const { return !children().empty(); }
  // Makes the children on first use: provider adds them the first time the
  // tree below this command is looked at (a lookup, a listing, help,
  // completion), so a run builds only the branches it reaches.
  void SetChildrenProvider(std::function<void(Command&)> provider) { childrenProvider_ = std::move(provider); }
  // True while the provider has not made the children yet.
  bool ChildrenPending() const { return static_cast<bool>(childrenProvider_); }
  // The child with this exact name, or nullptr.
  Command* FindChild(std::string_view name) const;
  // The first word of Use.
  std::string Name() const;
  // Names from the root down, joined by blanks ("app projects list").
  std::string CommandPath() const;
  // Parent's path and Use, with " [flags]" when the command has flags.
  std::string UseLine() const;
  bool Runnable() const { return static_cast<bool>(RunE); }
  // Not hidden, and runnable or holding an available command.
  bool IsAvailableCommand() const;

  // ---- flags
  // Local flags: only this command.
  FlagSet& Flags() { return flags_; }
  const FlagSet& Flags() const { return flags_; }
  // Persistent flags: this command and every command below it.
  FlagSet& PersistentFlags() { return persistentFlags_; }
  const FlagSet& PersistentFlags() const { return persistentFlags_; }
  // A flag visible to this command: local, own persistent, then the parents' persistent.
  Flag* LookupFlag(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;
  // Local and own persistent flags, sorted by name (hidden included).
  std::vector<Flag*> LocalFlags() const;
  // The parents' persistent flags not shadowed here, sorted by name (hidden included).
  std::vector<Flag*> InheritedFlags() const;
  // All flags visible to this command, sorted by name.
  std::vector<Flag*> VisibleFlags() const;
  // Marks a local or own persistent flag required; error when no such flag.
  Err MarkFlagRequired(std::string_view name);
  Err MarkPersistentFlagRequired(std::string_view name);
  // Positional words of the last run (after flag parsing).
  const ArgList& PositionalWords() const { return positional_; }

  // ---- hooks registered on the root
  // Run in order before the argument rule of every runnable command (step 6).
  void OnInitialize(std::function<void()> hook);
  // Run in order right after flag parsing, before --help (step 2); an error ends the run.
  void OnFlagsParsed(std::function<Err(Command&)> hook);

  // ---- help and output
  // Replaces the help page of this command and of the commands below it.
  void SetHelpFunc(HelpFunc fn) { helpFunc_ = std::move(fn); }
  // The effective help function: own, else the nearest parent's, else the default.
  HelpFunc GetHelpFunc();
  // Prints the help page through the effective help function.
  void Help();
  // The default help page text (long or short text, then the usage).
  std::string HelpText() const;
  // "Usage:", commands, flags, global flags, examples and the footer.
  std::string UsageString() const;
  // Where help, version and completion scripts go (the root's setting; standard output by default).
  void SetOut(std::ostream* out) { out_ = out; }
  std::ostream& Out() const;

  // ---- running
  // Finds the command for these words (args without the program name) and
  // the remaining args. Error: unknown command with suggestions.
  Result<Command*> Find(const ArgList& args, ArgList* rest = nullptr);
  // Runs one command line on this root (args without the program name).
  Err Execute(const ArgList& args);
  // Names of available children close to typed (edit distance <= 2, or prefix), case-insensitive.
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  // ---- completion scripts for the tree below this root
  std::string BashCompletion();
  std::string ZshCompletion();
  std::string FishCompletion();
  std::string PowerShellCompletion();

 private:
  void ensureHelpFlag();
  void ensureVersionFlag();
  void ensureDefaultCommands();
  Err parseFlags(const ArgList& args);

  // The children, after the provider (if any) has made them.
  const std::vector<Command*>& children() const;

  Command* parent_ = nullptr;
  std::vector<Command*> children_;
  mutable std::function<void(Command&)> childrenProvider_;
  std::vector<std::unique_ptr<Command>> owned_;
  FlagSet flags_;
  FlagSet persistentFlags_;
  ArgList positional_;
  HelpFunc helpFunc_;
  std::vector<std::function<void()>> initializers_;
  std::vector<std::function<Err(Command&)>> flagsParsedHooks_;
  std::ostream* out_ = nullptr;
  bool helpFlagValue_ = false;
  bool versionFlagValue_ = false;
  bool defaultCommandsAdded_ = false;
};

}  // namespace support::cli
