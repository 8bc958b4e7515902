// The API session against the fake REST service: which credential goes on
// the wire, when a JWT is fetched and cached, and what a failed fetch prints.
#include "cmd/api_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "cmd/credentials.h"
#include "cmd/rest_session.h"
#include "cmd/root.h"
#include "sdk/api_project.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "seal.h"
#include "support/fake_rest.h"
#include "support/held_reply.h"
#include "support/process.h"
#include "support/registry/registry.h"

namespace veskv2::cmd {
namespace {

using ::testing::HasSubstr;
using testsupport::FakeReply;
using testsupport::FakeRequest;

const std::string projectsPath = "/vesk/rest/api/projects";
const std::string tokensPath = "/vesk/rest/api/tokens";

class ApiSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VESK_CLI_HOME", home_.path().c_str(), 1);
    setenv("VESK_USE_HTTP", "1", 1);
    unsetenv("VESK_DEBUG");
    unsetenv("VESKV2_X_API_KEY");
    Initialize();
    resetConsoleClient();
    ServerURL = fake_.HostPort();
    APIKey = fake_.ApiKey();
    ExecutingCommandPath = "veskv2 projects list";
    std::filesystem::create_directories(home_.path() + "/.veskv2");
    sessionPath_ = home_.path() + "/.veskv2/.session.test.yaml";
    SessionConfig().SetConfigFile(sessionPath_);
  }
  void TearDown() override {
    resetConsoleClient();
    unsetenv("VESK_USE_HTTP");
  }

  // Obtains the client the way a command does and lists projects with it;
  // returns what the run printed on standard output.
  std::string callProjects(bool forFuse = false) {
    ::testing::internal::CaptureStdout();
    auto client = forFuse ? NewConsoleClientForFuse() : NewConsoleClient();
    auto reply = client->ProjectApi->GetProjects().Execute();
    lastErr_ = reply.err;
    return ::testing::internal::GetCapturedStdout();
  }

  FakeRequest lastProjectsRequest() {
    auto reqs = fake_.RequestsTo("GET", projectsPath);
    EXPECT_FALSE(reqs.empty());
    return reqs.empty() ? FakeRequest{} : reqs.back();
  }
  size_t tokenRequests() { return fake_.RequestsTo("POST", tokensPath).size(); }
  std::string session() {
    return std::filesystem::exists(sessionPath_) ? testsupport::ReadFile(sessionPath_) : std::string("<none>");
  }

  testsupport::TempDir home_;
  testsupport::FakeRest fake_;
  std::string sessionPath_;
  support::Err lastErr_;
};

TEST_F(ApiSessionTest, ApiKeyGoesOutAsIsWithoutToken) {
  APIKey_FLAG = fake_.ApiKey();
  std::string out = callProjects();
  EXPECT_EQ(out, "Using HTTP...\n");
  EXPECT_FALSE(lastErr_);
  auto req = lastProjectsRequest();
  EXPECT_EQ(req.Header("X-Api-Key"), fake_.ApiKey());
  EXPECT_EQ(req.Header("Authorization"), std::nullopt);
  EXPECT_EQ(req.Header("User-Agent"), "VESK-CLI/2.37.0");
  EXPECT_EQ(req.Header("Vesk-Cli-Command"), "projects list");
  // Header names travel in canonical form.
  bool canonical = false;
  for (const auto& [name, value] : req.headers) canonical |= name == "X-Api-Key";
  EXPECT_TRUE(canonical);
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_EQ(session(), "<none>");
}

TEST_F(ApiSessionTest, GivenJwtIsUsedWithoutExpiryTest) {
  JWT_FLAG = fake_.IssueJwt();
  JWT = testsupport::MakeJwt(R"({"exp":1})");  // an expired cached token is ignored
  callProjects();
  EXPECT_FALSE(lastErr_);
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT_FLAG);
  EXPECT_EQ(lastProjectsRequest().Header("X-Api-Key"), std::nullopt);
  EXPECT_EQ(tokenRequests(), 0u);
}

TEST_F(ApiSessionTest, CachedJwtIsUsedWhileValid) {
  JWT = fake_.IssueJwt(std::chrono::minutes(1));
  callProjects();
  EXPECT_FALSE(lastErr_);
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_EQ(session(), "<none>");
}

