// The command tree as a user meets it: group pages, argument rules before
// any pre-run, and which commands exist.
#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

TEST(TreeE2e, AGroupAloneOrWithAnUnknownWordPrintsItsHelpWithoutStartUp) {
  framee2e::Home fresh;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"projects"}, std::vector<std::string>{"projects", "nosuch"},
        std::vector<std::string>{"regions", "nosuch", "--output-format", "json"}}) {
    auto r = fresh.Run(args);
    EXPECT_EQ(r.status, 0) << args.back() << r.out;
    EXPECT_EQ(r.out.rfind("This is the root command for actions that act on ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Available Commands:"), std::string::npos) << r.out;
    EXPECT_FALSE(fresh.Exists(fresh.AppFolder())) << args.back();
  }
  auto r = fresh.Run({"projects"});
  for (const char* line : {"  enter       Enter project context\n", "  exit        Exit project context\n",
                           "  get         Get details of a project\n", "  list        List projects\n",
                           "  create      Create a project\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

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
