/*
 * Checks the completion scripts that the command line generates for four shells, each taken from
 * the output of running the completion command on a test tree of commands. The bash script is
 * executed: a driver sources it, sets the variables bash would set at a key press, calls its
 * function and compares the sorted replies. The zsh, fish and PowerShell scripts are only searched
 * as text, so those shells need not be installed. Both tests also check that hidden entries stay
 * out.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/process.h"
#include "tree.h"

namespace clitest {
namespace {

// Returns what t.out holds after the run. A failed run is recorded but does not stop the test, so
// the checks that follow then work on whatever was printed.
std::string scriptFor(const char* shell, Tree& t) {
  Err e = t.run({"completion", shell});
  EXPECT_FALSE(e) << ErrText(e);
  return t.out.str();
}

// Sources the script in bash and completes the given words (the last one is
// the word being completed); returns COMPREPLY, one entry per line.
std::string completeInBash(const std::string& scriptPath, const std::vector<std::string>& words) {
  // The quotes keep an empty last word as an element of its own, which stands for a cursor after a
  // space. A word must not contain a single quote, and words must not be empty, since the index
  // below is its size less one.
  std::string array;
  for (const std::string& w : words) array += " '" + w + "'";
  // For app, things, list, --ma the driver sets COMP_CWORD to 3 and COMP_POINT to the line's end.
  // Exit 3 means the script did not load, exit 4 that its function failed. Without any reply,
  // printf still prints one newline, hence the "\n" expected for such cases.
  std::string driver = "source '" + scriptPath + "' || exit 3\n" + "COMP_WORDS=(" + array + ")\n" +
                       "COMP_CWORD=" + std::to_string(words.size() - 1) + "\n" +
                       "COMP_LINE=\"${COMP_WORDS[*]}\"\nCOMP_POINT=${#COMP_LINE}\n" +
                       "_app || exit 4\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
  testsupport::RunOptions opts;
  opts.env["PATH"] = "/usr/bin:/bin";
  opts.timeoutSeconds = 30;
  testsupport::RunResult r = testsupport::RunProcess("/bin/bash", {"--norc", "--noprofile", "-c", driver}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  // Checked apart from the status, as a script can print shell errors and still end with 0.
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(Completion, BashCompletesCommandsAndFlagsPerPath) {
  Tree t;
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/app.bash";
  testsupport::WriteFile(path, scriptFor("bash", t));

  struct Case {
    std::vector<std::string> words;
    std::string reply;
  };
  // Replies are in byte order, so the long flags come before the short ones. --version and -v are
  // expected at the root only, while --output, --server and --token are offered under things
  // create as well.
  const Case cases[] = {
      {{"app", ""}, "about\ncompletion\nhelp\nnested\nthings\n"},
      {{"app", "th"}, "things\n"},
      {{"app", "things", ""}, "create\ndelete\nget\nlist\n"},  // hidden serve left out
      {{"app", "things", "list", "--ma"}, "--max-items\n"},
      {{"app", "-s", "things", "th"}, "things\n"},  // a flag's value is no command word
      {{"app", "--output=json", "th"}, "things\n"},
      {{"app", "nested", "make", ""}, "fast\n"},
      {{"app", "help", "ne"}, "nested\n"},
      {{"app", "completion", "p"}, "powershell\n"},
      {{"app", "things", "create", "--kind", ""}, "\n"},  // a flag value: left to the shell
      {{"app", "things", "get", "--", ""}, "\n"},
      {{"app", "things", "create", "-"},
       "--desc\n--force\n--help\n--kind\n--output\n--quiet\n--server\n--tag\n--token\n"
       "-d\n-f\n-g\n-h\n-o\n-q\n-s\n-t\n"},
      {{"app", "-"}, "--help\n--output\n--server\n--token\n--version\n-h\n-o\n-s\n-t\n-v\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    EXPECT_EQ(completeInBash(path, c.words), c.reply) << joined;
  }
}

TEST(Completion, OtherShellsCarryTheTreeWithQuotedTexts) {
  Tree t;
  // Holds both kinds of quote, so each shell's own escaping of the single quote shows while the
  // double quotes must pass unchanged.
  t.about->Short = "It's \"the\" app";
  struct Case {
    const char* shell;
    std::vector<std::string> parts;
    std::vector<std::string> absent;  // hidden command and hidden flag entries
  };
  // The absent strings carry the punctuation of an entry in that shell, so they match a listed
  // command or flag rather than the bare name elsewhere in the script.
  const Case cases[] = {
      {"zsh",
       {"#compdef app\n", "compdef _app app", "'app things') reply=('create:Create a thing' 'delete:Delete things'",
        "'about:It'\\''s \"the\" app'", "'app things create') reply=("},
       {"'serve:", "'--std-in:"}},
      {"fish",
       {"complete -c app -f -a '(__app_complete)'", "case 'app things'\n",
        "printf '%s\\t%s\\n' 'about' 'It\\'s \"the\" app'"},
       {"'serve' '", "'--std-in' '"}},
      {"powershell",
       {"Register-ArgumentCompleter -Native -CommandName 'app'",
        "'app things' = [ordered]@{ 'create' = 'Create a thing';", "'about' = 'It''s \"the\" app'",
        "'app things create' = @('--desc', '-d', '--kind', "},
       {"'serve' = ", "'--std-in' = "}},
  };
  for (const Case& c : cases) {
    // One tree for each shell, so that its output holds that shell's script alone; t only supplies
    // the text.
    Tree fresh;
    fresh.about->Short = t.about->Short;
    const std::string script = scriptFor(c.shell, fresh);
    for (const std::string& part : c.parts) {
      EXPECT_NE(script.find(part), std::string::npos) << c.shell << ": " << part << "\n" << script;
    }
    for (const std::string& part : c.absent) {
      EXPECT_EQ(script.find(part), std::string::npos) << c.shell << ": " << part;
    }
  }
}

}  // namespace
}  // namespace clitest
