// The command tree as a user meets it: group pages, argument rules before
// any pre-run, and which commands exist.
#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

// The group's help is the whole answer: status 0, text on standard output, and no application
// folder. A flag after the group name, as in the second case, changes none of this.
TEST(TreeE2e, AGroupAlonePrintsItsHelpWithoutStartUp) {
  framee2e::Home fresh;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"projects"}, std::vector<std::string>{"regions", "--output-format", "json"}}) {
    auto r = fresh.Run(args);
    EXPECT_EQ(r.status, 0) << args.front() << r.out;
    // A search backwards from position 0 can match only there, so this checks how the output
    // begins.
    EXPECT_EQ(r.out.rfind("This is the root command for actions that act on ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Available Commands:"), std::string::npos) << r.out;
    EXPECT_FALSE(fresh.Exists(fresh.AppFolder())) << args.front();
  }
  // One home serves all the runs because none of them leaves anything in it.
  auto r = fresh.Run({"projects"});
  for (const char* line : {"  enter       Enter project context\n", "  exit        Exit project context\n",
                           "  get         Get details of a project\n", "  list        List projects\n",
                           "  create      Create a project\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

// A word under a group that names none of its commands is an error, with
// suggestions when a name is close; nothing starts up.
TEST(TreeE2e, AnUnknownWordUnderAGroupIsAnError) {
  framee2e::Home fresh;
  // The texts are compared whole, so "nosuch" also proves that a word close to no command gets no
  // suggestion block, while "lisst" gets one naming list.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"projects", "nosuch"}, "unknown command \"nosuch\" for \"veskv2 projects\"\n"},
      {{"projects", "lisst"}, "unknown command \"lisst\" for \"veskv2 projects\"\n\nDid you mean this?\n\tlist\n\n"},
      {{"regions", "nosuch", "--output-format", "json"}, "unknown command \"nosuch\" for \"veskv2 regions\"\n"},
  };
  for (const auto& [args, want] : cases) {
    auto r = fresh.Run(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out, want) << args[1];
    EXPECT_FALSE(fresh.Exists(fresh.AppFolder())) << args[1];
  }
}

// Names are padded to the longest one plus a space: storageconfigurations has 21 characters, so
// each description starts at the 23rd, and "jobs" is followed by 18 spaces. A longer group name
// would shift all these lines.
TEST(TreeE2e, TheRootListsTheGroups) {
  framee2e::Home fresh;
  auto r = fresh.Run({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* line :
       {"analysisstorages      Analysis storages commands\n", "dataformats           Data format commands\n",
        "jobs                  Job commands\n", "metadatamodels        Metadata model commands\n",
        "pipelines             Pipeline commands\n", "projects              Project commands\n",
        "regions               Region commands\n", "storagebundles        Storage bundle commands\n",
        "storageconfigurations Storage configurations commands\n", "tokens                Tokens commands\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

}  // namespace
}  // namespace cmdse2e
