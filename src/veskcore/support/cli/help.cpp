/*
 * Builds the help and usage text of commands and supplies the standard help and completion
 * commands. HelpText puts the description before UsageString, which joins the sections that apply
 * and has FlagUsages lay out the flag tables. AddDefaultCommands attaches the two commands to a
 * root, and their handlers look up the root again when they run. The text is returned as strings;
 * among the code here, only the completion scripts are written to a stream directly.
 */
#include <algorithm>
#include <iostream>
#include <string>

#include "support/cli/cli.h"
#include "support/cli/internal.h"

namespace support::cli {
namespace {

// Lower bound for the name column, so that lists of short command names still line up at a fixed
// width.
constexpr std::size_t kMinNamePadding = 11;

std::string trimTrailingSpace(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Compares text and ignores the type, so a string flag whose default is "0" also gets no default
// note.
bool isZeroDefault(const Flag& f) {
  const std::string& d = f.DefaultText();
  return d.empty() || d == "false" || d == "0" || d == "[]";
}

// The value name shown after the flag: a `word` in back quotes in the usage,
// else the type name (nothing for switches).
std::string valueName(const Flag& f, std::string* usage) {
  *usage = f.Usage();
  // With the usage "write to `file`" the name is file and the usage becomes "write to file". A
  // single unmatched back quote is left in place and the type name is used.
  std::size_t open = usage->find('`');
  if (open != std::string::npos) {
    std::size_t close = usage->find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage->substr(open + 1, close - open - 1);
      // The later quote goes first; erasing the earlier one would shift the position held in
      // close.
      usage->erase(close, 1);
      usage->erase(open, 1);
      return name;
    }
  }
  std::string type(f.TypeName());
  if (type == "bool") return "";
  if (type == "int64") return "int";
  return type;
}

bool hasVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->Hidden(); });
}

bool hasAvailableSubCommands(const Command& cmd) {
  for (const Command* c : cmd.Commands()) {
    if (c->IsAvailableCommand()) return true;
  }
  return false;
}

}  // namespace

