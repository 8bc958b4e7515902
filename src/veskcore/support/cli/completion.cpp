// Static completion scripts: each one carries, per command path, the
// subcommands, the flags and the flags that take a value, and walks the typed
// words to find the path being completed.
#include <string>
#include <vector>

#include "support/cli/cli.h"
#include "support/cli/internal.h"
#include "support/common/shell_quote.h"

namespace support::cli {
namespace {

// One candidate to offer: name is the exact word to type, with its dashes for a flag. The
// description may span lines and is cut to its first one where a script shows it.
struct Entry {
  std::string name, description;
};

// What the scripts know about one command. The path, such as "app projects list", is the lookup
// key: a script rebuilds it by adding each recognised word after one blank, so it must keep the
// form CommandPath gives.
struct Node {
  std::string path;
  std::vector<Entry> subcommands;
  std::vector<Entry> flags;             // "--name" and "-k", not hidden
  std::vector<std::string> valueFlags;  // flags that take a value, hidden ones included
};

std::vector<Entry> availableChildren(const Command& cmd) {
  std::vector<Entry> out;
  for (const Command* c : cmd.Commands()) {
    // IsAvailableCommand rejects the root's help command, so it is let in here by name unless it
    // is hidden.
    if (c->IsAvailableCommand() || (c->Name() == "help" && !c->Hidden)) out.push_back({c->Name(), c->Short});
  }
  return out;
}

// Walks the tree breadth first. Commands() runs pending providers, so unlike a normal run this
// builds each branch it visits, and its sorting gives the scripts a steady order.
std::vector<Node> collect(Command& root) {
  std::vector<Node> nodes;
  std::vector<Command*> todo{&root};
  while (!todo.empty()) {
    Command* cmd = todo.front();
    todo.erase(todo.begin());
    Node node;
    node.path = cmd->CommandPath();
    node.subcommands = availableChildren(*cmd);
    if (cmd->HasParent() && cmd->Parent() == &root && cmd->Name() == "help") {
      // help [command] completes the root's commands.
      for (const Entry& e : availableChildren(root)) {
        // These entries add words after "help" but get no nodes of their own.
        if (e.name != "help") node.subcommands.push_back(e);
      }
    }
    for (const Flag* f : cmd->VisibleFlags()) {
      if (!f->Hidden()) {
        node.flags.push_back({"--" + f->Name(), f->Usage()});
        if (!f->Shorthand().empty()) node.flags.push_back({"-" + f->Shorthand(), f->Usage()});
      }
      // Hidden flags are never offered, yet a user may type one; without it in this list the
      // script would read its value as a command word.
      if (f->NoOptDefault().empty()) {
        node.valueFlags.push_back("--" + f->Name());
        if (!f->Shorthand().empty()) node.valueFlags.push_back("-" + f->Shorthand());
      }
    }
    nodes.push_back(std::move(node));
    for (Command* c : cmd->Commands()) {
      // A hidden command is skipped together with everything below it. A visible one gets a node
      // even when it is not available.
      if (!c->Hidden) todo.push_back(c);
    }
  }
  return nodes;
}

// A fish single-quoted word.
std::string fishQuote(const std::string& s) {
  // Inside fish single quotes only the quote and the backslash need escaping: don't becomes
  // 'don\'t'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// A PowerShell single-quoted string.
std::string psQuote(const std::string& s) {
  // PowerShell writes a quote inside single quotes by doubling it: don't becomes 'don''t'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// The first line of a description, for shells that show one line.
std::string firstLine(const std::string& s) {
  std::size_t nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// A name usable in shell function names.
std::string identifier(const std::string& name) {
  // "my-app" becomes "my_app". A leading digit is harmless because the scripts put "_" or "__"
  // before the result.
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

// Appends word to out, after sep when out is not empty.
void appendWord(std::string& out, const char* sep, const std::string& word) {
  if (!out.empty()) out += sep;
  out += word;
}

// The blank works as separator for command names because Name() ends at the first blank.
std::string joinNames(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) appendWord(out, " ", e.name);
  return out;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) appendWord(out, " ", w);
  return out;
}

// What every script is made of: the program's name, the same as an
// identifier, and the nodes of the tree.
struct Tree {
  std::string name, id;
  std::vector<Node> nodes;
};

Tree describeTree(Command& root) { return Tree{root.Name(), identifier(root.Name()), collect(root)}; }

}  // namespace

// The script has three lookup functions, from command path to subcommands, flags and value flags,
// and a main function that walks the words before the cursor to find the path. The script never
// calls the program, so it must be generated again when commands change.
std::string Command::BashCompletion() {
  // Needed before the nodes are collected, so that --help, --version and the default commands are
  // in the tables.
  Root().ensureDefaultCommands();
  const auto [name, id, nodes] = describeTree(Root());

  // Builds one lookup function, with wordsOf choosing which list goes in. The init-capture is
  // there because a lambda could not capture a structured binding by name before C++20.
  auto table = [&, &nodes = nodes](const std::string& fn, auto wordsOf) {
    std::string out = fn + "()\n{\n    case \"$1\" in\n";
    // The result is left in REPLY instead of being printed, which saves a subshell for every
    // lookup. An unknown path reaches the default case and gives an empty list.
    for (const Node& n : nodes) out += "        " + ShellQuote(n.path) + ") REPLY=" + ShellQuote(wordsOf(n)) + " ;;\n";
    out += "        *) REPLY='' ;;\n    esac\n}\n\n";
    return out;
  };

  std::string out = "# bash completion for " + name + "\n\n";
  out += table("__" + id + "_subcommands", [](const Node& n) { return joinNames(n.subcommands); });
  out += table("__" + id + "_flags", [](const Node& n) { return joinNames(n.flags); });
  out += table("__" + id + "_value_flags", [](const Node& n) { return joinWords(n.valueFlags); });
  out += "_" + id + "()\n{\n";
  // REPLY is local here, and bash's dynamic scoping lets the lookup functions write to it without
  // touching the user's shell. The path starts from the fixed name, so it matches the tables
  // however the program was called.
  out += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" cmdpath=" + ShellQuote(name) + " word i skip=0 REPLY\n";
  out += "    COMPREPLY=()\n";
  // The word under the cursor is left out, as it is the one being completed.
  out += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
  out += "        word=\"${COMP_WORDS[i]}\"\n";
  out += "        if ((skip)); then skip=0; continue; fi\n";
  out += "        case \"$word\" in\n";
  // After "--" no commands or flags are offered; the empty COMPREPLY makes bash fall back to its
  // default completion.
  out += "            --) return 0 ;;\n";
  // A flag with '=' already holds its value, so nothing is skipped. This case must stand before
  // the general dash case, since the first match wins.
  out += "            -*=*) ;;\n";
  out += "            -*)\n";
  out += "                __" + id + "_value_flags \"$cmdpath\"\n";
  // The blanks on both sides force a whole-word match, so "--out" is not found inside "--output".
  out += "                [[ \" $REPLY \" == *\" $word \"* ]] && skip=1 ;;\n";
  out += "            *)\n";
  out += "                __" + id + "_subcommands \"$cmdpath\"\n";
  // A word that is no subcommand is taken for an argument and leaves the path as it is.
  out += "                [[ \" $REPLY \" == *\" $word \"* ]] && cmdpath=\"$cmdpath $word\" ;;\n";
  out += "        esac\n";
  out += "    done\n";
  // The cursor is on a flag's value, which the tables know nothing about, so default completion
  // takes over.
  out += "    ((skip)) && return 0\n";
  out += "    if [[ \"$cur\" == -* ]]; then\n";
  out += "        __" + id + "_flags \"$cmdpath\"\n";
  out += "    else\n";
  out += "        __" + id + "_subcommands \"$cmdpath\"\n";
  out += "    fi\n";
  // compgen splits the word list by IFS, so a changed IFS in the user's shell would otherwise turn
  // the list into one candidate.
  out += "    local IFS=$' \\t\\n'\n";
  out += "    COMPREPLY=($(compgen -W \"$REPLY\" -- \"$cur\"))\n";
  out += "}\n\n";
  out += "complete -o default -F _" + id + " " + name + "\n";
  return out;
}

// The same walk as in bash, but the lookups fill an array with "name:description" items, so that
// _describe can show both.
std::string Command::ZshCompletion() {
  Root().ensureDefaultCommands();
  const auto [name, id, nodes] = describeTree(Root());

  auto describe = [](const Entry& e) {
    std::string item;
    for (char c : e.name) {
      // _describe ends the name at the first plain colon, so a colon in the name is escaped: "a:b"
      // is written as "a\:b" before its description.
      if (c == ':') item += '\\';
      item += c;
    }
    return ShellQuote(item + ":" + firstLine(e.description));
  };
  auto table = [&, &nodes = nodes](const std::string& fn, auto itemsOf) {
    std::string out = fn + "() {\n  case $1 in\n";
    for (const Node& n : nodes) out += "    " + ShellQuote(n.path) + ") reply=(" + itemsOf(n) + ") ;;\n";
    out += "    *) reply=() ;;\n  esac\n}\n\n";
    return out;
  };
  auto described = [&](const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) appendWord(out, " ", describe(e));
    return out;
  };

  // The #compdef tag has to be the very first line, because compinit reads it there to tie the
  // file to the command.
  std::string out = "#compdef " + name + "\n# zsh completion for " + name + "\n\n";
  out += table("__" + id + "_subcommands", [&](const Node& n) { return described(n.subcommands); });
  out += table("__" + id + "_flags", [&](const Node& n) { return described(n.flags); });
  out += table("__" + id + "_value_flags", [](const Node& n) {
    std::string items;
    for (const std::string& f : n.valueFlags) appendWord(items, " ", ShellQuote(f));
    return items;
  });
  out += "_" + id + "() {\n";
  out += "  local cmdpath=" + ShellQuote(name) + " word i skip=0\n";
  // The lookup functions assign to this local reply array through dynamic scoping.
  out += "  local -a reply names\n";
  // zsh arrays start at 1 and words[1] is the program, so the first word to examine is at 2.
  out += "  for ((i = 2; i < CURRENT; i++)); do\n";
  out += "    word=${words[i]}\n";
  out += "    if (( skip )); then skip=0; continue; fi\n";
  out += "    case $word in\n";
  out += "      --) _files; return ;;\n";
  out += "      -*=*) ;;\n";
  // The (Ie) subscript gives the index of an exact match, or 0 when there is none, which the
  // arithmetic test reads as false.
  out += "      -*) __" + id + "_value_flags \"$cmdpath\"; (( ${reply[(Ie)$word]} )) && skip=1 ;;\n";
  // The items carry descriptions, so everything from the first colon is cut off before the word is
  // compared.
  out += "      *) __" + id +
         "_subcommands \"$cmdpath\"; names=(${reply%%:*}); (( ${names[(Ie)$word]} )) && cmdpath=\"$cmdpath $word\" "
         ";;\n";
  out += "    esac\n";
  out += "  done\n";
  out += "  if (( skip )); then _files; return; fi\n";
  out += "  if [[ ${words[CURRENT]} == -* ]]; then\n";
  out += "    __" + id + "_flags \"$cmdpath\"; _describe -t flags 'flag' reply\n";
  out += "  else\n";
  out += "    __" + id + "_subcommands \"$cmdpath\"\n";
  out += "    if (( ${#reply} )); then _describe -t commands 'command' reply; else _files; fi\n";
  out += "  fi\n";
  out += "}\n\n";
  // When zsh autoloads the file, its body runs inside the function of that name and has to call it
  // for this first completion. When the file is sourced, it only registers the function.
  out += "if [[ \"${funcstack[1]}\" == \"_" + id + "\" ]]; then\n  _" + id + " \"$@\"\nelse\n  compdef _" + id + " " +
         name + "\nfi\n";
  return out;
}

// fish functions return lists by printing lines, so each lookup prints one item per line and the
// caller reads them with a command substitution.
std::string Command::FishCompletion() {
  Root().ensureDefaultCommands();
  const auto [name, id, nodes] = describeTree(Root());

  auto table = [&, &nodes = nodes](const std::string& fn, auto linesOf) {
    std::string out = "function " + fn + "\n    switch $argv[1]\n";
    for (const Node& n : nodes) {
      std::string lines = linesOf(n);
      // A path without items needs no case: an unmatched switch prints nothing, which is the same
      // empty list.
      if (lines.empty()) continue;
      out += "        case " + fishQuote(n.path) + "\n" + lines;
    }
    out += "    end\nend\n\n";
    return out;
  };
  auto described = [](const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
      // The doubled backslashes leave \t and \n in the script for fish's printf to expand. fish
      // takes the text after the tab as the description.
      out += "            printf '%s\\t%s\\n' " + fishQuote(e.name) + " " + fishQuote(firstLine(e.description)) + "\n";
    }
    return out;
  };

