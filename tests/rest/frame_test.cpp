// The frame of the REST client around every operation: the headers on the
// wire, replies and their errors, transport failures, the retry on 429 and the
// debug dumps. Each operation's own request and reply are checked in tests/ops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "sdk/api_project.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "sdk/model_problem.h"
#include "support/fake_rest.h"
#include "support/process.h"
#include "support/term/term.h"
#include "utils/api_error.h"

namespace veskv2::sdk {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;
using testsupport::PathParams;

// Wires a real client to the fake with a full set of default headers. The tests change cfg after
// the client is made and expect the change to show, so the client must go on reading this shared
// configuration and not a copy.
class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : cfg(NewConfiguration()) {
    cfg->Servers = {{fake.BaseURL(), "URL for call to REST Api VESK", {}}};
    cfg->UserAgent = "VESK-CLI/2.37.0";
    // The name is written in lower case here and arrives as X-Api-Key; likewise VESK-CLI-Command
    // arrives as Vesk-Cli-Command.
    cfg->AddDefaultHeader("x-api-key", fake.ApiKey());
    cfg->AddDefaultHeader("VESK-CLI-Command", "projects list");
    client = NewAPIClient(cfg);
  }
  // Fails unless exactly one request was logged. EXPECT_EQ carries on after a failure, so the
  // empty log is handled before back() is called.
  FakeRequest only() {
    auto log = fake.Requests();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? FakeRequest{} : log.back();
  }
  // Declared before the client, so it is destroyed after it.
  FakeRest fake;
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
};

TEST_F(FrameTest, GetProjectsOnTheWire) {
  fake.AddProject("alpha");
  fake.AddProject("beta");
  // The empty page token was set on purpose and must still appear in the target as "pageToken=".
  auto [list, response, err] = client->ProjectApi->GetProjects(nullptr).PageSize("1000").PageToken("").Execute();
  ASSERT_FALSE(err) << err->Text();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, "200 OK");
  ASSERT_EQ(list.GetItems().size(), 2u);
  EXPECT_EQ(list.GetItems()[1].GetName(), "beta");
  EXPECT_FALSE(list.HasNextPageToken());

  FakeRequest req = only();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/vesk/rest/api/projects?pageSize=1000&pageToken=");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", fake.HostPort()},
      {"User-Agent", "VESK-CLI/2.37.0"},
      {"Accept", "application/problem+json,application/vnd.quorvane.v3+json"},
      {"Vesk-Cli-Command", "projects list"},
      {"X-Api-Key", fake.ApiKey()},
  };
  // The whole list is compared, so an extra header, another order or another spelling of a name
  // fails too.
  EXPECT_EQ(req.headers, expected);
  EXPECT_EQ(req.body, "");
}