// An expired, exp-less or unreadable cached token is replaced by a fetched
// one, which is cached in the session without touching its other keys.
TEST_F(ApiSessionTest, NewJwtIsFetchedAndCached) {
  const std::string past = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      1);
  for (const std::string& cached : {std::string(), testsupport::MakeJwt("{\"exp\":" + past + "}"),
                                    testsupport::MakeJwt(R"({"sub":"u"})"), std::string("not-a-jwt")}) {
    SetUp();
    fake_.ClearRequests();
    testsupport::WriteFile(sessionPath_, "access-token: old\nproject-id: p1\n");
    ASSERT_FALSE(SessionConfig().ReadInConfig());
    JWT = cached;
    ::testing::internal::CaptureStderr();
    std::string out = callProjects();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(lastErr_) << cached;
    EXPECT_EQ(out, "Using HTTP...\n") << cached;
    ASSERT_EQ(tokenRequests(), 1u) << cached;
    auto tokenReq = fake_.RequestsTo("POST", tokensPath).front();
    EXPECT_EQ(tokenReq.Header("X-Api-Key"), fake_.ApiKey());
    EXPECT_EQ(tokenReq.Header("Accept"), "application/problem+json,application/vnd.quorvane.v3+json");
    EXPECT_NE(JWT, cached);
    EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT) << cached;
    // The key was only for the token request.
    EXPECT_EQ(lastProjectsRequest().Header("X-Api-Key"), std::nullopt) << cached;
    EXPECT_EQ(session(), "access-token: " + JWT + "\nproject-id: p1\n") << cached;
    if (cached == "not-a-jwt") {
      EXPECT_THAT(err, HasSubstr("token is malformed"));
      EXPECT_THAT(err, HasSubstr("a new one is fetched"));
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// A long-running process renewing its token keeps what another command
// wrote to the session meanwhile.
TEST_F(ApiSessionTest, TokenRenewalKeepsKeysWrittenMeanwhile) {
  testsupport::WriteFile(sessionPath_, "access-token: old\nproject-id: p1\n");
  ASSERT_FALSE(SessionConfig().ReadInConfig());
  testsupport::WriteFile(sessionPath_, "access-token: old\nproject-data-mounts:\n    - /mnt/a/:p2\nproject-id: p2\n");
  callProjects();
  EXPECT_FALSE(lastErr_);
  EXPECT_EQ(session(), "access-token: " + JWT + "\nproject-data-mounts:\n    - /mnt/a/:p2\nproject-id: p2\n");
}

TEST_F(ApiSessionTest, StoredEncryptedKeyIsDecryptedForTheTokenRequest) {
  setenv("VESK_API_KEY_SECRET", "session-secret", 1);
  APIKey = seal(fake_.ApiKey(), fitKey("session-secret"), "0123456789ab");

  callProjects();
  unsetenv("VESK_API_KEY_SECRET");
  EXPECT_FALSE(lastErr_);
  ASSERT_EQ(tokenRequests(), 1u);
  EXPECT_EQ(fake_.RequestsTo("POST", tokensPath).front().Header("X-Api-Key"), fake_.ApiKey());
}

struct FailedFetch {
  std::string name;
  FakeReply reply;
  std::string line;
};

TEST_F(ApiSessionTest, FailedFetchIsPrintedAndTheCommandGoesOn) {
  const std::vector<FailedFetch> cases = {
      {"refused key", FakeReply::Problem(401, "Unauthorized", "VESK_SEC_002: the API key is not valid", "r-1"),
       "Error when fetching JWT. Can't connect to VESK. Please run \"veskv2 config set\" to insert a valid API key.\n"},
      {"server error", FakeReply::Problem(503, "Unavailable", "try later", "r-2"),
       "Error when fetching JWT :  503 Service Unavailable : Unavailable : try later (ref. r-2)\n"},
      {"empty token", FakeReply::Json(R"({"token":""})"),
       "Error when fetching JWT :  the token reply holds no token\n"},
      {"no token", FakeReply::Json("{}"), "Error when fetching JWT :  the token reply holds no token\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    fake_.ClearRequests();
    fake_.Script("POST", tokensPath, {c.reply});
    std::string out = callProjects();
    EXPECT_EQ(out, "Using HTTP...\n" + c.line) << c.name;
    EXPECT_EQ(JWT, "") << c.name;
    EXPECT_EQ(session(), "<none>") << c.name;
    // The command's own request goes out without credentials and fails.
    EXPECT_EQ(lastProjectsRequest().Header("Authorization"), std::nullopt) << c.name;
    EXPECT_EQ(lastProjectsRequest().Header("X-Api-Key"), std::nullopt) << c.name;
    EXPECT_TRUE(lastErr_) << c.name;
  }
}

TEST_F(ApiSessionTest, UnwritableSessionKeepsTheTokenForTheRun) {
  SessionConfig().SetConfigFile("");
  std::string out = callProjects();
  EXPECT_THAT(out, HasSubstr("Error when fetching JWT :  Failed write project to config file.: "));
  EXPECT_THAT(out, HasSubstr("Not Found"));
  EXPECT_FALSE(JWT.empty());
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), std::nullopt);
  // The next call of the process finds the token valid and uses it.
  callProjects();
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
  EXPECT_EQ(tokenRequests(), 1u);
}

