/*
 * Checks the command tree as built by Initialize: which groups the root holds, how the pre-runs
 * settle the project and the list options, and when a group's own commands are made. The fixture
 * builds the tree before each test. The tests then call the pre-runs directly or go through
 * RootCmd->Execute, and read the outcome from globals such as ProjectId, MaxItems and SortBy.
 * Those globals and the environment belong to the whole process, so a test sets up the values it
 * depends on.
 */
#include "veskcommands/tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "cmd/group.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "support/process.h"
#include "veskcommands/index.h"

namespace veskv2::cmd::vesk {
namespace {

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VESK_CLI_HOME", home.path().c_str(), 1);
    // A project id exported in the developer's shell would satisfy the checks that expect a
    // missing project, so it is cleared before the tree is built.
    unsetenv("VESKV2_PROJECT_ID");
    Initialize({AttachResourceCommands});
  }
  // Runs before the member home is destroyed, so the variable no longer names the directory by
  // then.
  void TearDown() override {
    unsetenv("VESKV2_PROJECT_ID");
    unsetenv("VESK_CLI_HOME");
  }

  // A command under a group, carrying --project-id, as the project commands do.
  support::cli::Command& probe(support::cli::Command& group, const std::string& name) {
    auto cmd = std::make_unique<support::cli::Command>();
    cmd->Use = name;
    cmd->RunE = [](support::cli::Command&, const support::cli::ArgList&) { return support::Err(); };
    // The group owns the command from here on and cmd is empty, so the rest uses the returned
    // reference, which is good only while the group keeps the command.
    support::cli::Command& ref = group.AddCommand(std::move(cmd));
    ProjectContextFlags(ref);
    return ref;
  }

  testsupport::TempDir home;
};

TEST_F(TreeTest, GroupsHangUnderTheRootWithTheirPreRun) {
  struct Group {
    const char* name;
    support::cli::Command* object;
    const char* shortText;
    const char* longText;
  };
  const Group groups[] = {
      {"analysisstorages", AnalysisStoragesCmd, "Analysis storages commands",
       "This is the root command for actions that act on analysis storages"},
      {"dataformats", DataFormatCmd, "Data format commands",
       "This is the root command for actions that act on Data formats"},
      {"jobs", JobsCmd, "Job commands", "This is the root command for actions that act on jobs"},
      {"metadatamodels", MetadataModelsCmd, "Metadata model commands",
       "This is the root command for actions that act on metadata models"},
      {"pipelines", PipelineCmd, "Pipeline commands", "This is the root command for actions that act on pipelines"},
      {"projectanalyses", ProjectAnalysesCmd, "Project analyses commands",
       "This is the root command for actions that act on projects analysis"},
      {"projectdata", ProjectsDataCmd, "Project Data commands",
       "This is the root command for actions that act on projects data"},
      {"projectpipelines", ProjectsPipelineCmd, "Project pipeline commands",
       "This is the root command for actions that act on projects pipeline"},
      {"projects", ProjectsCmd, "Project commands", "This is the root command for actions that act on projects"},
      {"projectsamples", ProjectSamplesCmd, "Project samples commands",
       "This is the root command for actions that act on projects samples"},
      {"regions", RegionsCmd, "Region commands", "This is the root command for actions that act on regions"},
      {"storagebundles", StorageBundlesCmd, "Storage bundle commands",
       "This is the root command for actions that act on storage bundles"},
      {"storageconfigurations", StorageConfigurationsCmd, "Storage configurations commands",
       "This is the root command for actions that act on storage configurations"},
      {"tokens", TokensCmd, "Tokens commands", "This is the root command for actions that act on tokens"},
  };
  // The fourteen groups are all the root holds besides config and version.
  std::set<std::string> names;
  for (support::cli::Command* c : RootCmd->Commands()) names.insert(c->Name());
  std::set<std::string> expected = {"config", "version"};
  for (const Group& g : groups) expected.insert(g.name);
  // Equality works both ways: a missing group and an unlisted extra one both fail, with 14 + 2 =
  // 16 names expected.
  EXPECT_EQ(names, expected);
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    ASSERT_NE(g.object, nullptr);
    // Compares addresses: the global pointer and the root's child must be one and the same
    // command.
    EXPECT_EQ(RootCmd->FindChild(g.name), g.object);
    EXPECT_EQ(g.object->Use, g.name);
    EXPECT_EQ(g.object->Short, g.shortText);
    EXPECT_EQ(g.object->Long, g.longText);
    EXPECT_TRUE(g.object->PersistentPreRunE);
    EXPECT_FALSE(g.object->Runnable());
  }
}

