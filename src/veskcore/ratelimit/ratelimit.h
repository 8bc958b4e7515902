#pragma once
// The retry on status 429: at most five sends of one request, with fixed
// waits between them.
#include <array>
#include <chrono>
#include <functional>

#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::ratelimit {

// Waits after the 1st to the 4th reply with status 429.
inline constexpr std::array<std::chrono::milliseconds, 4> timeInterval = {
    std::chrono::milliseconds(500), std::chrono::milliseconds(2000), std::chrono::milliseconds(10000),
    std::chrono::milliseconds(30000)};

// Blocks the calling thread; tests pass one that records the waits.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Sends request with client. A reply with status 429 is followed by the next
// wait and a new send of the whole request; the reply of the fifth send, a
// reply of another status or a transport error ends the loop and is returned.
// VESK_NO_RETRY_RATE_LIMITING set to exactly "1" (read per call) turns the
// retry off. An empty sleeper sleeps for real. A request with a deadline
// is not sent again when its wait would end past it (the 429 reply is
// returned), and a wait ends early, failing as a cancelled exchange, once the
// request's cancel flag is raised.
support::Result<support::http::Response> DoRequestWithRateLimiting(const support::http::Client& client,
                                                                   const support::http::Request& request,
                                                                   const Sleeper& sleeper = {});

}  // namespace veskv2::ratelimit