// Works in two passes, because the usage column depends on the longest head, known only after all
// visible flags have been seen. If "  -o, --output string" is longest, at 21 characters, "
// --all" with its 11 gets 13 spaces, and both usages start at the same column.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string head, usage;
  };
  std::vector<Line> lines;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    if (f->Hidden()) continue;
    Line line;
    // The six spaces match the width of "  -x, ", so long names align with or without a shorthand.
    line.head = f->Shorthand().empty() ? "      --" + f->Name() : "  -" + f->Shorthand() + ", --" + f->Name();
    std::string usage;
    std::string name = valueName(*f, &usage);
    if (!name.empty()) line.head += " " + name;
    // Shows the value a flag takes when none is written, quoted for strings. The usual "true" of a
    // switch is left out as it tells the reader nothing.
    if (!f->NoOptDefault().empty()) {
      std::string type(f->TypeName());
      if (type == "string") {
        line.head += "[=\"" + f->NoOptDefault() + "\"]";
      } else if (type != "bool" || f->NoOptDefault() != "true") {
        line.head += "[=" + f->NoOptDefault() + "]";
      }
    }
    if (!isZeroDefault(*f)) {
      usage += " (default ";
      usage += f->TypeName() == "string" ? Quote(f->DefaultText()) : f->DefaultText();
      usage += ")";
    }
    line.usage = usage;
    width = std::max(width, line.head.size());
    lines.push_back(std::move(line));
  }
  std::string out;
  // One newline and width + 3 spaces, so further lines of a usage text start under its first line.
  // The size is at least 4, so index 0 exists even when no flag is visible.
  std::string continuation(width + 4, ' ');
  continuation[0] = '\n';
  for (const Line& line : lines) {
    out += line.head;
    out.append(width - line.head.size() + 3, ' ');
    for (char c : line.usage) {
      if (c == '\n') {
        out += continuation;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

// Each optional section brings its own leading blank line, so a section that does not apply leaves
// no gap.
std::string Command::UsageString() const {
  const bool subcommands = hasAvailableSubCommands(*this);
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (subcommands) out += "\n  " + CommandPath() + " [command]";
  if (!Example.empty()) out += "\n\nExamples:\n" + Example;
  if (subcommands) {
    std::size_t padding = kMinNamePadding;
    // No availability filter applies here, so a command that is not listed can still widen the
    // column.
    for (const Command* c : children()) padding = std::max(padding, c->Name().size());
    out += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      // The help command is listed even when it does not count as available.
      if (!c->IsAvailableCommand() && c->Name() != "help") continue;
      std::string name = c->Name();
      // Taking the larger size means that resize can pad a name but never cut it.
      name.resize(std::max(padding, name.size()), ' ');
      out += "\n  " + name + " " + c->Short;
    }
  }
  std::vector<Flag*> local = LocalFlags();
  // FlagUsages ends with a newline; trimming it keeps exactly one blank line before the next
  // section. A list with only hidden flags gets no heading.
  if (hasVisible(local)) out += "\n\nFlags:\n" + trimTrailingSpace(FlagUsages(local));
  std::vector<Flag*> inherited = InheritedFlags();
  if (hasVisible(inherited)) out += "\n\nGlobal Flags:\n" + trimTrailingSpace(FlagUsages(inherited));
  if (subcommands) {
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

// Prefers Long and falls back to Short. A command that neither runs nor has sub-commands gets its
// description alone, or an empty string if it has none.
std::string Command::HelpText() const {
  std::string out;
  std::string text = trimTrailingSpace(Long.empty() ? Short : Long);
  if (!text.empty()) out += text + "\n\n";
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

// ---------------------------------------------------------------- default commands

namespace {

// The four long texts share one signature so that AddDefaultCommands can keep them in a table.
// root is inserted into the sample commands, which readers may paste as they stand.
std::string bashLong(const std::string& root) {
  return "Generate the autocompletion script for the bash shell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\tsource <(" +
         root +
         " completion bash)\n\n"
         "To load completions for every new session, write the script once to the\n"
         "bash-completion folder:\n\n"
         "\t" +
         root + " completion bash > /etc/bash_completion.d/" + root +
         "\n\n"
         "You will need to start a new shell for this setup to take effect.\n";
}

// The file name in the sample starts with an underscore because zsh's compinit looks for
// completion functions under such names in the fpath folders.
std::string zshLong(const std::string& root) {
  return "Generate the autocompletion script for the zsh shell.\n\n"
         "If shell completion is not already enabled in your environment you will need\n"
         "to enable it. You can execute the following once:\n\n"
         "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
         "To load completions in your current shell session:\n\n"
         "\tsource <(" +
         root +
         " completion zsh)\n\n"
         "To load completions for every new session, execute once:\n\n"
         "\t" +
         root + " completion zsh > \"${fpath[1]}/_" + root +
         "\"\n\n"
         "You will need to start a new shell for this setup to take effect.\n";
}

std::string fishLong(const std::string& root) {
  return "Generate the autocompletion script for the fish shell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\t" +
         root +
         " completion fish | source\n\n"
         "To load completions for every new session, execute once:\n\n"
         "\t" +
         root + " completion fish > ~/.config/fish/completions/" + root +
         ".fish\n\n"
         "You will need to start a new shell for this setup to take effect.\n";
}

// Names no script file: the user adds the output to the profile instead.
std::string powershellLong(const std::string& root) {
  return "Generate the autocompletion script for powershell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\t" +
         root +
         " completion powershell | Out-String | Invoke-Expression\n\n"
         "To load completions for every new session, add the output of the above command\n"
         "to your powershell profile.\n";
}

}  // namespace

// Leaves an existing help or completion child alone, so a program can provide its own by adding it
// before this call. The root's name is copied into the texts now, so it must already be set.
void AddDefaultCommands(Command& root) {
  const std::string rootName = root.Name();
  if (root.FindChild("help") == nullptr) {
    auto help = std::make_unique<Command>(CommandSpec{
        .Use = "help [command]",
        .Short = "Help about any command",
        .Long = "Help provides help for any command in the application.\nSimply type " + rootName +
                " help [path to command] for full details.",
    });
    // Resolves the arguments as a command path from the root, so "help completion bash" shows the
    // help of the nested bash command. An unknown path returns the error from Find.
    help->RunE = [](Command& self, const ArgList& args) -> Err {
      auto target = self.Root().Find(args);
      if (!target) return target.error();
      (*target)->GetHelpFunc()(**target, args);
      return {};
    };
    root.AddCommand(std::move(help));
  }
  if (root.FindChild("completion") == nullptr) {
    auto completion = std::make_unique<Command>(CommandSpec{
        .Use = "completion",
        .Short = "Generate the autocompletion script for the specified shell",
        .Long = "Generate the autocompletion script for " + rootName +
                " for the specified shell.\nSee each sub-command's help for details on how to use the generated "
                "script.\n",
    });
    // Ties each shell name to its long text and to the Command member that generates its script;
    // supporting another shell takes one more row.
    struct Shell {
      const char* name;
      std::string (*longText)(const std::string&);
      std::string (Command::*script)();
    };
    const Shell shells[] = {
        {"bash", bashLong, &Command::BashCompletion},
        {"zsh", zshLong, &Command::ZshCompletion},
        {"fish", fishLong, &Command::FishCompletion},
        {"powershell", powershellLong, &Command::PowerShellCompletion},
    };
    for (const Shell& shell : shells) {
      // Copies the member pointer for the handler to capture, since the shells array is gone by
      // the time the command runs.
      auto script = shell.script;
      completion->AddCommand(std::make_unique<Command>(CommandSpec{
          .Use = shell.name,
          .Short = std::string("Generate the autocompletion script for ") + shell.name,
          .Long = shell.longText(rootName),
          .Args = NoArgs(),
          .RunE = [script](Command& self, const ArgList&) -> Err {
            // The script is generated from the root when the command runs, not when it is
            // registered.
            Command& r = self.Root();
            self.Out() << (r.*script)() << std::flush;
            return {};
          },
      }));
    }
    // Ownership moves to the root here, so the sub-commands have to be attached before this line.
    root.AddCommand(std::move(completion));
  }
}

}  // namespace support::cli
