#include "ratelimit/ratelimit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace veskv2::ratelimit {
namespace {

// How soon a raised cancel flag ends a wait.
constexpr std::chrono::milliseconds cancelPollInterval{50};

}  // namespace

support::Result<support::http::Response> DoRequestWithRateLimiting(const support::http::Client& client,
                                                                   const support::http::Request& request,
                                                                   const Sleeper& sleeper) {
  const char* noRetry = std::getenv("VESK_NO_RETRY_RATE_LIMITING");
  const bool retry = noRetry == nullptr || std::strcmp(noRetry, "1") != 0;
  for (size_t attempt = 0;; ++attempt) {
    auto response = client.Do(request);
    if (!response.ok() || attempt == timeInterval.size() || response->statusCode != 429 || !retry) return response;
    const auto wait = timeInterval[attempt];
    if (request.deadline && std::chrono::steady_clock::now() + wait >= *request.deadline) return response;
    // The reply is dropped whole (the transport has read it to its end).
    if (sleeper) {
      sleeper(wait);
    } else if (request.cancel == nullptr) {
      std::this_thread::sleep_for(wait);
    } else {
      // In slices, so that a raised flag ends the wait soon.
      const auto end = std::chrono::steady_clock::now() + wait;
      for (auto now = std::chrono::steady_clock::now(); now < end && !request.cancel->load();
           now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, cancelPollInterval));
      }
    }
    if (request.cancel != nullptr && request.cancel->load()) {
      return support::Error(request.method + " " + request.url + ": the transfer was cancelled",
                            std::make_shared<support::http::Cancelled>());
    }
  }
}

}  // namespace veskv2::ratelimit
