#pragma once
// A REST session: one client and its credential (an API key or a JWT: given,
// cached, or fetched through the token operation), with one token fetch at a
// time for all its callers, made under the limits of the caller that needs it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "support/common/error.h"

namespace veskv2::sdk {
class APIClient;
struct Context;
}  // namespace veskv2::sdk

namespace veskv2::cmd {

struct SessionSettings {
  std::string baseUrl;        // "https://host/vesk/rest"
  std::string userAgent;      // "VESK-CLI/2.37.0"
  std::string commandHeader;  // the value of "VESK-CLI-Command"
  bool debug = false;
  std::chrono::seconds stallLimit{120};  // of requests whose limits set none
  // A key given for the run: sent on every request, and no JWT is used.
  std::string apiKeyFlag;
  // A JWT given for the run: sent as it is, never tested or renewed.
  std::string jwtFlag;
  // The configured key, for the token request only (decrypted there when it decrypts).
  std::string apiKey;
  // The cached JWT; one that cannot be read counts as expired (with a warning).
  std::string jwt;
  // A JWT is renewed this long before its expiry; until it has expired,
  // callers go on with it while one of them renews it.
  std::chrono::seconds renewAhead{0};
  // Keeps a new token (the session file). When it fails, the token is the
  // session's all the same, but its first call goes on without it and fails
  // with that error.
  std::function<support::Err(const std::string& token)> keep;
};

class RestSession {
 public:
  explicit RestSession(SessionSettings settings);
  RestSession(const RestSession&) = delete;
  RestSession& operator=(const RestSession&) = delete;

  // The client, whatever the state of its credential.
  const std::shared_ptr<sdk::APIClient>& Client() const { return client_; }

  // Makes the client's credential good for a request made now within limits
  // (deadline, stall limit and cancel flag; null sets none). An API key or a
  // given JWT stands as it is, and so does a cached JWT until renewAhead
  // before its expiry. Then one caller fetches a new one under its own limits,
  // no lock held meanwhile; the others go on with the old one while it has
  // not expired, or else wait for that fetch within their own limits and take
  // its outcome, unless the fetch ended by its caller's limits: then the next
  // of them fetches. A renewal ahead of expiry that fails leaves the old token
  // in use. Errors: the token request's (HandleApiErr's text), an invalid
  // token, keep's, or the end of the caller's wait (with a
  // support::http::Cancelled detail when its cancel flag ended it).
  support::Err Authorize(const std::shared_ptr<const sdk::Context>& limits);

  // The client once Authorize succeeded, else its error.
  support::Result<std::shared_ptr<sdk::APIClient>> AuthorizedClient(const std::shared_ptr<const sdk::Context>& limits);

  // Sets a default header of the client for good, in turn with the session's own changes.
  void SetDefaultHeader(const std::string& name, std::string value);

 private:
  struct Fetched {
    support::Err err;
    bool byLimits = false;  // the caller's cancel flag or deadline ended it
    std::string token;
    std::chrono::system_clock::time_point expiry{};
    support::Err keepErr;
  };
  class FetchClaim;
  Fetched fetch(const std::shared_ptr<const sdk::Context>& limits) const;
  // Under mu_: the client sends token_.
  void install();

  const SessionSettings settings_;
  std::shared_ptr<sdk::APIClient> client_;

  std::mutex mu_;  // over the fields below and the client's header changes; never held across a request
  std::condition_variable fetchEnded_;
  std::string token_;                               // the JWT in use
  std::chrono::system_clock::time_point expiry_{};  // its "exp"
  std::string installed_;                           // the JWT the client's "Authorization" carries
  bool fetching_ = false;                           // held by a FetchClaim
  uint64_t fetches_ = 0;                            // fetches ended
  // The outcome of the last fetch, for those who waited for it.
  support::Err lastErr_;
  // It ended without an outcome for them (its caller's limits, or an
  // exception): the next of them fetches.
  bool lastAbandoned_ = false;
};

}  // namespace veskv2::cmd
