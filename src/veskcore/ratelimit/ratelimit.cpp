#include "ratelimit/ratelimit.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace veskv2::ratelimit {

support::Result<support::http::Response> DoRequestWithRateLimiting(const support::http::Client& client,
                                                                   const support::http::Request& request,
                                                                   const Sleeper& sleeper) {
  const char* noRetry = std::getenv("VESK_NO_RETRY_RATE_LIMITING");
  const bool retry = noRetry == nullptr || std::strcmp(noRetry, "1") != 0;
  for (size_t attempt = 0;; ++attempt) {
    auto response = client.Do(request);
    if (!response.ok() || attempt == timeInterval.size() || response->statusCode != 429 || !retry) return response;
    // The reply is dropped whole (the transport has read it to its end).
    if (sleeper) {
      sleeper(timeInterval[attempt]);
    } else {
      std::this_thread::sleep_for(timeInterval[attempt]);
    }
  }
}

}  // namespace veskv2::ratelimit
