// Values as the configuration commands take and show them: the server of a
// silent first run and the masking of secrets by `config get`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame_fixture.h"

namespace framee2e {
namespace {

struct ServerCase {
  std::string url;
  std::string err;  // the parse error on standard error; empty: accepted
  std::string server;
};

// A server whose host part is no host is reported and the prompts follow,
// instead of a configuration that names a server no request can reach.
TEST(ConfigValuesE2E, SilentFirstRunRefusesAServerThatIsNoHost) {
  const std::vector<ServerCase> cases = {
      {"https://[::1", "parse \"https://[::1\": missing ']' in host\n", ""},
      {"https://[::1]x/", "parse \"https://[::1]x/\": invalid port \"x\" after host\n", ""},
      {"https://my host/vesk", "parse \"https://my host/vesk\": invalid character \" \" in host name\n", ""},
      {"https://h{x}", "parse \"https://h{x}\": invalid character \"{\" in host name\n", ""},
      {"https://ho%zzst/", "parse \"https://ho%zzst/\": invalid URL escape \"%zz\"\n", ""},
      {"https://ho%41st/", "parse \"https://ho%41st/\": invalid URL escape \"%41\"\n", ""},
      {"https://[::1]:8443/vesk", "", "'[::1]:8443'"},
      {"https://user@alpha.example.com:8443?x=%zz", "", "alpha.example.com:8443"},
  };
  for (const auto& c : cases) {
    Home home;
    auto r = home.Run({"version"}, {{"VESK_URL", c.url}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "svc-key"}},
                      "typed.example.com\ntyped-key\n\n\n");
    EXPECT_EQ(r.status, 0) << c.url;
    EXPECT_EQ(r.err, c.err) << c.url;
    if (c.err.empty()) {
      EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText(c.server, "svc-key")) << c.url;
      EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("Creating "))) << c.url;
    } else {
      EXPECT_THAT(r.out, ::testing::StartsWith("Creating ")) << c.url;
      EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("typed.example.com", "typed-key")) << c.url;
    }
  }
}

// A server with CR and LF from any of its sources is reported on one line,
// its control characters escaped: the first run's VESK_URL (on standard
// error), --server-url and VESKV2_SERVER_URL (error lines on standard output).
TEST(ConfigValuesE2E, AServerWithControlCharactersIsShownEscapedFromEverySource) {
  const std::string url = "https://a\r\nb\x1b[2J/x";
  struct Case {
    std::string source;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool configured;     // a configuration file exists
    bool onStandardOut;  // where the error line goes
  };
  const Case cases[] = {
      {"VESK_URL", {"version"}, {{"VESK_URL", url}, {"VESK_SERVICE_ACCOUNT_USER_API_KEY", "k"}}, false, false},
      {"--server-url", {"projects", "list", "-s", url, "-k", "k"}, {}, false, true},
      {"VESKV2_SERVER_URL", {"projects", "list"}, {{"VESKV2_SERVER_URL", url}}, true, true},
  };
  for (const auto& c : cases) {
    Home home;
    if (c.configured) home.WriteConfig(ConfigText("s.example.com", "k"));
    auto r = home.Run(c.args, c.env, "typed.example.com\ntyped-key\n\n\n");
    const std::string& shown = c.onStandardOut ? r.out : r.err;
    const size_t at = shown.find("parse \"");
    ASSERT_NE(at, std::string::npos) << c.source << ": " << r.out << r.err;
    const std::string line = shown.substr(at, shown.find('\n', at) - at);
    EXPECT_THAT(line, ::testing::HasSubstr("a\\r\\nb\\x1b[2J/x")) << c.source;
    EXPECT_THAT(line, ::testing::EndsWith(": invalid control character in URL")) << c.source;
    for (const std::string* text : {&r.out, &r.err}) {
      EXPECT_EQ(text->find_first_of("\r\x1b"), std::string::npos) << c.source << ": " << *text;
    }
  }
}

struct MaskCase {
  std::string name;
  std::string secret;
  std::string shown;
};

// All but the last four characters become asterisks, one per character.
TEST(ConfigValuesE2E, GetMasksSecretsByCharacter) {
  const std::vector<MaskCase> cases = {
      {"short secret stays", "abcd", "abcd"},
      {"one character masked", "abcde", "'*bcde'"},
      {"two-byte characters", "abcdéfgh", "'****éfgh'"},
      {"Cyrillic throughout", "ключ-секрет", "'*******крет'"},
      {"wide characters", "鍵鍵鍵鍵鍵鍵", "'**鍵鍵鍵鍵'"},
  };
  for (const auto& c : cases) {
    Home home;
    auto r = home.Run({"config", "get", "-t", c.secret, "-k", c.secret});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out,
              "access-token: " + c.shown + "\noutput-format: table\nserver-url: \"\"\nx-api-key: " + c.shown + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace framee2e
