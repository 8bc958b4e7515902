#include "cmd/api_session.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cmd/credentials.h"
#include "cmd/root.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "sdk/configuration.h"
#include "support/http/url.h"
#include "support/registry/registry.h"
#include "utils/api_error.h"
#include "utils/helpers.h"
#include "utils/output.h"
#include "version/version.h"

namespace veskv2::cmd {

std::shared_ptr<sdk::APIClient> consoleClient;
std::mutex mut;
std::atomic<bool> useHTTPPrinted{false};

namespace {

constexpr std::string_view secAdviceCode = "VESK_SEC_002";
constexpr auto pipelineTimeout = std::chrono::seconds(10);

// The command path without its first word.
std::string commandHeaderValue() {
  size_t blank = ExecutingCommandPath.find(' ');
  return blank == std::string::npos ? std::string() : ExecutingCommandPath.substr(blank + 1);
}

void setBearer(sdk::APIClient& client, const std::string& jwt) {
  client.GetConfig().AddDefaultHeader("Authorization", "Bearer " + jwt);
}

// Whether the token request was refused for the service's key error code.
// The code is looked for only in the service's refusal, never in the
// session's own failures (a reply without a token, the session file).
bool refusedForKey(const support::Error& err) {
  return err.As<utils::ApiReplyError>() != nullptr && err.Text().find(secAdviceCode) != std::string::npos;
}

// The stall limit of the client's requests. Tests shorten it with
// VESK_TEST_REST_STALL_SECONDS (whole seconds, 1 up to the default).
std::chrono::seconds restStallLimit() {
  const char* env = std::getenv("VESK_TEST_REST_STALL_SECONDS");
  const std::string_view v = env != nullptr ? env : "";
  long seconds = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || seconds < 1 ||
      seconds > support::http::DefaultStallLimit.count()) {
    return support::http::DefaultStallLimit;
  }
  return std::chrono::seconds(seconds);
}

}  // namespace

std::string getProtocol() {
  const char* v = std::getenv("VESK_USE_HTTP");
  if (v != nullptr && std::string_view(v) == "1") {
    if (!useHTTPPrinted.exchange(true)) utils::PrintLine({"Using HTTP..."});
    return "http";
  }
  return "https";
}

std::string GetPlatformBaseUrl() { return getProtocol() + "://" + ServerURL + DefaultBasePath; }

std::shared_ptr<sdk::APIClient> createConsoleClient(bool forFuse) {
  if (consoleClient) return consoleClient;
  std::string scheme = getProtocol();
  auto cfg = sdk::NewConfiguration();
  cfg->Debug = utils::IsDebug();
  cfg->StallLimit = restStallLimit();
  cfg->Servers = {{scheme + "://" + ServerURL + DefaultBasePath, "URL for call to REST Api VESK", {}}};
  if (!APIKey_FLAG.empty()) cfg->AddDefaultHeader("x-api-key", APIKey_FLAG);
  consoleClient = sdk::NewAPIClient(cfg);
  cfg->UserAgent = (forFuse ? "VESK-Fuse/" : "VESK-CLI/") + version::Version;
  cfg->AddDefaultHeader("VESK-CLI-Command", commandHeaderValue());
  return consoleClient;
}

std::pair<std::shared_ptr<sdk::APIClient>, support::Err> setJWTToApiClient(
    const std::shared_ptr<sdk::APIClient>& client) {
  auto& cfg = client->GetConfig();
  cfg.AddDefaultHeader("x-api-key", decryptAPIKey(APIKey));
  auto reply = client->TokenApi->CreateJwtToken(std::make_shared<const sdk::Context>()).Execute();
  support::Err err = utils::HandleApiErr(reply.response.get(), reply.err);
  cfg.RemoveDefaultHeader("x-api-key");
  if (err) return {client, err};

  std::string token = reply.record.GetToken();
  // A reply without a token is a failed fetch, never a JWT.
  if (auto bad = CheckReplyToken(token)) return {client, *bad};
  JWT = token;

  auto& session = SessionConfig();
  session.Set("access-token", JWT);
  if (auto writeErr = session.WriteConfig()) {
    return {client, support::Error::Wrap("Failed write project to config file.", *writeErr)};
  }
  setBearer(*client, JWT);
  return {client, std::nullopt};
}

std::shared_ptr<sdk::APIClient> newConsoleClient(bool isCallFromFuseDriverCode) {
  std::lock_guard lock(mut);
  auto client = createConsoleClient(isCallFromFuseDriverCode);
  if (!APIKey_FLAG.empty()) return client;
  if (!JWT_FLAG.empty()) {
    setBearer(*client, JWT_FLAG);
  } else if (!JWT.empty() && !isJWTExpired(JWT)) {
    setBearer(*client, JWT);
  } else {
    auto [same, err] = setJWTToApiClient(client);
    if (err) {
      if (refusedForKey(*err)) {
        utils::PrintlnError(
            "Error when fetching JWT. Can't connect to VESK. Please run \"veskv2 config set\" to insert a valid API "
            "key.");
      } else {
        utils::PrintlnError("Error when fetching JWT : ", err->Text());
      }
    }
  }
  return client;
}

std::shared_ptr<sdk::APIClient> NewConsoleClient() { return newConsoleClient(false); }
std::shared_ptr<sdk::APIClient> NewConsoleClientForFuse() { return newConsoleClient(true); }

std::shared_ptr<sdk::APIClient> NewConsoleClientWithApiKey() {
  auto client = createConsoleClient(false);
  client->GetConfig().AddDefaultHeader("x-api-key", !APIKey_FLAG.empty() ? APIKey_FLAG : decryptAPIKey(APIKey));
  return client;
}

support::Result<PipelineRequest> MakePipelineClient(const std::string& projectId, const std::string& forPipeline,
                                                    support::http::BodySource body, const std::string& contentType,
                                                    AcceptHeader acceptHeader) {
  std::string url =
      GetPlatformBaseUrl() + "/api/projects/" + support::http::QueryEscape(projectId) + "/pipelines:" + forPipeline;
  auto parsed = support::http::Parse(url);
  if (!parsed.ok()) return parsed.error();

  PipelineRequest out;
  out.client = support::http::DefaultClient();
  out.request.method = "POST";
  out.request.url = url;
  out.request.bodySource = std::move(body);
  out.request.timeout = pipelineTimeout;
  auto& headers = out.request.headers;
  headers.push_back({"Content-Type", contentType});
  if (!APIKey_FLAG.empty()) {
    headers.push_back({"X-Api-Key", APIKey_FLAG});
  } else {
    headers.push_back({"Authorization", "Bearer " + (!JWT_FLAG.empty() ? JWT_FLAG : JWT)});
  }
  headers.push_back(
      {"Accept", acceptHeader == 2 ? "application/vnd.quorvane.v4+json" : "application/vnd.quorvane.v3+json"});
  for (const auto& h : headers) {
    if (auto err = support::http::CheckHeader(h.name, h.value)) return *err;
  }
  return out;
}

void resetConsoleClient() {
  std::lock_guard lock(mut);
  consoleClient.reset();
  useHTTPPrinted = false;
}

}  // namespace veskv2::cmd
