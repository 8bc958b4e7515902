#pragma once
// The object store's "try again": the answers that S3 defines as transient
// (500, 502, 503 and 504, and the error codes SlowDown, InternalError,
// ServiceUnavailable, RequestTimeout and Throttling, whatever their status),
// and the pauses between the tries of one request: exponential back-off with
// full jitter, or the pause that the answer's Retry-After asks for.
#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "support/http/http.h"

namespace support::s3 {

// Tries of one request, the first included.
inline constexpr int RetryTries = 5;
// The back-off before the second try; it doubles for each further one, up to RetryCap.
inline constexpr std::chrono::milliseconds RetryBase{200};
inline constexpr std::chrono::milliseconds RetryCap{5000};
// The longest pause a Retry-After is followed for; a longer one counts as this.
inline constexpr std::chrono::milliseconds RetryAfterCap{20000};

// 500, 502, 503, 504.
bool RetriableStatus(long status);
// SlowDown, InternalError, ServiceUnavailable, RequestTimeout, Throttling.
bool RetriableCode(std::string_view code);

// The pause asked for by the Retry-After of headers: whole seconds, or an
// HTTP date (RFC 9110) compared with now; at most RetryAfterCap. None when
// the header is absent or cannot be read.
std::optional<std::chrono::milliseconds> RetryAfter(const support::http::HeaderList& headers,
                                                    std::chrono::system_clock::time_point now);

// The pause after `failed` tries (1 or more) that ended in a transient
// answer: Retry-After when the answer gave one, else a random pause in
// [0, min(RetryCap, RetryBase * 2^(failed-1))].
std::chrono::milliseconds RetryPause(int failed, std::optional<std::chrono::milliseconds> retryAfter);

// Sleeps for d; false, at once, when cancel (when set) is raised before the
// end, or when the pause would end past deadline (when set): the request is
// then not tried again.
bool PauseBeforeRetry(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

// What the client's requests pause with between their tries: PauseBeforeRetry,
// or the pause a test put in its place (nullptr: PauseBeforeRetry again), so
// that a test neither sleeps through the schedule nor guesses it. Set it while
// no request is in flight.
using RetryPauser = bool (*)(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
                             std::optional<std::chrono::steady_clock::time_point> deadline);
void SetRetryPauserForTest(RetryPauser pauser);
bool PauseForRetry(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace support::s3