  std::string out = "# fish completion for " + name + "\n\n";
  out += table("__" + id + "_subcommands", [&](const Node& n) { return described(n.subcommands); });
  out += table("__" + id + "_flags", [&](const Node& n) { return described(n.flags); });
  out += table("__" + id + "_value_flags", [](const Node& n) {
    std::string out;
    for (const std::string& f : n.valueFlags) out += "            echo " + fishQuote(f) + "\n";
    return out;
  });
  out += "function __" + id + "_complete\n";
  // -o with -c gives the finished words before the cursor, while the next line takes the
  // unfinished one. The program's name is removed from the list before the walk.
  out += "    set -l tokens (commandline -opc)\n";
  out += "    set -l cur (commandline -ct)\n";
  out += "    set -l cmdpath " + fishQuote(name) + "\n";
  out += "    set -l skip 0\n";
  out += "    set -e tokens[1]\n";
  out += "    for word in $tokens\n";
  out += "        if test $skip = 1\n            set skip 0\n            continue\n        end\n";
  out += "        switch $word\n";
  out += "            case '--'\n                __fish_complete_path $cur\n                return\n";
  out += "            case '-*=*'\n";
  out += "            case '-*'\n";
  out += "                if contains -- $word (__" + id + "_value_flags \"$cmdpath\")\n";
  out += "                    set skip 1\n                end\n";
  out += "            case '*'\n";
  // Cuts each line at its tab, so the typed word is compared with names alone.
  out +=
      "                if contains -- $word (__" + id + "_subcommands \"$cmdpath\" | string replace -r '\\t.*' '')\n";
  out += "                    set cmdpath \"$cmdpath $word\"\n                end\n";
  out += "        end\n";
  out += "    end\n";
  out += "    if test $skip = 1\n        __fish_complete_path $cur\n        return\n    end\n";
  // The "--" stops fish from reading the pattern '-*' as an option of string match.
  out += "    if string match -q -- '-*' $cur\n";
  out += "        __" + id + "_flags \"$cmdpath\"\n";
  out += "        return\n";
  out += "    end\n";
  out += "    set -l subs (__" + id + "_subcommands \"$cmdpath\")\n";
  out +=
      "    if test (count $subs) -gt 0\n        printf '%s\\n' $subs\n    else\n        __fish_complete_path $cur\n"
      "    end\n";
  out += "end\n\n";
  // -f turns off fish's own file completion, which is why the function calls __fish_complete_path
  // itself for flag values, after "--" and where there are no subcommands.
  out += "complete -c " + name + " -f -a '(__" + id + "_complete)'\n";
  return out;
}

// Uses tables of data instead of lookup functions: one script block holds three hashtables keyed
// by command path and walks the parsed command line.
std::string Command::PowerShellCompletion() {
  Root().ensureDefaultCommands();
  const auto [name, id, nodes] = describeTree(Root());

  auto dict = [](const std::vector<Entry>& entries) {
    // [ordered] keeps the candidates in the order written; a plain hashtable would list them in no
    // fixed order.
    std::string out = "[ordered]@{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string d = firstLine(entries[i].description);
      // The description becomes the tooltip, and CompletionResult rejects an empty one, so the
      // name stands in.
      if (d.empty()) d = entries[i].name;
      out += i ? "; " : " ";
      out += psQuote(entries[i].name) + " = " + psQuote(d);
    }
    out += " }";
    return out;
  };

