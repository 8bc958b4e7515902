// The configuration and session files, seen through runs of the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame_fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace framee2e {
namespace {

// Everything a first run prints while asking. Answers come from a pipe and are not echoed, so the
// prompts follow each other without line breaks, and versionLine comes directly after the last
// one. The path is a parameter because each home has its own folder.
std::string prompts(const std::string& configPath) {
  return "Creating " + configPath +
         "\nInitialize configuration settings [default]\n\n"
         "server-url [veskalon.quorvane.com]: API key : "
         "output-format (allowed values table,yaml,json defaults to table) : "
         "colormode (allowed values none,dark,light defaults to none) : ";
}

// A VESK_URL as given, and the server-url the configuration then holds.
struct SilentCase {
  std::string url;
  std::string server;
};

TEST(ConfigE2E, SilentFirstRunFromEnvironment) {
  const std::vector<SilentCase> cases = {
      {"https://alpha.example.com:8443/some/path?q=1", "alpha.example.com:8443"},
      {"http://user@beta.example.com", "beta.example.com"},
      {"gamma.example.com", "gamma.example.com"},
      {"localhost:8080", "localhost:8080"},
  };
  for (const auto& c : cases) {
    Home home;
    auto r = home.Run({"version"}, {{"VESK_URL", c.url}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "svc-key"}});
    EXPECT_EQ(r.status, 0) << c.url;
    // Equality, not a substring, is what shows that no prompt was printed.
    EXPECT_EQ(r.out, versionLine) << c.url;
    EXPECT_EQ(r.err, "") << c.url;
    EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText(c.server, "svc-key")) << c.url;
    EXPECT_EQ(FileMode(home.ConfigPath()), 0600) << c.url;
  }
}

// An address with a port but no scheme does not parse, although "localhost:8080" is accepted
// above. The typed answers then replace both values of the environment: key-1 is stored, not k.
TEST(ConfigE2E, UnparsableServerFallsBackToThePrompts) {
  Home home;
  auto r = home.Run({"version"}, {{"VESK_URL", "127.0.0.1:8080"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}},
                    "srv.example.com\nkey-1\n\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon\n");
  EXPECT_EQ(r.out, prompts(home.ConfigPath()) + versionLine);
  EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("srv.example.com", "key-1"));
}

// Each line of stdinText answers one prompt, in the order server, API key, output format, colour
// mode.
struct PromptCase {
  std::string name;
  std::vector<std::string> args;
  std::string stdinText;
  std::string config;
};

// An empty line takes the default, and so does a prompt reached after the input has ended:
// "\nkey-3\nyaml" stores yaml, although no newline follows it, and leaves the colour mode at none.
// An empty format answer keeps the value of -o instead of table. The --std-in value is stored even
// where it is not among the allowed values.
TEST(ConfigE2E, InteractiveFirstRun) {
  const std::vector<PromptCase> cases = {
      {"all answered",
       {"version"},
       "srv.example.com\nkey-1\njson\ndark\n",
       ConfigText("srv.example.com", "key-1", "json", "dark")},
      {"only the key", {"version"}, "\nkey-2\n\n\n", ConfigText("veskalon.quorvane.com", "key-2")},
      {"answers without a final newline",
       {"version"},
       "\nkey-3\nyaml",
       ConfigText("veskalon.quorvane.com", "key-3", "yaml")},
      {"empty format keeps the flag",
       {"-o", "yaml", "version"},
       "\nkey-4\n\n\n",
       ConfigText("veskalon.quorvane.com", "key-4", "yaml")},
      {"std-in answers every prompt", {"--std-in", "same", "version"}, "", ConfigText("same", "same", "same", "same")},
  };
  for (const auto& c : cases) {
    Home home;
    auto r = home.Run(c.args, {}, c.stdinText);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, prompts(home.ConfigPath()) + versionLine) << c.name;
    EXPECT_EQ(home.Read(home.ConfigPath()), c.config) << c.name;
    EXPECT_EQ(FileMode(home.ConfigPath()), 0600) << c.name;
  }
}

// The flag's value is printed on a line of its own, but the default in brackets remains the
// built-in server.
TEST(ConfigE2E, ServerFlagIsShownAboveThePrompts) {
  Home home;
  auto r = home.Run({"-s", "flag.example.com", "version"}, {}, "\nkey\n\n\n");
  EXPECT_THAT(r.out, HasSubstr("[default]\nflag.example.com\nserver-url [veskalon.quorvane.com]: "));
}