TEST_F(FrameTest, RepliesAndTheirErrors) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;      // empty: success
    bool problemModel;      // error carries a Problem
    std::string title;      // of that Problem
    std::string projectId;  // of a success
  };
  FakeReply html;
  html.status = 502;
  html.contentType = "text/html";
  html.body = "<html>bad gateway</html>";
  // An error without a body or a content type still carries a Problem, one with an empty title,
  // and keeps its status as the text.
  FakeReply emptyError;
  emptyError.status = 404;
  emptyError.contentType = "";
  FakeReply textOk = FakeReply::Json("plain text", 200);
  // With text/plain a body that has content cannot be decoded, even on a 200. The case after it
  // has the same type and no content, and succeeds with an empty record.
  textOk.contentType = "text/plain";
  FakeReply emptyOk = FakeReply::Json("", 200);
  emptyOk.contentType = "text/plain";
  FakeReply custom = FakeReply::Problem(409, "Conflict", "already there", "r9");
  // The error text must take the reason from the status line as received: "409 Already Exists",
  // not the usual "Conflict" for that code.
  custom.reason = "Already Exists";
  const Case cases[] = {
      {"problem", FakeReply::Problem(404, "Not found", "No project", "abc"), "404 Not Found", true, "Not found", ""},
      {"reason phrase as received", custom, "409 Already Exists", true, "Conflict", ""},
      {"300 is an error", FakeReply::Json(R"({"title":"moved"})", 300), "300 Multiple Choices", true, "moved", ""},
      {"error with an empty body", emptyError, "404 Not Found", true, "", ""},
      {"error body that cannot be decoded", html, "undefined response type", false, "", ""},
      {"error body of the wrong shape", FakeReply::Json(R"([1,2])", 500), "", false, "", ""},
      {"299 is a success", FakeReply::Json(R"({"id":"p9"})", 299), "", false, "", "p9"},
      {"success with text/plain", textOk, "undefined response type", false, "", ""},
      {"success with an empty body", emptyOk, "", false, "", ""},
  };
  for (const auto& c : cases) {
    // One reply is queued and the call below uses it up, so no case leaves a reply behind for the
    // next.
    fake.Script("GET", "/vesk/rest/api/projects/{projectId}", {c.reply});
    auto [project, response, err] = client->ProjectApi->GetProject(nullptr, "p1").Execute();
    ASSERT_TRUE(response) << c.name;
    // The body stays readable whatever the outcome.
    EXPECT_EQ(response->body, c.reply.body) << c.name;
    // The text here comes from the decoder and is not pinned; what matters is that no half-read
    // model is attached.
    if (c.name == "error body of the wrong shape") {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err->As<GenericOpenAPIError>()->GetModel(), nullptr) << c.name;
      continue;
    }
    // An empty error string marks a success. The message after the check is built just when the
    // check fails, so err is not read while it is empty.
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err->Text();
      EXPECT_EQ(project.GetId(), c.projectId) << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err->Text(), c.error) << c.name;
    const auto* api = err->As<GenericOpenAPIError>();
    ASSERT_NE(api, nullptr) << c.name;
    EXPECT_EQ(api->Error(), c.error);
    EXPECT_EQ(api->Body(), c.reply.body) << c.name;
    // The model is held as a general type and has to turn out to be a Problem. The other failures
    // must have none, so that a caller can tell a decoded error from an undecoded one.
    if (c.problemModel) {
      auto problem = std::dynamic_pointer_cast<const Problem>(api->GetModel());
      ASSERT_NE(problem, nullptr) << c.name;
      EXPECT_EQ(problem->GetTitle(), c.title) << c.name;
    } else {
      EXPECT_EQ(api->GetModel(), nullptr) << c.name;
    }
    // On an error the record stays empty.
    EXPECT_EQ(project.GetId(), "") << c.name;
  }
}

TEST_F(FrameTest, TransportAndServerErrorsCarryNoResponse) {
  // Nothing is expected to listen on port 1, so the connection is refused at once.
  cfg->Servers = {{"http://127.0.0.1:1/vesk/rest", "", {}}};
  auto refused = client->ProjectApi->GetProjects().Execute();
  ASSERT_TRUE(refused.err);
  EXPECT_FALSE(refused.response);
  // The rest of the text is the system's wording and varies, so just the start is compared:
  // method, URL, colon.
  EXPECT_EQ(refused.err->Text().rfind("GET http://127.0.0.1:1/vesk/rest/api/projects: ", 0), 0u);

  auto ctx = std::make_shared<Context>();
  // One server is configured, so index 0 is the only one that exists; that 0 is what the message
  // ends with.
  ctx->ServerIndex = 3;
  auto lookup = client->ProjectApi->GetProjects(ctx).Execute();
  ASSERT_TRUE(lookup.err);
  EXPECT_EQ(lookup.err->Text(), "Index 3 out of range 0");
  ASSERT_NE(lookup.err->As<GenericOpenAPIError>(), nullptr);
  // The lookup failure has the client's own error type, with an empty body since no reply was
  // read.
  EXPECT_EQ(lookup.err->As<GenericOpenAPIError>()->Body(), "");
}

TEST_F(FrameTest, RetryOn429GoesThroughTheClient) {
  std::vector<std::chrono::milliseconds> waits;
  // Waits are recorded instead of slept, which keeps the test fast and lets it check their
  // lengths.
  cfg->RetrySleeper = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  // Two refusals and then the fake's normal answer make three requests, with a wait of 500 ms
  // before the second and 2000 ms before the third.
  fake.Script("GET", "/vesk/rest/api/projects",
              {FakeReply::Problem(429, "Slow down", "", ""), FakeReply::Problem(429, "Slow down", "", "")});
  auto r = client->ProjectApi->GetProjects().Execute();
  ASSERT_FALSE(r.err) << r.err->Text();
  EXPECT_EQ(fake.Requests().size(), 3u);
  EXPECT_EQ(waits,
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500), std::chrono::milliseconds(2000)}));

  fake.ClearRequests();
  // The fifth 429 is handed back to the caller. A sixth attempt would find the script used up and
  // succeed, so the count of five pins the limit.
  std::vector<FakeReply> five(5, FakeReply::Problem(429, "Slow down", "try later", "q1"));
  fake.Script("GET", "/vesk/rest/api/projects", five);
  auto limited = client->ProjectApi->GetProjects().Execute();
  EXPECT_EQ(fake.Requests().size(), 5u);
  auto text = utils::HandleApiErr(limited.response.get(), limited.err);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), "429 Too Many Requests : Slow down : try later (ref. q1)");
}

