/*
 * Checks the help pages and the version line that a Tree prints, some as complete text and some by
 * the lines they contain. The complete pages fix section order, blank lines and column widths, so
 * a change to the page layout or to the Tree's commands and flags has to be repeated here. A page
 * is reached through the help flag, through the help command or by running a command that only
 * holds others.
 */
#include <gtest/gtest.h>

#include "tree.h"

namespace clitest {
namespace {

// The commands are listed by name, not in the order in which the Tree adds them, where list comes
// first. The hidden serve command and the hidden std-in flag must not appear.
TEST(Help, GroupPage) {
  Tree t;
  ASSERT_FALSE(t.run({"things"}));
  EXPECT_EQ(t.out.str(),
            "Commands that act on things\n"
            "\n"
            "Usage:\n"
            "  app things [command]\n"
            "\n"
            "Available Commands:\n"
            "  create      Create a thing\n"
            "  delete      Delete things\n"
            "  get         Get a thing\n"
            "  list        List things\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for things\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   output format (default \"table\")\n"
            "  -s, --server string   server to use\n"
            "  -t, --token string    access token\n"
            "\n"
            "Use \"app things [command] --help\" for more information about a command.\n");
}

// list has no long text, so its short one opens the page. A default is shown for --page-size,
// which is 1000, but not for --max-items, where it is 0.
TEST(Help, LeafPageWithExampleAndTypes) {
  Tree t;
  // The example is printed as it stands, so the two leading blanks have to be part of the string.
  t.list->Example = "  app things list --max-items 5";
  ASSERT_FALSE(t.run({"things", "list", "-h"}));
  EXPECT_EQ(t.out.str(),
            "List things\n"
            "\n"
            "Usage:\n"
            "  app things list [flags]\n"
            "\n"
            "Examples:\n"
            "  app things list --max-items 5\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for list\n"
            "      --max-items int     maximum number of items\n"
            "      --page-size int32   page size (default 1000)\n"
            "      --sort-by string    sort order\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   output format (default \"table\")\n"
            "  -s, --server string   server to use\n"
            "  -t, --token string    access token\n");
}

TEST(Help, RootListsFrameworkCommandsAndHidesHiddenFlags) {
  Tree t;
  ASSERT_FALSE(t.run({}));
  const std::string page = t.out.str();
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(page.rfind("The app for tests\n\nUsage:\n  app [command]\n\nAvailable Commands:\n", 0), 0u) << page;
  // The line breaks at both ends make each text match a whole line, including its column padding.
  for (const char* line : {"\n  about       About the app\n",
                           "\n  completion  Generate the autocompletion script for the specified shell\n",
                           "\n  help        Help about any command\n", "\n  -v, --version         version for app\n"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(page.find("std-in"), std::string::npos);
}

TEST(Help, SameTextForHelpFlagHelpCommandAndGroup) {
  Tree a, b, c;
  ASSERT_FALSE(a.run({"things", "--help"}));
  ASSERT_FALSE(b.run({"help", "things"}));
  ASSERT_FALSE(c.run({"things"}));
  EXPECT_EQ(a.out.str(), b.out.str());
  EXPECT_EQ(a.out.str(), c.out.str());
}

// Neither of create's two required flags is given. Help ends the run before they are checked, so
// no error comes back.
TEST(Help, RequiredFlagsDoNotBlockHelp) {
  Tree t;
  ASSERT_FALSE(t.run({"things", "create", "--help"}));
  EXPECT_NE(t.out.str().find("      --kind string       (*) kind of thing\n"), std::string::npos) << t.out.str();
}

// The help function of list first hides some flags and then lets the parent's function print the
// page. Running "help things list" shows that the help command uses a function set on its topic.
TEST(Help, OwnHelpFunctionCanCallTheParents) {
  Tree t;
  // Like a command that hides some global flags on its help page.
  t.list->SetHelpFunc([&t](Command& cmd, const ArgList& args) {
    // These are the root's own flags, so they stay hidden for as long as this tree lives and not
    // just for one page.
    for (support::cli::Flag* f : t.root.PersistentFlags().All()) {
      if (f->Name() != "server") f->SetHidden(true);
    }
    // Passes on cmd and not its parent, so the page still describes list.
    cmd.Parent()->GetHelpFunc()(cmd, args);
  });
  ASSERT_FALSE(t.run({"help", "things", "list"}));
  const std::string page = t.out.str();
  EXPECT_NE(page.find("Global Flags:\n  -s, --server string   server to use\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("--output"), std::string::npos) << page;
  EXPECT_EQ(page.find("--token"), std::string::npos) << page;
}

// The second line starts in the column where the usage text begins, here after 22 blanks: 6 before
// the name, 6 for "--mode", 1, 6 for "string" and 3. The default goes after the last line.
TEST(Help, MultiLineUsageIsIndented) {
  Tree t;
  std::string v;
  t.about->Flags().StringVar(&v, "mode", "fast", "first line\nsecond line");
  ASSERT_FALSE(t.run({"about", "--help"}));
  EXPECT_NE(t.out.str().find("      --mode string   first line\n"
                             "                      second line (default \"fast\")\n"),
            std::string::npos)
      << t.out.str();
}

TEST(Help, VersionLine) {
  Tree t;
  ASSERT_FALSE(t.run({"--version"}));
  EXPECT_EQ(t.out.str(), "app version 1.2.3\n");
}

}  // namespace
}  // namespace clitest
