/*
 * Runs the token create and refresh commands end to end against a fake REST service, and then the
 * fetch that another command makes for its own session. Each test calls Run, then compares the
 * exit status and the printed text, and in places the requests the service recorded. Output from
 * runs that reach the service starts with the HTTP text, so the expectations are built on it.
 * Replies the service would not give by itself are queued with Script before the run that is to
 * receive them.
 */
#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

class TokensTest : public CmdsTest {};

TEST_F(TokensTest, CreatePrintsTheBareTokenFromTheApiKey) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  // The three cases must give the same result: neither the output format, nor extra words, nor the
  // key coming from the environment changes the request or the bare token printed.
  const Case cases[] = {
      {{"tokens", "create"}, {}},
      {{"tokens", "create", "-o", "json", "ignored", "words"}, {}},
      {{"tokens", "create", "-o", "yaml"}, {{"VESKV2_X_API_KEY", "test-api-key"}}},
  };
  for (const Case& c : cases) {
    // Every case shares the one fake service, so requests of the case before must go or the check
    // for exactly one would count them too.
    rest.ClearRequests();
    auto r = Run(c.args, c.env);
    ASSERT_EQ(r.status, 0) << r.out;
    auto sent = To("POST", "/tokens");
    ASSERT_EQ(sent.size(), 1u) << r.out;
    EXPECT_EQ(sent[0].target, "/vesk/rest/api/tokens");
    EXPECT_EQ(sent[0].Header("X-Api-Key").value_or(""), "test-api-key");
    EXPECT_FALSE(sent[0].Header("Authorization"));
    // Searching backwards from position 0 can match only at 0, so this is a prefix test. It
    // asserts because the substr below relies on the prefix being there.
    ASSERT_EQ(r.out.rfind(HTTP, 0), 0u);
    std::string token = r.out.substr(HTTP.size());
    // Must come before the newline check: with an empty token, size() - 1 wraps round to npos,
    // which is also what find returns, and that check would pass.
    ASSERT_FALSE(token.empty());
    // The first newline is also the last character, so the token fills exactly one line.
    EXPECT_EQ(token.find('\n'), token.size() - 1) << r.out;
    EXPECT_EQ(token.find('"'), std::string::npos) << r.out;
    // Two dots part the three sections of a JWT in its compact form.
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << r.out;
  }
}

