// Runs of the binary: what starts the hooks, what does not, and how a run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame_fixture.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace framee2e {
namespace {

struct NoHookCase {
  std::vector<std::string> args;
  int status;
  std::string outPrefix;
};

// Help, version, groups and command-line errors end before the start-up
// hooks: no application folder appears, nothing is asked.
TEST(StartupE2E, HelpVersionAndErrorsRunNoHook) {
  const std::vector<NoHookCase> cases = {
      {{}, 0, "Command line interface for the Quorvane Veskalon, a genomics platform-as-a-service\n\nUsage:"},
      {{"--help"}, 0, "Command line interface for the Quorvane Veskalon"},
      {{"-h"}, 0, "Command line interface for the Quorvane Veskalon"},
      {{"--version"}, 0, "veskv2 version 2.37.0\n"},
      {{"-v"}, 0, "veskv2 version 2.37.0\n"},
      {{"config"}, 0, "Config command provides functions for CLI configuration management.\n"},
      {{"config", "set", "--help"}, 0, "Set configuration information. Following information is asked"},
      {{"version", "--help"}, 0, "The version of this application"},
      {{"confg"}, 1, "unknown command \"confg\" for \"veskv2\""},
      {{"config", "gett"}, 1, "unknown command \"gett\" for \"veskv2 config\""},
      {{"--bogus"}, 1, "unknown flag: --bogus\n"},
      {{"version", "-z"}, 1, "unknown shorthand flag: 'z' in -z\n"},
      {{"version", "--server-url"}, 1, "flag needs an argument: --server-url\n"},
  };
  for (const auto& c : cases) {
    Home home;
    auto r = home.Run(c.args, {}, "answer\n");
    std::string name = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.out << r.err;
    EXPECT_THAT(r.out, StartsWith(c.outPrefix)) << name;
    EXPECT_FALSE(home.Exists(home.AppFolder())) << name;
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Creating "))) << name;
  }
}

TEST(StartupE2E, RootHelpHidesTheStdinFlag) {
  Home home;
  auto r = home.Run({"--help"});
  EXPECT_THAT(r.out, HasSubstr("--server-url"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("std-in")));
}

TEST(StartupE2E, UnknownCommandSuggestsTheNearOne) {
  Home home;
  auto r = home.Run({"confi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown command \"confi\" for \"veskv2\"\n\nDid you mean this?\n\tconfig\n\n");
  EXPECT_EQ(r.err, "");
}

TEST(StartupE2E, VersionCommandPrintsBuildValues) {
  Home home;
  home.WriteConfig(ConfigText("alpha.example.com", "k1"));
  auto r = home.Run({"version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Version: 2.37.0, BuildNumber: 1, BuildTime: 2025-06-04T07:37:26\n");

  // The argument check comes after the hooks and fails the run.
  r = home.Run({"version", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown command \"extra\" for \"veskv2 version\"\n");
}

// The framework's own commands run the hooks too: on a fresh home they
// create the configuration (silently here).
TEST(StartupE2E, HelpAndCompletionCommandsRunTheHooks) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help"}, {"completion", "bash"}, {"version"}}) {
    Home home;
    auto r = home.Run(args, {{"VESK_URL", "https://alpha.example.com/x"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}});
    EXPECT_EQ(r.status, 0) << args[0] << r.out << r.err;
    EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("alpha.example.com", "k")) << args[0];
  }
}

TEST(StartupE2E, EmptyCliHomeUsesTheWorkingFolder) {
  testsupport::TempDir cwd;
  testsupport::RunOptions opts;
  opts.env = {{"VESK_CLI_HOME", ""}, {"VESK_URL", "alpha.example.com"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}};
  opts.cwd = cwd.path();
  auto r = testsupport::RunVeskv2({"version"}, opts);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testsupport::ReadFile(cwd.path() + "/.veskv2/config.yaml"), ConfigText("alpha.example.com", "k"));
}

