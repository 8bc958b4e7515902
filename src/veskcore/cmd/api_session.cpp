/*
 * Turns the run's global settings into REST sessions and requests. NewRunSession copies server,
 * credentials and command path into a session, and ConsoleSession keeps one such session for the
 * process, from which the client functions take their client. newConsoleClient also authorizes it,
 * and keepToken is the session's hook for storing a new JWT. MakePipelineClient goes around the
 * session and builds a request from the same globals, so the settings must be loaded before either
 * is used.
 */
#include "cmd/api_session.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "cmd/credentials.h"
#include "cmd/rest_session.h"
#include "cmd/root.h"
#include "support/http/url.h"
#include "support/registry/registry.h"
#include "utils/api_error.h"
#include "utils/helpers.h"
#include "utils/output.h"
#include "version/version.h"

namespace veskv2::cmd {

std::atomic<bool> useHTTPPrinted{false};

namespace {

// The process's session; the lock is held only to make it.
std::mutex consoleSessionMutex;
std::shared_ptr<RestSession> consoleSession;

// Searched for in the text of a refused token request to choose the advice that newConsoleClient
// prints.
constexpr std::string_view secAdviceCode = "VESK_SEC_002";
constexpr auto pipelineTimeout = std::chrono::seconds(10);

// The command path without its first word.
std::string commandHeaderValue() {
  // For example "app projects list" gives "projects list"; a path of a single word gives an empty
  // value.
  size_t blank = ExecutingCommandPath.find(' ');
  return blank == std::string::npos ? std::string() : ExecutingCommandPath.substr(blank + 1);
}

// A new JWT of the run: it replaces JWT and is cached in the session file.
support::Err keepToken(const std::string& token) {
  // The global is set before the file is written, so the run has the new token even when the write
  // fails and its error is returned.
  JWT = token;
  auto& session = SessionConfig();
  session.Set("access-token", token);
  if (auto err = session.WriteConfig()) return support::Error::Wrap("Failed write project to config file.", *err);
  return std::nullopt;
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
  // The whole text must be a number: "5" is taken, while "5s", "0", an empty value or one above
  // the default gives the default limit.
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
    // The exchange sets the flag and reads its old value in one step, so when several threads
    // arrive together only one prints the notice.
    if (!useHTTPPrinted.exchange(true)) utils::PrintLine({"Using HTTP..."});
    return "http";
  }
  return "https";
}

std::string GetPlatformBaseUrl() { return getProtocol() + "://" + ServerURL + DefaultBasePath; }

// The settings are read once, here. Later changes to globals such as ServerURL or
// ExecutingCommandPath do not alter the base URL or command header put into these settings.
std::shared_ptr<RestSession> NewRunSession(bool forFuse, std::chrono::seconds renewAhead) {
  SessionSettings settings;
  settings.baseUrl = getProtocol() + "://" + ServerURL + DefaultBasePath;
  settings.userAgent = (forFuse ? "VESK-Fuse/" : "VESK-CLI/") + version::Version;
  settings.commandHeader = commandHeaderValue();
  settings.debug = utils::IsDebug();
  settings.stallLimit = restStallLimit();
  settings.apiKeyFlag = APIKey_FLAG;
  settings.jwtFlag = JWT_FLAG;
  settings.apiKey = APIKey;
  settings.jwt = JWT;
  settings.renewAhead = renewAhead;
  settings.keep = keepToken;
  return std::make_shared<RestSession>(std::move(settings));
}

std::shared_ptr<RestSession> ConsoleSession(bool forFuse) {
  // The mutex is not recursive, so nothing called from NewRunSession may call ConsoleSession. Once
  // the session exists, forFuse has no effect and the first caller's user agent stays.
  std::lock_guard<std::mutex> lock(consoleSessionMutex);
  if (!consoleSession) consoleSession = NewRunSession(forFuse);
  return consoleSession;
}

std::shared_ptr<sdk::APIClient> createConsoleClient(bool forFuse) { return ConsoleSession(forFuse)->Client(); }

std::shared_ptr<sdk::APIClient> newConsoleClient(bool isCallFromFuseDriverCode) {
  auto session = ConsoleSession(isCallFromFuseDriverCode);
  // An error here is only printed. Callers get a client either way and learn of the missing
  // authorization from their own requests.
  if (support::Err err = session->Authorize(nullptr)) {
    if (refusedForKey(*err)) {
      utils::PrintlnError(
          "Error when fetching JWT. Can't connect to VESK. Please run \"veskv2 config set\" to insert a valid API "
          "key.");
    } else {
      utils::PrintlnError("Error when fetching JWT : ", err->Text());
    }
  }
  return session->Client();
}

std::shared_ptr<sdk::APIClient> NewConsoleClient() { return newConsoleClient(false); }
std::shared_ptr<sdk::APIClient> NewConsoleClientForFuse() { return newConsoleClient(true); }

std::shared_ptr<sdk::APIClient> NewConsoleClientWithApiKey() {
  auto session = ConsoleSession(false);
  // Set on the shared session, so the header outlives this call. The stored key is decrypted only
  // when no key was given by flag.
  session->SetDefaultHeader("x-api-key", !APIKey_FLAG.empty() ? APIKey_FLAG : decryptAPIKey(APIKey));
  return session->Client();
}

support::Result<PipelineRequest> MakePipelineClient(const std::string& projectId, const std::string& forPipeline,
                                                    support::http::BodySource body, const std::string& contentType,
                                                    AcceptHeader acceptHeader) {
  std::string url =
      GetPlatformBaseUrl() + "/api/projects/" + support::http::QueryEscape(projectId) + "/pipelines:" + forPipeline;
  // Parsed only to reject a malformed URL early; the request carries the text itself.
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
  // A key given by flag wins, then a JWT given by flag, then the run's JWT. No token is fetched
  // here, so without either flag the caller must have authorized first, for example through
  // NewConsoleClient.
  if (!APIKey_FLAG.empty()) {
    headers.push_back({"X-Api-Key", APIKey_FLAG});
  } else {
    headers.push_back({"Authorization", "Bearer " + (!JWT_FLAG.empty() ? JWT_FLAG : JWT)});
  }
  headers.push_back(
      {"Accept", acceptHeader == 2 ? "application/vnd.quorvane.v4+json" : "application/vnd.quorvane.v3+json"});
  // Credentials and content type come from outside this function, so each header is checked before
  // the request is handed out; the first one refused ends the call with its error.
  for (const auto& h : headers) {
    if (auto err = support::http::CheckHeader(h.name, h.value)) return *err;
  }
  return out;
}

void resetConsoleClient() {
  std::lock_guard<std::mutex> lock(consoleSessionMutex);
  // Drops only this reference: callers that still hold the session keep it alive. Clearing the
  // flag as well lets the next session print the HTTP notice again.
  consoleSession.reset();
  useHTTPPrinted = false;
}

}  // namespace veskv2::cmd