// The key advice answers the service's refusal only: the session's own
// failure is printed as it stands, even when its text holds the code.
TEST_F(ApiSessionTest, OwnFailureNamingTheKeyCodeGetsNoAdvice) {
  const std::string unwritable = home_.path() + "/VESK_SEC_002.yaml";
  std::filesystem::create_directories(unwritable + "/x");
  SessionConfig().SetConfigFile(unwritable);
  std::string out = callProjects();
  EXPECT_EQ(out, "Using HTTP...\nError when fetching JWT :  Failed write project to config file.: read " + unwritable +
                     ": Is a directory\n");
  EXPECT_FALSE(JWT.empty());
}

TEST_F(ApiSessionTest, FirstCallerFixesUserAgentAndPlainHttpNoticeIsPrintedOnce) {
  APIKey_FLAG = fake_.ApiKey();
  std::string out = callProjects(/*forFuse=*/true);
  out += callProjects(false);
  out += callProjects(false);
  EXPECT_EQ(out, "Using HTTP...\n");
  for (const auto& req : fake_.RequestsTo("GET", projectsPath)) {
    EXPECT_EQ(req.Header("User-Agent"), "VESK-Fuse/2.37.0");
  }
  EXPECT_EQ(GetPlatformBaseUrl(), "http://" + fake_.HostPort() + "/vesk/rest");
}

// Many threads of the mounted file system asking at once: one fetches the
// token, the others find it valid.
TEST_F(ApiSessionTest, ConcurrentCallersFetchOneToken) {
  JWT = testsupport::MakeJwt(R"({"exp":1})");
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      auto client = NewConsoleClientForFuse();
      client->ProjectApi->GetProjects().Execute();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Using HTTP...\n");
  EXPECT_EQ(tokenRequests(), 1u);
  auto reqs = fake_.RequestsTo("GET", projectsPath);
  ASSERT_EQ(reqs.size(), 8u);
  for (const auto& req : reqs) {
    EXPECT_EQ(req.Header("Authorization"), "Bearer " + JWT);
    EXPECT_EQ(req.Header("User-Agent"), "VESK-Fuse/2.37.0");
  }
}