  std::string out = "# powershell completion for " + name + "\n\n";
  out += "Register-ArgumentCompleter -Native -CommandName " + psQuote(name) + " -ScriptBlock {\n";
  out += "    param($wordToComplete, $commandAst, $cursorPosition)\n";
  out += "    $subcommands = @{\n";
  for (const Node& n : nodes) out += "        " + psQuote(n.path) + " = " + dict(n.subcommands) + "\n";
  out += "    }\n";
  out += "    $flags = @{\n";
  for (const Node& n : nodes) out += "        " + psQuote(n.path) + " = " + dict(n.flags) + "\n";
  out += "    }\n";
  out += "    $valueFlags = @{\n";
  for (const Node& n : nodes) {
    std::string items;
    for (const std::string& f : n.valueFlags) appendWord(items, ", ", psQuote(f));
    out += "        " + psQuote(n.path) + " = @(" + items + ")\n";
  }
  out += "    }\n";
  out += "    $cmdPath = " + psQuote(name) + "\n";
  out += "    $skip = $false\n";
  // The first element is the program itself.
  out += "    foreach ($element in ($commandAst.CommandElements | Select-Object -Skip 1)) {\n";
  // An element that ends at or after the cursor is the one being completed or lies behind it, so
  // the walk stops there.
  out += "        if ($element.Extent.EndOffset -ge $cursorPosition) { break }\n";
  out += "        $word = $element.Extent.Text\n";
  out += "        if ($skip) { $skip = $false; continue }\n";
  out += "        if ($word -eq '--') { return }\n";
  out += "        if ($word.StartsWith('-')) {\n";
  // Only a flag without '=' that needs a value makes the next word be skipped; switches leave it
  // to be read as a possible command.
  out += "            if (-not $word.Contains('=') -and $valueFlags[$cmdPath] -contains $word) { $skip = $true }\n";
  out += "            continue\n";
  out += "        }\n";
  out += "        if ($subcommands[$cmdPath].Contains($word)) { $cmdPath = \"$cmdPath $word\" }\n";
  out += "    }\n";
  out += "    if ($skip) { return }\n";
  out +=
      "    $candidates = if ($wordToComplete.StartsWith('-')) { $flags[$cmdPath] } else { $subcommands[$cmdPath] }\n";
  // A path without a table entry gives null, and there is nothing to offer.
  out += "    if ($null -eq $candidates) { return }\n";
  out += "    foreach ($candidate in $candidates.Keys) {\n";
  out += "        if ($candidate.StartsWith($wordToComplete)) {\n";
  out +=
      "            [System.Management.Automation.CompletionResult]::new($candidate, $candidate, 'ParameterValue', "
      "$candidates[$candidate])\n";
  out += "        }\n";
  out += "    }\n";
  out += "}\n";
  return out;
}

}  // namespace support::cli