TEST_F(TreeTest, ProjectPreRunNeedsAProjectUnlessExempt) {
  support::cli::Command& bound = probe(*ProjectsDataCmd, "probe");
  // A leftover value shows that a failed pre-run clears ProjectId rather than letting an earlier
  // project through.
  ProjectId = "stale";
  auto err = preRunProjectE(bound, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Project Id is not available.");
  EXPECT_EQ(ProjectId, "");

  setenv("VESKV2_PROJECT_ID", "from-env", 1);
  EXPECT_FALSE(preRunProjectE(bound, {}));
  EXPECT_EQ(ProjectId, "from-env");

  // The variable still says from-env, so the result below proves that the flag wins over the
  // environment.
  ASSERT_FALSE(bound.Flags().Lookup("project-id")->Set("from-flag"));
  EXPECT_FALSE(preRunProjectE(bound, {}));
  EXPECT_EQ(ProjectId, "from-flag");

  // Exempt by full path, whatever the flags: projects get runs without a project.
  unsetenv("VESKV2_PROJECT_ID");
  support::cli::Command* get = ProjectsCmd->FindChild("get");
  ASSERT_NE(get, nullptr);
  EXPECT_FALSE(preRunProjectE(*get, {}));
  // ProjectId held from-flag until now: the exempt path resets it too.
  EXPECT_EQ(ProjectId, "");
  // The same name under another group is not exempt.
  EXPECT_TRUE(preRunProjectE(probe(*JobsCmd, "list"), {}));
}

TEST_F(TreeTest, ListPreRunBindsTheListFlags) {
  support::cli::Command* list = ProjectsCmd->FindChild("list");
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->Flags().Lookup("max-items")->Set("7"));
  ASSERT_FALSE(list->Flags().Lookup("sort-by")->Set("name"));
  // Succeeds with no project set, so projects list is exempt just as projects get is.
  EXPECT_FALSE(preRunProjectListE(*list, {}));
  EXPECT_EQ(MaxItems, 7);
  // Only max-items was set: a limit of 7 items brings the page size down to 7 as well.
  EXPECT_EQ(PageSize, 7);
  EXPECT_EQ(SortBy, "name");

  // The list pre-run stops at a missing project before binding anything.
  support::cli::Command& bound = probe(*ProjectSamplesCmd, "list");
  MaxItems = 0;
  auto err = preRunProjectListE(bound, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Project Id is not available.");
}

TEST_F(TreeTest, AGroupsCommandsAreMadeWhenTheRunFirstLooksBelowIt) {
  std::ostringstream out;
  RootCmd->SetOut(&out);
  // Names no group, so every group must still be pending afterwards.
  ASSERT_FALSE(RootCmd->Execute({"--version"}));
  EXPECT_EQ(out.str(), "veskv2 version 2.37.0\n");
  for (const GroupRow& g : Groups()) EXPECT_TRUE((*g.object)->ChildrenPending()) << g.name;

  // Even for help the run has to go down into projects to find list, which makes that group's
  // commands and leaves regions untouched.
  ASSERT_FALSE(RootCmd->Execute({"projects", "list", "--help"}));
  EXPECT_FALSE(ProjectsCmd->ChildrenPending());
  EXPECT_TRUE(RegionsCmd->ChildrenPending());
  // Made once, with --help like every command made before the run.
  support::cli::Command* list = ProjectsCmd->FindChild("list");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->LookupFlag("help"), nullptr);
  // Making the commands a second time, in the run or in the lookup above, would add to these five.
  EXPECT_EQ(ProjectsCmd->Commands().size(), 5u);
  // A substring match, because out still holds the version line of the first run.
  EXPECT_THAT(out.str(), ::testing::HasSubstr("veskv2 projects list [flags]"));
}

}  // namespace
}  // namespace veskv2::cmd::vesk