TEST_F(ApiSessionTest, SchemeIsHttpsUnlessPlainHttpIsAsked) {
  for (const char* value : {"0", "true", ""}) {
    setenv("VESK_USE_HTTP", value, 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(getProtocol(), "https") << value;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  unsetenv("VESK_USE_HTTP");
  EXPECT_EQ(getProtocol(), "https");
}

TEST_F(ApiSessionTest, TokenCommandClientCarriesTheKeyForGood) {
  ExecutingCommandPath = "veskv2 tokens create";
  auto client = NewConsoleClientWithApiKey();
  ::testing::internal::CaptureStdout();
  client->ProjectApi->GetProjects().Execute();
  client->ProjectApi->GetProjects().Execute();
  ::testing::internal::GetCapturedStdout();
  for (const auto& req : fake_.RequestsTo("GET", projectsPath)) {
    EXPECT_EQ(req.Header("X-Api-Key"), fake_.ApiKey());
    EXPECT_EQ(req.Header("Vesk-Cli-Command"), "tokens create");
    EXPECT_EQ(req.Header("Authorization"), std::nullopt);
  }
  EXPECT_EQ(tokenRequests(), 0u);
}

TEST_F(ApiSessionTest, PipelineRequestCarriesOnlyItsOwnHeaders) {
  setenv("VESK_USE_HTTP", "1", 1);
  struct Case {
    std::string apiKeyFlag, jwtFlag, jwt;
    int accept;
    std::string auth, acceptText;
  } cases[] = {
      {"key-1", "", "", 1, "X-Api-Key: key-1", "application/vnd.quorvane.v3+json"},
      {"", "flag-jwt", "cached", 2, "Authorization: Bearer flag-jwt", "application/vnd.quorvane.v4+json"},
      {"", "", "cached", 7, "Authorization: Bearer cached", "application/vnd.quorvane.v3+json"},
  };
  for (const auto& c : cases) {
    APIKey_FLAG = c.apiKeyFlag;
    JWT_FLAG = c.jwtFlag;
    JWT = c.jwt;
    ::testing::internal::CaptureStdout();
    const std::string form = "form-body";
    auto r =
        MakePipelineClient("a b/c", "createCwlPipeline", support::http::BodySource::Memory(form.data(), form.size()),
                           "multipart/form-data; boundary=x", c.accept);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->request.method, "POST");
    EXPECT_EQ(r->request.url,
              "http://" + fake_.HostPort() + "/vesk/rest/api/projects/a+b%2Fc/pipelines:createCwlPipeline");
    ASSERT_TRUE(r->request.bodySource.has_value());
    EXPECT_EQ(r->request.bodySource->data, form.data());
    EXPECT_EQ(r->request.bodySource->size, form.size());
    ASSERT_TRUE(r->request.timeout.has_value());
    EXPECT_EQ(*r->request.timeout, std::chrono::seconds(10));
    std::vector<std::string> headers;
    for (const auto& h : r->request.headers) headers.push_back(h.name + ": " + h.value);
    EXPECT_EQ(headers, (std::vector<std::string>{"Content-Type: multipart/form-data; boundary=x", c.auth,
                                                 "Accept: " + c.acceptText}));
  }
  // A credential that would split the header block is refused before sending.
  APIKey_FLAG = "key\r\nX-Evil: 1";
  EXPECT_FALSE(MakePipelineClient("p", "createCwlPipeline", {}, "text/plain", 1).ok());
}

// A session on the fake with the configured key and a cached token.
std::shared_ptr<RestSession> sessionOn(const testsupport::FakeRest& fake, std::string jwt,
                                       std::chrono::seconds renewAhead,
                                       const std::function<void(SessionSettings&)>& adjust = {}) {
  SessionSettings settings;
  settings.baseUrl = fake.BaseURL();
  settings.userAgent = "VESK-Fuse/test";
  settings.apiKey = fake.ApiKey();
  settings.jwt = std::move(jwt);
  settings.renewAhead = renewAhead;
  if (adjust) adjust(settings);
  return std::make_shared<RestSession>(std::move(settings));
}

// Every token request went out with the API key and without a bearer.
void expectKeyAloneOnTokenRequests(const testsupport::FakeRest& fake, size_t count) {
  auto sent = fake.RequestsTo("POST", tokensPath);
  EXPECT_EQ(sent.size(), count);
  for (const auto& r : sent) {
    EXPECT_EQ(r.Header("X-Api-Key"), fake.ApiKey());
    EXPECT_EQ(r.Header("Authorization"), std::nullopt);
  }
}

// A renewal after the token in use has expired carries the API key alone,
// never that token, which a service may check first and refuse: here every
// token handed out has expired at once, so each call renews it.
TEST_F(ApiSessionTest, TheCommandsRenewalCarriesTheKeyAlone) {
  fake_.RefuseTokenRequestsWithBearer(true);
  fake_.SetTokenTtl(std::chrono::seconds(-1));
  EXPECT_EQ(callProjects(), "Using HTTP...\n");
  const std::string first = JWT;
  EXPECT_EQ(callProjects(), "");
  EXPECT_NE(JWT, first);
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
  expectKeyAloneOnTokenRequests(fake_, 2);
}

TEST_F(ApiSessionTest, TheMountsRenewalCarriesTheKeyAlone) {
  fake_.RefuseTokenRequestsWithBearer(true);
  fake_.SetTokenTtl(std::chrono::seconds(-1));
  auto session = sessionOn(fake_, "", std::chrono::seconds(60));
  for (int i = 0; i < 3; ++i) {
    auto client = session->AuthorizedClient(nullptr);
    ASSERT_TRUE(client.ok()) << "call " << i << ": " << client.error().Text();
  }
  expectKeyAloneOnTokenRequests(fake_, 3);
}

// The token commands: create sends the key alone, also beside a given JWT;
// refresh sends the bearer, as it is meant to.
TEST_F(ApiSessionTest, TokenCreateCarriesTheKeyAloneAndRefreshTheBearer) {
  fake_.RefuseTokenRequestsWithBearer(true);
  JWT_FLAG = fake_.IssueJwt();
  ExecutingCommandPath = "veskv2 tokens create";
  ::testing::internal::CaptureStdout();
  auto created = NewConsoleClientWithApiKey()->TokenApi->CreateJwtToken(nullptr).Execute();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(created.err) << created.err->Text();
  expectKeyAloneOnTokenRequests(fake_, 1);

  resetConsoleClient();
  ExecutingCommandPath = "veskv2 tokens refresh";
  ::testing::internal::CaptureStdout();
  auto refreshed = NewConsoleClient()->TokenApi->RefreshJwtToken(nullptr).Execute();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(refreshed.err) << refreshed.err->Text();
  auto sent = fake_.RequestsTo("POST", tokensPath + ":refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer " + JWT_FLAG);
}

// What a token fetch throws goes on to its caller, and the fetch ends with
// it: a caller that waited for it, and any later one, fetch again.
TEST_F(ApiSessionTest, AFetchThatThrowsLeavesNoClaimBehind) {
  struct Case {
    const char* what;
    bool inKeep;  // else in the request's own code (its debug log)
  };
  for (const Case& c : {Case{"thrown by keep", true}, Case{"thrown by the request", false}}) {
    SCOPED_TRACE(c.what);
    fake_.ClearRequests();
    testsupport::HeldReply held(R"({"token":")" + fake_.IssueJwt() + R"("})");
    fake_.Script("POST", tokensPath, {held.Reply()});
    std::atomic<int> kept{0};
    std::atomic<int> logged{0};
    auto session = sessionOn(fake_, "", std::chrono::seconds(60), [&](SessionSettings& s) {
      s.debug = !c.inKeep;
      s.keep = [&, c](const std::string&) -> support::Err {
        if (c.inKeep && kept++ == 0) throw std::bad_alloc();
        return std::nullopt;
      };
    });
    // The first reply's dump is the second line the first fetch logs.
    session->Client()->GetConfig().DebugLog = [&](const std::string&) {
      if (logged++ == 1) throw std::runtime_error("log failed");
    };

    std::thread fetching([&] {
      if (c.inKeep) {
        EXPECT_THROW(session->Authorize(nullptr), std::bad_alloc);
      } else {
        EXPECT_THROW(session->Authorize(nullptr), std::runtime_error);
      }
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return tokenRequests() == 1; }));
    auto limits = std::make_shared<sdk::Context>();
    limits->Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    support::Err waited;
    std::thread waiting([&] { waited = session->Authorize(limits); });
    held.Open();
    fetching.join();
    waiting.join();
    EXPECT_FALSE(waited) << waited->Text();
    EXPECT_EQ(tokenRequests(), 2u);
    // The waiter's token serves the next call.
    EXPECT_FALSE(session->Authorize(limits));
    EXPECT_EQ(tokenRequests(), 2u);
  }
}