TEST_F(FrameTest, DebugDumpsMaskCredentials) {
  std::vector<std::string> dumps;
  cfg->Debug = true;
  cfg->DebugLog = [&](const std::string& text) { dumps.push_back(text); };
  cfg->AddDefaultHeader("Authorization", "Bearer secret-jwt");
  fake.Route("GET", "/vesk/rest/api/projects/{projectId}", [](const FakeRequest&, const PathParams&) {
    return FakeReply::Json(
        R"({"id":"p","token":"tok-secret","creds":{"secretKey":"sk-secret","sessionToken":"st-secret","accessKey":"AK"},)"
        R"("rclone":{"config":{"secret_access_key":"rc-secret"}},)"
        R"("url":"https://b.s3/k?X-Amz-Credential=cred-secret\u0026X-Amz-Signature=sig-secret"})");
  });
  auto r = client->ProjectApi->GetProject(nullptr, "p").Execute();
  ASSERT_FALSE(r.err) << r.err->Text();
  // One call gives two dumps, the request first and then the reply.
  ASSERT_EQ(dumps.size(), 2u);
  const std::string& request = dumps[0];
  const std::string& reply = dumps[1];
  // A search from the end limited to position 0 is a test for "starts with": the dump opens with a
  // newline, then the request line.
  EXPECT_EQ(request.rfind("\nGET /vesk/rest/api/projects/p HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("X-Api-Key: ****\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Authorization: ****\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Vesk-Cli-Command: projects list\r\n"), std::string::npos);
  EXPECT_EQ(reply.rfind("\nHTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("\"accessKey\":\"AK\""), std::string::npos) << reply;
  for (const std::string& secret :
       {fake.ApiKey(), std::string("secret-jwt"), std::string("tok-secret"), std::string("sk-secret"),
        std::string("st-secret"), std::string("rc-secret"), std::string("cred-secret"), std::string("sig-secret")}) {
    // Both dumps are searched for each secret, since a value could also leak on the side it does
    // not belong to.
    EXPECT_EQ(request.find(secret), std::string::npos) << secret;
    EXPECT_EQ(reply.find(secret), std::string::npos) << secret;
  }
  // The operation itself reads the unmasked body.
  EXPECT_NE(r.response->body.find("tok-secret"), std::string::npos);
}

TEST_F(FrameTest, DebugDumpsGoToTheStandardLogger) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  support::term::SetLogDescriptor(fd);
  cfg->Debug = true;
  // Issuing a token is used here because its request carries the key and its reply a fresh secret.
  auto r = client->TokenApi->CreateJwtToken().Execute();
  // The logger lets go of the descriptor before it is closed: numbers are reused, and a later log
  // line could land in another file. The check of the result comes afterwards, because a failing
  // ASSERT would leave the test before this point.
  support::term::SetLogDescriptor(-1);
  ::close(fd);
  ASSERT_FALSE(r.err) << r.err->Text();
  std::string log = testsupport::ReadFile(path);
  // "YYYY/MM/DD HH:MM:SS " and then the dump on its own lines.
  std::regex entry(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \nPOST /vesk/rest/api/tokens HTTP/1.1\r\n)");
  EXPECT_TRUE(std::regex_search(log, entry)) << log;
  EXPECT_NE(log.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << log;
  // The field name stays and its value is starred; the next check makes sure that the real token
  // is nowhere in the log.
  EXPECT_NE(log.find("\"token\":\"****\""), std::string::npos) << log;
  EXPECT_EQ(log.find(r.record.GetToken()), std::string::npos);
  EXPECT_EQ(log.find(fake.ApiKey()), std::string::npos);
}

}  // namespace
}  // namespace veskv2::sdk