// The key is the one prompt without a default. An empty answer ends the run before the format is
// asked and before anything is written, so the next run is a first run again.
TEST(ConfigE2E, ApiKeyIsMandatory) {
  Home home;
  auto r = home.Run({"version"}, {}, "srv.example.com\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, ::testing::EndsWith("API key : Entering an API key is mandatory!\n"));
  EXPECT_FALSE(home.Exists(home.ConfigPath()));
  // Standard error holds just the logger's time stamp with an empty message.
  EXPECT_THAT(r.err, ::testing::MatchesRegex("[0-9/]{10} [0-9:]{8} \n"));

  // The next run asks again.
  r = home.Run({"version"}, {}, "\nkey\n\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Creating "));
}

// The server comes from the environment here on purpose: as a flag beside the token it would
// select the mode that writes nothing, and there would be no file to check.
TEST(ConfigE2E, AccessTokenFlagIsNotStored) {
  Home home;
  auto r = home.Run({"-t", "header.payload.sig", "version"},
                    {{"VESK_URL", "alpha.example.com"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("alpha.example.com", "k"));
}

// A link to /proc passes as an existing folder, yet no file can be created there, not even by
// root, so the test does not depend on who runs it.
TEST(ConfigE2E, FailedFirstWriteIsAFatalStop) {
  Home home;
  // The application folder exists but nothing can be created in it.
  std::filesystem::create_symlink("/proc", home.AppFolder());
  auto r = home.Run({"version"}, {{"VESK_URL", "alpha.example.com"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("Error trying to create config file: "));
}

// A fresh home has no colormode line, since no file supplies one, and showing the settings does
// not create the folder.
TEST(ConfigE2E, GetShowsSettingsWithSecretsMasked) {
  Home fresh;
  auto r = fresh.Run({"config", "get"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "access-token: \"\"\noutput-format: table\nserver-url: \"\"\nx-api-key: \"\"\n");
  EXPECT_FALSE(fresh.Exists(fresh.AppFolder()));

  // The key has 12 characters: eight become asterisks and the last four, 1234, stay readable.
  Home home;
  home.WriteConfig(ConfigText("alpha.example.com", "abcdefgh1234"));
  r = home.Run({"config", "get"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "access-token: \"\"\ncolormode: none\noutput-format: table\nserver-url: alpha.example.com\n"
            "x-api-key: '********1234'\n");

  // Flags and environment show through; a token given by flag is masked too.
  r = home.Run({"config", "get", "-t", "tok-5678"}, {{"VESKV2_OUTPUT_FORMAT", "json"}});
  // The environment's json wins over the stored table, while values given nowhere else still come
  // from the file.
  EXPECT_EQ(r.out,
            "access-token: '****5678'\ncolormode: none\noutput-format: json\nserver-url: alpha.example.com\n"
            "x-api-key: '********1234'\n");
}

// The session to remove follows from the configured server: alpha.example.com leads to the label
// alpha, so the session of beta must survive.
TEST(ConfigE2E, ResetRemovesConfigurationAndSessionOfTheServer) {
  Home home;
  home.WriteConfig(ConfigText("alpha.example.com", "k"));
  home.Write(home.SessionPath("alpha"), "access-token: x\n");
  home.Write(home.SessionPath("beta"), "access-token: y\n");
  auto r = home.Run({"config", "reset"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.Exists(home.ConfigPath()));
  EXPECT_FALSE(home.Exists(home.SessionPath("alpha")));
  EXPECT_TRUE(home.Exists(home.SessionPath("beta")));

  // With nothing left to remove, a reset is still a silent success.
  r = home.Run({"config", "reset"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// Four empty answers keep all four stored values. The key's prompt does not show the current key,
// and as the key is unchanged the cached token stays in the session.
TEST(ConfigE2E, SetKeepsWhatIsNotAnswered) {
  Home home;
  home.WriteConfig(ConfigText("alpha.example.com", "old-key", "json", "dark"));
  home.Write(home.SessionPath("alpha"), "access-token: cached\nproject-id: p1\n");
  auto r = home.Run({"config", "set"}, {}, "\n\n\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "server-url [alpha.example.com]: API key (press enter to keep the current one) : "
            "output-format [json]: colormode [dark]: ...writing to config\n");
  EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("alpha.example.com", "old-key", "json", "dark"));
  EXPECT_EQ(home.Read(home.SessionPath("alpha")), "access-token: cached\nproject-id: p1\n");
}

// The starting file lacks format and colour mode, so the prompts show table and None, and the
// empty last answer is stored as none.
TEST(ConfigE2E, SetChangesValuesAndANewKeyClearsTheCachedToken) {
  Home home;
  home.WriteConfig("server-url: alpha.example.com\nx-api-key: old-key\n");
  home.Write(home.SessionPath("alpha"), "access-token: cached\nproject-data-mounts:\n    - /m/:p1\nproject-id: p1\n");
  auto r = home.Run({"config", "set"}, {}, "beta.example.com\nnew-key\nyaml\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "server-url [alpha.example.com]: API key (press enter to keep the current one) : "
            "output-format [table]: colormode [None]: ...writing to config\n");
  EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("beta.example.com", "new-key", "yaml"));
  EXPECT_EQ(FileMode(home.ConfigPath()), 0600);
  // The session of the server configured before is the one cleared; its other keys stay.
  EXPECT_EQ(home.Read(home.SessionPath("alpha")),
            "access-token: \"\"\nproject-data-mounts:\n    - /m/:p1\nproject-id: p1\n");
  EXPECT_FALSE(home.Exists(home.SessionPath("beta")));
}

// The first-run prompts come from start-up. The command then adds neither prompts of its own nor
// the "...writing to config" line, so input for one round is enough.
TEST(ConfigE2E, SetOnAFreshHomeOnlyRunsTheFirstRunPrompts) {
  Home home;
  auto r = home.Run({"config", "set"}, {}, "\nkey\n\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prompts(home.ConfigPath()));
}

// Server and key as flags select the mode without files. The second answer is a new key, which
// leads to the reset of the cached token, and that is where the run fails.
TEST(ConfigE2E, SetInNonWritableModeReportsThatNothingIsStored) {
  Home home;
  auto r = home.Run({"-s", "alpha.example.com", "-k", "key", "config", "set"}, {}, "\nnew\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed reset JWT in config file.: "));
  EXPECT_THAT(r.out, HasSubstr("Not Found"));
  EXPECT_FALSE(home.Exists(home.AppFolder()));
}

// Because the path exists, this is not a first run and the command gets as far as its own write.
// The success line must not appear after the failure.
TEST(ConfigE2E, FailedWriteOfSetIsAnError) {
  Home home;
  // A folder where the file should be: it cannot be read nor replaced.
  std::filesystem::create_directories(home.ConfigPath());
  auto r = home.Run({"config", "set"}, {}, "\n\n\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Error writing config file: "));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("...writing to config")));
}

// The other global flags are left out of the help but still work:
// GetShowsSettingsWithSecretsMasked passes -t to the same command.
TEST(ConfigE2E, ConfigHelpShowsOnlyServerAndKeyAmongGlobalFlags) {
  Home home;
  auto r = home.Run({"config", "get", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("--server-url"));
  EXPECT_THAT(r.out, HasSubstr("--x-api-key"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--output-format")));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--access-token")));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--std-in")));
}

// A run against a configured server, and the label in the name of the session file it must write.
struct SessionCase {
  std::string name;
  std::vector<std::string> args;
  std::string server;  // configured
  std::string label;   // of the session file written
};

// VESK_PROJECT_UUID is adopted into the session of the server in use.
TEST(ConfigE2E, SessionFileNamePerServer) {
  // The label is the server up to its first point; "localhost:8080" has none and is used whole,
  // port included. The flag -s alone does not select the mode without files, so a session is still
  // written.
  const std::vector<SessionCase> cases = {
      {"configured server", {"version"}, "alpha.example.com", "alpha"},
      {"flag names another server", {"-s", "beta.example.com", "version"}, "alpha.example.com", "beta"},
      {"server without a point", {"version"}, "localhost:8080", "localhost:8080"},
  };
  for (const auto& c : cases) {
    Home home;
    home.WriteConfig(ConfigText(c.server, "k"));
    auto r = home.Run(c.args, {{"VESK_PROJECT_UUID", "p-77"}});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(home.Read(home.SessionPath(c.label)), "project-id: p-77\n") << c.name;
    EXPECT_EQ(FileMode(home.SessionPath(c.label)), 0600) << c.name;
    // A server given by flag picks the session for this run but must not reach the configuration.
    EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText(c.server, "k")) << c.name;
  }
  // A session that holds a project keeps it.
  Home home;
  home.WriteConfig(ConfigText("alpha.example.com", "k"));
  home.Write(home.SessionPath("alpha"), "project-id: p-1\n");
  // Here the project of the environment, p-2, must not replace the stored p-1.
  home.Run({"version"}, {{"VESK_PROJECT_UUID", "p-2"}});
  EXPECT_EQ(home.Read(home.SessionPath("alpha")), "project-id: p-1\n");
}

// Writing the session also creates the application folder, so it is the missing config.yaml that
// makes this a first run. A token left from an earlier configuration must not be used with the new
// key.
TEST(ConfigE2E, NewConfigurationStartsWithoutSession) {
  Home home;
  home.Write(home.SessionPath("alpha"), "access-token: stale\n");
  auto r = home.Run({"version"}, {{"VESK_URL", "alpha.example.com"}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(home.Exists(home.SessionPath("alpha")));
}

}  // namespace
}  // namespace framee2e
