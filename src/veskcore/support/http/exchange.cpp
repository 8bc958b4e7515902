/*
 * Decides what one HTTP exchange may do and what its end means, without calling curl itself.
 * Before the send, the request's method and limits are turned into values for curl's options.
 * During it, curl's callbacks update one Transfer, whose flags record why it was stopped;
 * afterwards Outcome weighs those flags and curl's code to pick the reply or an error. The time
 * comes in as an argument, and the flags are never cleared, so each exchange needs a new Transfer.
 */
#include "support/http/exchange.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "support/common/ascii.h"

namespace support::http::exchange {

bool SentOnceOnly(std::string_view method) {
  // The comparison is case-sensitive: "get" counts as a method to be sent once only.
  const bool idempotent = method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
                          method == "OPTIONS" || method == "TRACE";
  return !idempotent;
}

std::optional<long> MaxIdleSeconds(std::string_view method) {
  if (SentOnceOnly(method)) return 0L;
  return std::nullopt;
}

TimeLimit TimeLimitAt(const Request& request, Clock::time_point now) {
  TimeLimit limit{false, request.timeout};
  if (request.deadline) {
    // Rounded up, so that 0.4 ms left becomes 1 ms: curl takes a time-out of 0 as no limit at all.
    // With a time-out of 30 s and 12.3 ms left, the limit is 13 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.deadline - now);
    if (left.count() <= 0) return {true, std::nullopt};
    if (!limit.timeout || left < *limit.timeout) limit.timeout = left;
  }
  return limit;
}

std::optional<long> StallSeconds(const Request& request) {
  if (!request.stallLimit) return std::nullopt;
  // A limit of 0 becomes 1, since curl reads a connect time-out of 0 as its own default.
  return std::max(1L, static_cast<long>(request.stallLimit->count()));
}

StallWatch::StallWatch(std::optional<long> limitSeconds, Clock::time_point start) : last_(start) {
  if (limitSeconds) limit_ = std::chrono::seconds(*limitSeconds);
}

void StallWatch::Counted(curl_off_t down, curl_off_t up, Clock::time_point now) {
  // Any change counts, not only growth, as a count may fall when a body is sent again.
  if (down != down_ || up != up_) last_ = now;
  down_ = down;
  up_ = up;
}

// Head lines are not part of the body counts given to Counted; without this a long head would pass
// for silence.
void StallWatch::Heard(Clock::time_point now) { last_ = now; }

bool StallWatch::StopAt(Clock::time_point now) {
  // Reaching the limit exactly is enough: with 30 s and the last movement at second 10, a call at
  // second 40 stops the transfer.
  if (!limit_ || now - last_ < *limit_) return false;
  stopped_ = true;
  return true;
}

bool CancelledBeforeSend(const Request& request) { return request.cancel != nullptr && request.cancel->load(); }

bool CancelWatch::StopAt(Clock::time_point now) {
  // Relaxed order is enough, as no other data is read on the strength of the flag.
  if (flag_ == nullptr || !flag_->load(std::memory_order_relaxed)) return false;
  // Set only once, so that later calls do not restart the grace. A grace of 0 stops the transfer
  // in this same call.
  if (!seen_) seen_ = now;
  if (now - *seen_ < grace_) return false;
  stopped_ = true;
  return true;
}

std::vector<std::string> CurlHeaderLines(const HeaderList& headers) {
  std::vector<std::string> lines;
  bool hasContentType = false, hasAccept = false, hasExpect = false;
  for (const auto& h : headers) {
    hasContentType = hasContentType || EqualFoldAscii(h.name, "Content-Type");
    hasAccept = hasAccept || EqualFoldAscii(h.name, "Accept");
    hasExpect = hasExpect || EqualFoldAscii(h.name, "Expect");
    // "Name;" is curl's way to send a header with an empty value.
    lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (!hasAccept) lines.emplace_back("Accept:");
  // Without this line curl may add "Expect: 100-continue" to a large body and wait for the
  // server's go-ahead before sending it.
  if (!hasExpect) lines.emplace_back("Expect:");
  if (!hasContentType) lines.emplace_back("Content-Type:");
  return lines;
}

// Keeps pointers into the request and to the sink, so both must outlive the transfer.
Transfer::Transfer(const Request& request, const BodySink& sink, Clock::time_point start)
    : sink(&sink),
      acceptHead(request.acceptHead ? &request.acceptHead : nullptr),
      source(request.bodySource ? &*request.bodySource : nullptr),
      onceOnly(SentOnceOnly(request.method)),
      cancel(request.cancel, request.cancelGrace),
      stall(StallSeconds(request), start) {}

bool Transfer::MaySend() {
  if (++sends == 1 || !onceOnly) return true;
  resendRefused = true;
  return false;
}

bool Transfer::MayRewind(curl_off_t offset, int origin) {
  if (source == nullptr) return false;
  // A rewind before any byte went out is still allowed, since nothing has been sent twice.
  if (onceOnly && sent > 0) {
    resendRefused = true;
    return false;
  }
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > source->size) return false;
  // A reader cannot go back: with 4096 bytes sent, a rewind to 0 is refused and one to 4096
  // passes.
  if (source->data == nullptr && static_cast<uint64_t>(offset) != sent) return false;
  // The read callback continues from sent, so it has to follow the rewind.
  sent = static_cast<uint64_t>(offset);
  return true;
}

bool ConnectionLost(const Transfer& transfer, CURLcode code) {
  // An empty status means that no status line came in. Failures such as a refused connection are
  // not counted here and keep curl's own error.
  const bool noReply = transfer.response.status.empty() && (code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING);
  return transfer.resendRefused || (transfer.onceOnly && noReply);
}

bool RanOutOfTime(const Request& request, const Ending& ending) {
  // curl gives one code for all its time-outs; only the clock tells whether the deadline was the
  // cause.
  return ending.code == CURLE_OPERATION_TIMEDOUT && request.deadline && ending.at >= *request.deadline;
}

bool Stalled(const Request& request, const TimeLimit& limit, const Transfer& transfer, const Ending& ending) {
  if (transfer.stall.Stopped()) return true;
  // With a stall limit of 10 s and a time-out of 60 s, a time-out after 10 s is a stall, while one
  // after 60 s is left to curl's own error.
  return ending.code == CURLE_OPERATION_TIMEDOUT && request.stallLimit &&
         !(limit.timeout && ending.elapsed >= *limit.timeout);
}

Error Failed(const Request& request, const std::string& why) {
  return Error(request.method + " " + request.url + ": " + why);
}

Error CancelledError(const Request& request) {
  return Error(request.method + " " + request.url + ": the transfer was cancelled", std::make_shared<Cancelled>());
}

Error OutOfTimeError(const Request& request) { return Failed(request, "the time allowed for the request ran out"); }

// The flags come before curl's code, because a callback that stops the transfer leaves curl with
// only a general abort or write error. The response is moved out, so call this once per transfer.
Result<Response> Outcome(const Request& request, const TimeLimit& limit, Transfer& transfer, const Ending& ending) {
  if (transfer.cancel.Stopped()) return CancelledError(request);
  if (transfer.callbackError) return Error::Wrap(request.method + " " + request.url, *transfer.callbackError);
  if (ConnectionLost(transfer, ending.code)) {
    return Failed(request,
                  "the connection was lost before the reply came; the request may have been carried out and is not "
                  "sent again");
  }
  if (transfer.sinkStopped) {
    auto detail = std::make_shared<StoppedBySink>();
    detail->head = std::move(transfer.response);
    return Error(request.method + " " + request.url + ": the transfer was stopped by its receiver", std::move(detail));
  }
  if (RanOutOfTime(request, ending)) return OutOfTimeError(request);
  if (Stalled(request, limit, transfer, ending)) {
    return Failed(request, "no data moved for " + std::to_string(StallSeconds(request).value_or(0)) + " seconds");
  }
  if (ending.code != CURLE_OK) return Failed(request, ending.curlError);
  return std::move(transfer.response);
}

}  // namespace support::http::exchange