// A token within renewAhead of its expiry is renewed; the commands' session
// (no margin) uses it while its expiry lies in the future. A renewal ahead of
// expiry that fails leaves the old token in use.
TEST_F(ApiSessionTest, TokenIsRenewedAheadOfItsExpiry) {
  struct Case {
    const char* what;
    bool forFuse;
    std::chrono::seconds renewAhead, ttl;
    std::optional<FakeReply> tokenReply;
    bool renewed;
  };
  const Case cases[] = {
      {"within the margin", true, std::chrono::seconds(60), std::chrono::seconds(30), std::nullopt, true},
      {"before the margin", true, std::chrono::seconds(60), std::chrono::minutes(10), std::nullopt, false},
      {"commands: no margin", false, std::chrono::seconds(0), std::chrono::seconds(30), std::nullopt, false},
      {"within the margin, refused", true, std::chrono::seconds(60), std::chrono::seconds(30),
       FakeReply::Problem(503, "Unavailable", "try later"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake_.ClearRequests();
    JWT = fake_.IssueJwt(c.ttl);
    const std::string cached = JWT;
    if (c.tokenReply) fake_.Script("POST", tokensPath, {*c.tokenReply});
    ::testing::internal::CaptureStdout();
    auto session = NewRunSession(c.forFuse, c.renewAhead);
    EXPECT_FALSE(session->Authorize(nullptr));
    auto reply = session->Client()->ProjectApi->GetProjects().Execute();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(reply.err);
    EXPECT_EQ(tokenRequests(), c.renewed || c.tokenReply ? 1u : 0u);
    EXPECT_EQ(JWT != cached, c.renewed);
    EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
  }
}

// The API key travels on the token request alone: a request that another
// thread sends while a renewal ahead of expiry is under way goes on at once
// with the token in use, and without the key.
TEST_F(ApiSessionTest, TheKeyGoesOnTheTokenRequestAlone) {
  const std::string old = fake_.IssueJwt(std::chrono::seconds(30));
  const std::string renewed = fake_.IssueJwt();
  testsupport::HeldReply held(R"({"token":")" + renewed + R"("})");
  fake_.Script("POST", tokensPath, {held.Reply()});
  auto session = sessionOn(fake_, old, std::chrono::seconds(60));

  std::thread renewing([&] { EXPECT_FALSE(session->Authorize(nullptr)); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return tokenRequests() == 1; }));
  EXPECT_FALSE(session->Authorize(nullptr));
  auto meanwhile = session->Client()->ProjectApi->GetProjects().Execute();
  EXPECT_FALSE(meanwhile.err);
  held.Open();
  renewing.join();
  auto after = session->Client()->ProjectApi->GetProjects().Execute();

  auto token = fake_.RequestsTo("POST", tokensPath).at(0);
  EXPECT_EQ(token.Header("X-Api-Key"), fake_.ApiKey());
  auto projects = fake_.RequestsTo("GET", projectsPath);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].Header("Authorization"), "Bearer " + old);
  EXPECT_EQ(projects[1].Header("Authorization"), "Bearer " + renewed);
  for (const auto& r : projects) EXPECT_EQ(r.Header("X-Api-Key"), std::nullopt);
  EXPECT_EQ(tokenRequests(), 1u);
}

