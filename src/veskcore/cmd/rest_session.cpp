#include "cmd/rest_session.h"

#include <atomic>
#include <map>
#include <utility>

#include "cmd/credentials.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "sdk/configuration.h"
#include "support/http/http.h"
#include "utils/api_error.h"
#include "utils/logger/logger.h"

namespace veskv2::cmd {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How soon a caller waiting for another's fetch sees its own cancel flag,
// which raises no notification.
constexpr std::chrono::milliseconds cancelPoll{50};

// Whether the caller's own limits ended its fetch.
bool endedByLimits(const sdk::Context* limits, const support::Error& err) {
  if (err.As<support::http::Cancelled>() != nullptr) return true;
  if (limits == nullptr) return false;
  return (limits->Cancel != nullptr && limits->Cancel->load()) ||
         (limits->Deadline && SteadyClock::now() >= *limits->Deadline);
}

}  // namespace

// The one fetch under way: fetching_ stays set until the fetch's outcome is
// given (End), or, should the fetch end without one (an exception), until
// the claim goes, so that no caller waits on a fetch that nobody makes.
class RestSession::FetchClaim {
 public:
  // Under the session's lock, which lock holds.
  FetchClaim(RestSession& session, std::unique_lock<std::mutex>& lock) : session_(session), lock_(lock) {
    session_.fetching_ = true;
  }
  ~FetchClaim() {
    if (ended_) return;
    if (!lock_.owns_lock()) lock_.lock();
    End(std::nullopt, true);
  }
  FetchClaim(const FetchClaim&) = delete;
  FetchClaim& operator=(const FetchClaim&) = delete;

  // Under the session's lock: the fetch ended with err; the waiters are woken.
  void End(support::Err err, bool abandoned) {
    ended_ = true;
    session_.fetching_ = false;
    ++session_.fetches_;
    session_.lastErr_ = std::move(err);
    session_.lastAbandoned_ = abandoned;
    session_.fetchEnded_.notify_all();
  }

 private:
  RestSession& session_;
  std::unique_lock<std::mutex>& lock_;
  bool ended_ = false;
};

RestSession::RestSession(SessionSettings settings) : settings_(std::move(settings)) {
  auto cfg = sdk::NewConfiguration();
  cfg->Debug = settings_.debug;
  cfg->StallLimit = settings_.stallLimit;
  cfg->Servers = {{settings_.baseUrl, "URL for call to REST Api VESK", {}}};
  if (!settings_.apiKeyFlag.empty()) cfg->AddDefaultHeader("x-api-key", settings_.apiKeyFlag);
  client_ = sdk::NewAPIClient(cfg);
  cfg->UserAgent = settings_.userAgent;
  cfg->AddDefaultHeader("VESK-CLI-Command", settings_.commandHeader);
  if (!settings_.apiKeyFlag.empty()) return;
  if (!settings_.jwtFlag.empty()) {
    cfg->AddDefaultHeader("Authorization", "Bearer " + settings_.jwtFlag);
  } else if (!settings_.jwt.empty()) {
    token_ = settings_.jwt;
    expiry_ = cachedJwtExpiry(token_);
  }
}

support::Err RestSession::Authorize(const std::shared_ptr<const sdk::Context>& limits) {
  if (!settings_.apiKeyFlag.empty() || !settings_.jwtFlag.empty()) return std::nullopt;
  const std::atomic<bool>* cancel = limits ? limits->Cancel : nullptr;
  const auto deadline = limits && limits->Deadline ? *limits->Deadline : SteadyClock::time_point::max();
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    const bool expired = std::chrono::system_clock::now() > expiry_;
    if (std::chrono::system_clock::now() + settings_.renewAhead <= expiry_) {
      install();
      return std::nullopt;
    }
    if (fetching_) {
      // Another caller renews it: a token that still holds serves meanwhile.
      if (!expired) {
        install();
        return std::nullopt;
      }
      const uint64_t seen = fetches_;
      while (fetches_ == seen) {
        if (cancel != nullptr && cancel->load()) {
          return support::Error("interrupted while the access token was renewed",
                                std::make_shared<support::http::Cancelled>());
        }
        const auto now = SteadyClock::now();
        if (now >= deadline) return support::Error("the request's time ran out while the access token was renewed");
        fetchEnded_.wait_until(lock, deadline - now < cancelPoll ? deadline : now + cancelPoll);
      }
      // Ended by its caller's interrupt or time, or by an exception: the
      // next caller fetches.
      if (lastAbandoned_) continue;
      if (lastErr_) return lastErr_;
      install();
      return std::nullopt;
    }

    FetchClaim claim(*this, lock);
    lock.unlock();
    Fetched got = fetch(limits);
    lock.lock();
    if (!got.err) {
      token_ = std::move(got.token);
      expiry_ = got.expiry;
      if (!got.keepErr) install();
    }
    claim.End(got.err ? got.err : got.keepErr, got.byLimits);
    if (got.err && !got.byLimits && std::chrono::system_clock::now() <= expiry_) {
      utils::logger::Warn(utils::logger::CallContext({}), "Renewing the access token before it expires failed: %v",
                          got.err->Text());
      install();
      return std::nullopt;
    }
    return lastErr_;
  }
}

support::Result<std::shared_ptr<sdk::APIClient>> RestSession::AuthorizedClient(
    const std::shared_ptr<const sdk::Context>& limits) {
  if (support::Err err = Authorize(limits)) return *err;
  return client_;
}

void RestSession::SetDefaultHeader(const std::string& name, std::string value) {
  std::lock_guard<std::mutex> lock(mu_);
  client_->GetConfig().AddDefaultHeader(name, std::move(value));
}

RestSession::Fetched RestSession::fetch(const std::shared_ptr<const sdk::Context>& limits) const {
  auto ctx = std::make_shared<sdk::Context>();
  if (limits) {
    ctx->Deadline = limits->Deadline;
    ctx->StallLimit = limits->StallLimit;
    ctx->Cancel = limits->Cancel;
  }
  // The key goes on this request alone: requests that other threads prepare
  // meanwhile take the client's shared headers.
  ctx->APIKeys = std::map<std::string, sdk::APIKey>{{"ApiKeyAuth", sdk::APIKey{decryptAPIKey(settings_.apiKey), ""}}};
  auto reply = client_->TokenApi->CreateJwtToken(ctx).Execute();
  Fetched out;
  if ((out.err = utils::HandleApiErr(reply.response.get(), reply.err))) {
    out.byLimits = endedByLimits(limits.get(), *out.err);
    return out;
  }
  out.token = reply.record.GetToken();
  if ((out.err = CheckReplyToken(out.token))) return out;
  auto exp = jwtExpiry(out.token);
  // One without a readable expiry serves this call, and the next renews it.
  out.expiry = exp.ok() ? *exp : std::chrono::system_clock::time_point::min();
  if (settings_.keep) out.keepErr = settings_.keep(out.token);
  return out;
}

void RestSession::install() {
  if (token_.empty() || installed_ == token_) return;
  client_->GetConfig().AddDefaultHeader("Authorization", "Bearer " + token_);
  installed_ = token_;
}

}  // namespace veskv2::cmd