TEST(StartupE2E, AppFolderThatCannotBeCreatedIsAFatalStop) {
  testsupport::RunOptions opts;
  opts.env = {{"VESK_CLI_HOME", "/proc/self/no-such-folder"}};
  auto r = testsupport::RunVeskv2({"version"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("Error creating /proc/self/no-such-folder/.veskv2: mkdir "));
  EXPECT_THAT(r.out, ::testing::EndsWith("\n"));
  // The fatal stop ends with an empty line of the standard logger.
  EXPECT_THAT(r.err, MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \n"));
}

// With a server and an API key or token given as flags nothing is created,
// read or written.
TEST(StartupE2E, NonWritableModeLeavesTheFolderAlone) {
  const std::vector<std::vector<std::string>> modes = {
      {"-s", "alpha.example.com", "-k", "key", "version"},
      {"--server-url=alpha.example.com", "--access-token", "jwt", "version"},
  };
  for (const auto& args : modes) {
    Home home;
    auto r = home.Run(args, {}, "x\ny\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Version: 2.37.0, BuildNumber: 1, BuildTime: 2025-06-04T07:37:26\n");
    EXPECT_FALSE(home.Exists(home.AppFolder()));
  }
  // An existing configuration and session stay untouched too.
  Home home;
  home.WriteConfig("{ broken");
  home.Write(home.SessionPath("alpha"), "project-id: p1\n");
  auto r =
      home.Run({"-s", "alpha.example.com", "-k", "key", "config", "set"}, {{"VESK_PROJECT_UUID", "p9"}}, "\n\n\n\n");
  EXPECT_EQ(home.Read(home.ConfigPath()), "{ broken");
  EXPECT_EQ(home.Read(home.SessionPath("alpha")), "project-id: p1\n");
  EXPECT_EQ(r.err, "");  // the broken configuration is not even read

  // Only one of the two does not select the mode.
  Home fresh;
  r = fresh.Run({"-s", "alpha.example.com", "version"}, {{"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}}, "\nkey\n\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fresh.Exists(fresh.ConfigPath()));
}

// The structured logger opens its outputs at start-up, before any command
// runs; one that cannot be opened is a warning and the run goes on.
TEST(StartupE2E, LogOutputsAreOpenedAtStartUp) {
  Home home;
  const std::string log = home.Path() + "/frame.log";
  auto r = home.Run({"--version"}, {{"VESK_LOG", log}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(home.Exists(log));

  r = home.Run({"--version"}, {{"VESK_LOG", home.Path() + "/no/such/dir/x.log," + log}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "veskv2 version 2.37.0\n");
  EXPECT_THAT(r.err, HasSubstr("no/such/dir/x.log"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(StartupE2E, UnreadableConfigurationIsAWarningAndTheRunGoesOn) {
  Home home;
  home.WriteConfig("server-url: [unclosed\n");
  auto r = home.Run({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Version: 2.37.0, BuildNumber: 1, BuildTime: 2025-06-04T07:37:26\n");
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_THAT(r.err, MatchesRegex(stamp + "[^\n]+\n" + stamp + "warn: Unable to read config file\\.\n"));

  // config get and config reset report nothing.
  r = home.Run({"config", "get"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Start-up time: the C++ runtime, libcrypto and yaml-cpp are linked into the
// executable, and libcurl and libfuse3 are loaded only when first used, so
// the executable needs no shared library beyond the C library's own.
TEST(StartupE2E, TheExecutableNeedsOnlyTheCLibrary) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "the " VESK_SANITIZERS " build links the shared libraries";
#endif
  if (::access("/usr/bin/readelf", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/readelf";
  auto r = testsupport::RunProcess("/usr/bin/readelf", {"-d", VESKV2_BINARY}, {});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> needed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)");
    const size_t start = line.find('[', open);
    if (open == std::string::npos || start == std::string::npos) continue;
    needed.push_back(line.substr(start + 1, line.find(']', start) - start - 1));
  }
  EXPECT_THAT(needed, ::testing::IsSubsetOf(
                          {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "ld-linux-x86-64.so.2"}))
      << r.out;
}

}  // namespace
}  // namespace framee2e