// A token from the service that no header could carry is refused as an
// invalid reply and kept nowhere; the session keeps none in use.
TEST_F(ApiSessionTest, AFetchedTokenWithAControlCharacterOrABlankIsRefused) {
  for (const std::string token : {R"(a.b\r\nX-Evil: 1)", "a.b c", R"(a.b\u001b.c)"}) {
    SCOPED_TRACE(token);
    SetUp();
    std::filesystem::remove(sessionPath_);
    fake_.ClearRequests();
    fake_.Script("POST", tokensPath, {FakeReply::Json(R"({"token":")" + token + R"("})")});
    std::string out = callProjects();
    EXPECT_EQ(out,
              "Using HTTP...\nError when fetching JWT :  the token reply holds a token with a control character "
              "or a blank\n");
    EXPECT_EQ(JWT, "");
    EXPECT_EQ(session(), "<none>");
    EXPECT_EQ(lastProjectsRequest().Header("Authorization"), std::nullopt);
    // The next call fetches again, and takes the service's good token.
    out = callProjects();
    EXPECT_EQ(out, "");
    EXPECT_FALSE(lastErr_);
    EXPECT_EQ(tokenRequests(), 2u);
    EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
    EXPECT_EQ(session(), "access-token: " + JWT + "\n");
  }
}

// A cached token that could go into no header is renewed, with the warning
// of an unreadable one.
TEST_F(ApiSessionTest, ACachedTokenWithAControlCharacterIsRenewed) {
  JWT = fake_.IssueJwt() + "\r\nX-Evil: 1";
  ::testing::internal::CaptureStderr();
  callProjects();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("a new one is fetched"));
  EXPECT_FALSE(lastErr_);
  EXPECT_EQ(tokenRequests(), 1u);
  EXPECT_EQ(lastProjectsRequest().Header("Authorization"), "Bearer " + JWT);
}

}  // namespace
}  // namespace veskv2::cmd
