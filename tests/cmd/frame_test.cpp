// The root command with stand-in resource groups: the group pre-run, the
// project context and the fuse key rule, run through the real start-up hooks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "cmd/group.h"
#include "cmd/root.h"
#include "support/process.h"
#include "support/registry/registry.h"
#include "utils/output.h"

namespace veskv2::cmd {
namespace {

using support::cli::ArgList;
using support::cli::Command;

// The first element is the program name and is skipped; the words after it are joined with single
// spaces until one starts a flag. A leading "-s h" therefore yields an empty result even though
// "config get" follows, and a list holding the program name alone, or nothing, yields an empty
// string too.
TEST(GetCommandTest, WordsUpToTheFirstFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string words;
  } cases[] = {
      {{"veskv2", "config", "get"}, "config get"},
      {{"veskv2", "config", "get", "extra"}, "config get extra"},
      {{"veskv2", "-s", "h", "config", "get"}, ""},
      {{"veskv2", "config", "reset", "--server-url", "h"}, "config reset"},
      {{"veskv2"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(getCommand(c.args), c.words);
}

// What the run functions of the stand-in commands saw.
struct Seen {
  // The order of these members matters: run() fills the struct by position, seven strings first,
  // then the flag, the token and the mounts. Swapping two strings would still compile and mix up
  // what the tests compare.
  std::string apiKeyFlag, apiKey, jwtFlag, server, format, path, project;
  bool nonWritable = false;
  std::string jwt;
  std::vector<std::string> mounts;
};

// Each test gets its own home directory, and run() plays one command line against it. A test may
// call run() several times, changing files or environment in between, to see what one run leaves
// behind for the next.
class FrameTest : public ::testing::Test {
 protected:
  // Variables set in the developer's shell would otherwise outrank the config files the tests
  // write.
  void SetUp() override {
    for (const char* v : {"VESKV2_X_API_KEY", "VESKV2_FUSE_API_KEY", "VESK_PROJECT_UUID", "VESKV2_PROJECT_ID",
                          "VESKV2_SERVER_URL", "VESKV2_OUTPUT_FORMAT", "VESK_URL"}) {
      unsetenv(v);
    }
    setenv("VESK_CLI_HOME", home_.path().c_str(), 1);
  }

  // The fixture names this directory but does not create it. Only the write helpers or the program
  // do, so a test that writes nothing can check that it is absent to prove that a run stored
  // nothing.
  std::string app() const { return home_.path() + "/.veskv2"; }
  void writeConfig(const std::string& text) {
    std::filesystem::create_directories(app());
    testsupport::WriteFile(app() + "/config.yaml", text);
  }
  std::string session(const std::string& label) {
    std::string p = app() + "/.session." + label + ".yaml";
    return std::filesystem::exists(p) ? testsupport::ReadFile(p) : "<none>";
  }
  void writeSession(const std::string& label, const std::string& text) {
    std::filesystem::create_directories(app());
    testsupport::WriteFile(app() + "/.session." + label + ".yaml", text);
  }

  // Runs one command line on a tree with `projects list` and `projectdata
  // list|fuse`; the run function binds the project context and, when asked,
  // caches a token in the session as a new JWT would.
  support::Err run(const ArgList& args, bool writeToken = false) {
    // The hook builds the groups on the root it is given. The lambda inside it runs later, from
    // Execute, when the hook has already returned, so both capture by value.
    auto attach = [this, writeToken](Command& root) {
      auto record = [this, writeToken](Command& cmd, const ArgList&) -> support::Err {
        // This has to come before the snapshot, because ProjectId is read there as the project of
        // this run.
        BindContextFlags(cmd);
        // Taken before the token is written, so the jwt field shows the token the run started with
        // and not "new-jwt".
        seen_ = {
            APIKey_FLAG,          APIKey, JWT_FLAG,         ServerURL, OutputFormat, ExecutingCommandPath, ProjectId,
            UseNonWritableMode(), JWT,    ProjectDataMounts};
        if (writeToken) {
          // Only the token is set here. Whatever else ends up in the session file comes from the
          // program, which is how the tests catch a project that leaks into it.
          SessionConfig().Set("access-token", "new-jwt");
          return SessionConfig().WriteConfig();
        }
        return std::nullopt;
      };
      for (const char* groupName : {"projects", "projectdata"}) {
        auto group = std::make_unique<Command>();
        group->Use = groupName;
        // Set on the group and not on the leaves: the leaves have no pre-run of their own, so the
        // group's runs ahead of their RunE.
        group->PersistentPreRunE = PersistentPreRunE;
        auto list = std::make_unique<Command>();
        list->Use = "list";
        list->RunE = record;
        ProjectContextFlags(*list);
        group->AddCommand(std::move(list));
        if (std::string(groupName) == "projectdata") {
          auto fuse = std::make_unique<Command>();
          fuse->Use = "fuse";
          fuse->Hidden = true;
          fuse->RunE = record;
          ProjectContextFlags(*fuse);
          group->AddCommand(std::move(fuse));
        }
        root.AddCommand(std::move(group));
      }
    };
    // The hook must have attached the groups before Execute looks up the first word of the command
    // line.
    Initialize({attach});
    return RootCmd->Execute(args);
  }

  testsupport::TempDir home_;
  // Not cleared between runs. A command line that never reaches a leaf leaves the values of the
  // run before it.
  Seen seen_;
};

// The rows show the order of precedence: a flag or an environment value beats the config file.
// "Yaml" and "JSON" come out in lower case, and the unknown "xml" becomes "table". A key from the
// file fills only APIKey, while one from the environment also fills APIKey_FLAG.
TEST_F(FrameTest, GroupPreRunSettlesServerFormatKeyAndPath) {
  writeConfig("server-url: alpha.example.com\nx-api-key: file-key\noutput-format: Yaml\ncolormode: none\n");
  struct Case {
    ArgList args;
    std::vector<std::pair<const char*, const char*>> env;
    std::string server, format, apiKeyFlag, apiKey;
  } cases[] = {
      {{"projects", "list"}, {}, "alpha.example.com", "yaml", "", "file-key"},
      {{"projects", "list", "-o", "JSON"}, {}, "alpha.example.com", "json", "", "file-key"},
      {{"projects", "list", "-o", "xml"}, {}, "alpha.example.com", "table", "", "file-key"},
      {{"projects", "list", "-s", "beta.example.com"}, {}, "beta.example.com", "yaml", "", "file-key"},
      {{"projects", "list"}, {{"VESKV2_X_API_KEY", "env-key"}}, "alpha.example.com", "yaml", "env-key", "env-key"},
      {{"projects", "list"}, {{"VESKV2_SERVER_URL", "gamma.example.com"}}, "gamma.example.com", "yaml", "", "file-key"},
  };
  for (const auto& c : cases) {
    for (auto [k, v] : c.env) setenv(k, v, 1);
    auto err = run(c.args);
    // Unset before the assertion, which leaves the test on failure, so that a failing row cannot
    // pass its variables on to later tests.
    for (auto [k, v] : c.env) unsetenv(k);
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(seen_.server, c.server);
    EXPECT_EQ(seen_.format, c.format);
    EXPECT_EQ(seen_.apiKeyFlag, c.apiKeyFlag);
    EXPECT_EQ(seen_.apiKey, c.apiKey);
    EXPECT_EQ(seen_.path, "veskv2 projects list");
  }
  // Nothing of that was written.
  EXPECT_EQ(testsupport::ReadFile(app() + "/config.yaml"),
            "server-url: alpha.example.com\nx-api-key: file-key\noutput-format: Yaml\ncolormode: none\n");
}

// The session holds p1 and the flag says p2. The run works with p2, yet rewriting the session for
// the new token leaves p1 in it, so the next run without the flag is back at p1.
TEST_F(FrameTest, ProjectFlagIsUsedForTheRunButNeverStored) {
  writeConfig("server-url: alpha.example.com\nx-api-key: k\n");
  writeSession("alpha", "access-token: old\nproject-id: p1\n");
  ASSERT_FALSE(run({"projectdata", "list", "--project-id", "p2"}, /*writeToken=*/true));
  EXPECT_EQ(seen_.project, "p2");
  EXPECT_EQ(session("alpha"), "access-token: new-jwt\nproject-id: p1\n");

  ASSERT_FALSE(run({"projectdata", "list"}));
  EXPECT_EQ(seen_.project, "p1");

  setenv("VESKV2_PROJECT_ID", "p-env", 1);
  ASSERT_FALSE(run({"projectdata", "list"}));
  unsetenv("VESKV2_PROJECT_ID");
  EXPECT_EQ(seen_.project, "p-env");
}

// VESKV2_PROJECT_ID names the project of the runs that have it; a session
// write of such a run (a new JWT) keeps the session's own project.
TEST_F(FrameTest, ProjectFromTheEnvironmentIsUsedForTheRunButNeverStored) {
  writeConfig("server-url: alpha.example.com\nx-api-key: k\n");
  // Three states of the session: a project, an empty project and no entry at all. The write must
  // keep each as it was, so an empty entry is not dropped and a missing one is not added.
  for (std::string before : {"project-id: p1\n", "project-id: \"\"\n", ""}) {
    writeSession("alpha", "access-token: old\n" + before);
    setenv("VESKV2_PROJECT_ID", "p-env", 1);
    auto err = run({"projectdata", "list"}, /*writeToken=*/true);
    unsetenv("VESKV2_PROJECT_ID");
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(seen_.project, "p-env");
    EXPECT_EQ(session("alpha"), "access-token: new-jwt\n" + before);

    // With the variable gone the session decides again: p1 in the first round, no project in the
    // other two.
    ASSERT_FALSE(run({"projectdata", "list"}));
    EXPECT_EQ(seen_.project, before == "project-id: p1\n" ? "p1" : "");
  }
}

// VESK_PROJECT_UUID differs from VESKV2_PROJECT_ID in that it is stored. There is no session file
// at first; the run with the flag creates it with p-uuid, although that run itself uses p2.
TEST_F(FrameTest, ProjectFlagOutranksTheAdoptedEnvironmentProject) {
  writeConfig("server-url: alpha.example.com\nx-api-key: k\n");
  setenv("VESK_PROJECT_UUID", "p-uuid", 1);
  ASSERT_FALSE(run({"projectdata", "list", "--project-id", "p2"}));
  EXPECT_EQ(seen_.project, "p2");
  // The environment's project is adopted into the session all the same.
  EXPECT_EQ(session("alpha"), "project-id: p-uuid\n");

  ASSERT_FALSE(run({"projectdata", "list"}));
  unsetenv("VESK_PROJECT_UUID");
  EXPECT_EQ(seen_.project, "p-uuid");
}

// The token in the environment outranks the cached one. For beta.example.com no session file
// exists, so neither the token nor the mounts of alpha may show up there.
TEST_F(FrameTest, SessionSuppliesTokenAndMounts) {
  writeConfig("server-url: alpha.example.com\nx-api-key: k\n");
  writeSession("alpha", "access-token: cached\nproject-data-mounts:\n    - /mnt/a/:p1\n    - /mnt/b/:p2\n");
  ASSERT_FALSE(run({"projects", "list"}));
  EXPECT_EQ(seen_.jwt, "cached");
  EXPECT_EQ(seen_.mounts, (std::vector<std::string>{"/mnt/a/:p1", "/mnt/b/:p2"}));

  setenv("VESKV2_ACCESS_TOKEN", "from-env", 1);
  ASSERT_FALSE(run({"projects", "list"}));
  unsetenv("VESKV2_ACCESS_TOKEN");
  EXPECT_EQ(seen_.jwt, "from-env");

  // Another server's session is another file.
  ASSERT_FALSE(run({"projects", "list", "-s", "beta.example.com"}));
  EXPECT_EQ(seen_.jwt, "");
  EXPECT_TRUE(seen_.mounts.empty());
}

TEST_F(FrameTest, FuseTakesItsKeyFromTheEnvironment) {
  setenv("VESKV2_FUSE_API_KEY", "fuse-key", 1);
  // No config file exists yet, so the server has to come from the flag.
  ASSERT_FALSE(run({"projectdata", "fuse", "-s", "alpha.example.com", "/mnt/x"}));
  EXPECT_EQ(seen_.apiKeyFlag, "fuse-key");
  EXPECT_EQ(seen_.apiKey, "fuse-key");
  EXPECT_TRUE(seen_.nonWritable);
  EXPECT_EQ(seen_.path, "veskv2 projectdata fuse");
  EXPECT_FALSE(std::filesystem::exists(app()));

  // A key given on the command line wins.
  ASSERT_FALSE(run({"projectdata", "fuse", "-s", "alpha.example.com", "-k", "flag-key"}));
  EXPECT_EQ(seen_.apiKeyFlag, "flag-key");

  // No other command reads it.
  writeConfig("server-url: alpha.example.com\nx-api-key: file-key\n");
  // The fuse variable is still set during this run, on purpose: the list command must pass over it
  // and take the key from the file.
  ASSERT_FALSE(run({"projectdata", "list"}));
  unsetenv("VESKV2_FUSE_API_KEY");
  EXPECT_EQ(seen_.apiKeyFlag, "");
  EXPECT_EQ(seen_.apiKey, "file-key");
  EXPECT_FALSE(seen_.nonWritable);
}

// The framework's own output (the version flag, help, completion scripts)
// takes the one way to standard output, exactly as it is.
TEST_F(FrameTest, FrameworkOutputGoesThroughTheOutputModule) {
  writeConfig("server-url: alpha.example.com\nx-api-key: file-key\n");
  std::ostringstream out;
  // The output module keeps a pointer to this local stream. The loop below uses EXPECT and not
  // ASSERT, so a failing run still reaches the reset to nullptr before the stream goes out of
  // scope.
  utils::SetOutputStream(&out);
  const ArgList runs[] = {{"--version"}, {"projects", "--help"}, {"completion", "bash"}};
  std::vector<std::string> printed;
  for (const ArgList& args : runs) {
    auto err = run(args);
    EXPECT_FALSE(err) << err->Text();
    printed.push_back(out.str());
    // Emptied after each run so that every entry holds the output of one command line only.
    out.str("");
  }
  utils::SetOutputStream(nullptr);
  EXPECT_EQ(printed[0], "veskv2 version 2.37.0\n");
  EXPECT_NE(printed[1].find("Usage:\n  veskv2 projects [command]\n"), std::string::npos) << printed[1];
  EXPECT_EQ(printed[2].rfind("# bash completion", 0), 0u) << printed[2];
}

// A mistyped word fails with a suggestion and leaves no state directory behind. The group named
// without any word is no error.
TEST_F(FrameTest, WordUnderAGroupThatNamesNoCommandIsAnError) {
  auto err = run({"projectdata", "lst"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "unknown command \"lst\" for \"veskv2 projectdata\"\n\nDid you mean this?\n\tlist\n");
  EXPECT_FALSE(std::filesystem::exists(app()));
  EXPECT_FALSE(run({"projectdata"}));
}

}  // namespace
}  // namespace veskv2::cmd