TEST_F(TokensTest, CreateFailures) {
  auto r = Run({"tokens", "create", "-k", "wrong-key"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            HTTP + "401 Unauthorized : Unauthorized : VESK_SEC_002: the API key is not valid (ref. ref-sec-002)\n");

  // A reply without a token fails instead of printing an empty line.
  for (const char* body : {"{}", R"({"token":""})"}) {
    rest.Script("POST", "/vesk/rest/api/tokens", {FakeReply::Json(body)});
    r = Run({"tokens", "create"});
    EXPECT_EQ(r.status, 1) << body;
    EXPECT_EQ(r.out, HTTP + "the token reply holds no token\n");
  }
}

// Scripts take the token's line as it is: a token that holds a control
// character or a blank is refused, not printed.
TEST_F(TokensTest, ATokenWithAControlCharacterOrABlankIsRefused) {
  // The escapes reach the reply as JSON escapes, not as raw bytes, so the body stays valid JSON
  // and the characters appear only once it is parsed. U+009B takes two bytes in UTF-8, neither
  // below 0x20, so a check for low bytes alone would miss it.
  const std::string tokens[] = {
      R"(a.b\u001b]0;x\u0007.c)", "a.b.c\\n", "a.b c", "a.b\\tc", "a.b\u007f.c", "a.b\u009b.c"};
  for (const std::string& token : tokens) {
    // The std::string type matters: it makes the comparison below one of text and lets the trace
    // message be joined with +.
    for (const std::string command : {"create", "refresh"}) {
      SCOPED_TRACE(command + " " + token);
      const std::string route = command == "create" ? "/vesk/rest/api/tokens" : "/vesk/rest/api/tokens:refresh";
      rest.Script("POST", route, {FakeReply::Json(R"({"token":")" + token + R"("})")});
      // One argument list serves both commands; refresh stops before any request when -t is
      // absent.
      auto r = Run({"tokens", command, "-t", rest.IssueJwt()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, HTTP + "the token reply holds a token with a control character or a blank\n");
    }
  }
}

TEST_F(TokensTest, RefreshSendsTheGivenJwtOnly) {
  const std::string jwt = rest.IssueJwt();
  const std::map<std::string, std::string> envs[] = {{}, {{"VESKV2_X_API_KEY", "test-api-key"}}};
  for (const auto& env : envs) {
    for (bool keyFlag : {false, true}) {
      rest.ClearRequests();
      std::vector<std::string> args = {"tokens", "refresh", "-t", jwt};
      if (keyFlag) args.insert(args.end(), {"-k", "test-api-key"});
      auto r = Run(args, env);
      ASSERT_EQ(r.status, 0) << r.out;
      // Takes every request, not just those to the refresh route, so a token created on the side
      // would show as a second one.
      auto requests = rest.Requests();
      ASSERT_EQ(requests.size(), 1u) << r.out;
      EXPECT_EQ(requests[0].method, "POST");
      EXPECT_EQ(requests[0].target, "/vesk/rest/api/tokens:refresh");
      EXPECT_EQ(requests[0].Header("Authorization").value_or(""), "Bearer " + jwt);
      EXPECT_FALSE(requests[0].Header("X-Api-Key")) << "key flag " << keyFlag;
      std::string token = r.out.substr(HTTP.size());
      EXPECT_NE(token, jwt + "\n");
      EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << r.out;
    }
  }
}

TEST_F(TokensTest, RefreshFailures) {
  auto r = Run({"tokens", "refresh"});
  EXPECT_EQ(r.status, 1);
  // No HTTP text in front here: the command stops at the missing flag, before any request.
  EXPECT_EQ(r.out, "You must set the JWT token from basic authentication with gantype JWT-bearer with flag -t.\n");
  EXPECT_TRUE(rest.Requests().empty());

  // The exp claim lies in the year 2100, so the refusal is not about expiry: the service did not
  // issue this token.
  r = Run({"tokens", "refresh", "-t", testsupport::MakeJwt(R"({"sub":"x","exp":4102444800})")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "401 Unauthorized : Unauthorized : missing or invalid credentials (ref. )\n");

  rest.Script("POST", "/vesk/rest/api/tokens:refresh", {FakeReply::Json("{}")});
  r = Run({"tokens", "refresh", "-t", rest.IssueJwt()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "the token reply holds no token\n");
}

// The session's own fetch checks the token as the token commands do: one
// that holds a control character or a blank fails the command with the
// fetch's error line that names it, is written to no session file, and the
// next command fetches a good one.
TEST_F(TokensTest, TheSessionRefusesAFetchedTokenWithAControlCharacterOrABlank) {
  const std::string session = home.SessionPath("127");
  for (const std::string token : {R"(a.b\r\nX-Evil: 1)", "a.b c"}) {
    SCOPED_TRACE(token);
    // The second run of each pass leaves a good token in the session file. Unless it is removed,
    // the next pass could use that token and never fetch the scripted one.
    std::filesystem::remove(session);
    rest.Script("POST", "/vesk/rest/api/tokens", {FakeReply::Json(R"({"token":")" + token + R"("})")});
    auto r = Run({"projects", "list"});
    EXPECT_EQ(r.status, 1);
    // As after any failed fetch, the command's own request goes out without credentials.
    EXPECT_EQ(r.out, HTTP +
                         "Error when fetching JWT :  the token reply holds a token with a control character or a "
                         "blank\n401 Unauthorized : Unauthorized : missing or invalid credentials (ref. )\n\n");
    // Either no file or a file without the refused token will do, so a missing file reads as
    // empty.
    const std::string kept = home.Exists(session) ? home.Read(session) : "";
    EXPECT_EQ(kept.find("a.b"), std::string::npos) << kept;

    r = Run({"projects", "list"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HTTP + "No resources found\n");
    // A JWT starts with "ey" because its header is base64url of JSON that opens with a brace and a
    // quote.
    EXPECT_EQ(home.Read(session).rfind("access-token: ey", 0), 0u);
  }
}

}  // namespace
}  // namespace cmdse2e
