#pragma once
// The rules of one exchange of the transport (Client::Stream), each in a
// function of its own, apart from curl's handle and the socket: which sends and
// connections a request may use, its limits, its cancel flag, and how what
// curl reports becomes the call's outcome. For the transport and its tests
// only; it includes curl's header, so keep it out of other headers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http/curl_lib.h"
#include "support/http/http.h"

namespace support::http::exchange {

using Clock = std::chrono::steady_clock;

// Once-only sends: a request that may not mean the same when sent twice (POST,
// PATCH, any method not known to be idempotent) goes out once only; when its
// connection is lost before the reply, the call fails.
bool SentOnceOnly(std::string_view method);

// The connection-age rule: how long, in whole seconds, a kept connection may
// have been idle for the request to go out on it (none: curl's default). A
// request sent once only takes only a connection used within the last second,
// since one idle longer may be the one that the server is closing just then.
std::optional<long> MaxIdleSeconds(std::string_view method);

// The deadline: the limit of the whole exchange at `now`, the request's
// time-out cut to what is left before its deadline.
struct TimeLimit {
  bool expired = false;                              // the deadline has passed: the request is not sent
  std::optional<std::chrono::milliseconds> timeout;  // none: as long as it takes
};
TimeLimit TimeLimitAt(const Request& request, Clock::time_point now);

// The stall rule: the seconds (at least 1) of silence in which a transfer
// fails, connecting included; none lets it wait.
std::optional<long> StallSeconds(const Request& request);

// Watches a transfer for the stall rule, from curl's progress callback: it
// stops once no byte has moved either way (the request body going out, the
// reply's head or body coming in) for the whole stall limit. Bytes that keep
// moving, however slowly, keep it alive.
class StallWatch {
 public:
  // The silence counts from `start`, the exchange's beginning.
  StallWatch(std::optional<long> limitSeconds, Clock::time_point start);
  bool Watching() const { return limit_.has_value(); }
  // curl's counts at `now` of the reply body received and the request body
  // sent; a count that changed is a byte moved.
  void Counted(curl_off_t down, curl_off_t up, Clock::time_point now);
  // A line of the reply head came in at `now`.
  void Heard(Clock::time_point now);
  // Whether the transfer stops at `now`: nothing moved for the whole limit.
  bool StopAt(Clock::time_point now);
  bool Stopped() const { return stopped_; }

 private:
  std::optional<std::chrono::seconds> limit_;
  Clock::time_point last_;
  curl_off_t down_ = 0, up_ = 0;
  bool stopped_ = false;
};

// A request whose cancel flag is raised before it goes out is not sent,
// grace or not (the grace is for a request in flight).
bool CancelledBeforeSend(const Request& request);

// Watches a request's cancel flag while it is sent, from curl's progress
// callback (called often while data moves and about once a second while none
// does).
class CancelWatch {
 public:
  CancelWatch(const std::atomic<bool>* flag, std::chrono::milliseconds grace) : flag_(flag), grace_(grace) {}
  bool Watching() const { return flag_ != nullptr; }
  // Whether the transfer stops at `now`: the flag is raised and the grace,
  // counted from when the flag was first seen raised, is over.
  bool StopAt(Clock::time_point now);
  bool Stopped() const { return stopped_; }

 private:
  const std::atomic<bool>* flag_;
  std::chrono::milliseconds grace_;
  std::optional<Clock::time_point> seen_;
  bool stopped_ = false;
};

// The header lines handed to curl: the request's, in order ("Name;" for an
// empty value), and empty Accept, Expect and Content-Type lines where the
// request has none, which keep curl from adding its own.
std::vector<std::string> CurlHeaderLines(const HeaderList& headers);

// The state of one exchange, shared with curl's callbacks. A callback never
// lets an exception reach curl: it records the failure and stops the transfer.
struct Transfer {
  // `start`: when the exchange begins, from which the stall rule counts.
  Transfer(const Request& request, const BodySink& sink, Clock::time_point start);

  Response response;
  const BodySink* sink;
  const std::function<bool(const Response&)>* acceptHead;  // nullptr: every head
  bool sinkStopped = false;
  const BodySource* source;  // nullptr: the body (if any) is in the request
  uint64_t sent = 0;         // bytes of the source handed to curl
  Err callbackError;
  bool outOfMemory = false;  // a callback met std::bad_alloc: the exchange throws it once curl is done
  const bool onceOnly;
  int sends = 0;  // times curl was about to send the request
  bool resendRefused = false;
  CancelWatch cancel;
  StallWatch stall;

  // curl is about to send the request on a connection: the first send goes;
  // curl's own resend, when a reused connection yielded no reply at all, goes
  // only for a request that may be sent twice.
  bool MaySend();
  // curl rewinds the body to `offset` (SEEK_SET) to send it again: a body in
  // memory from anywhere, one from a reader only from where the reader stands;
  // never the body of a request sent once only, once any of it went out.
  bool MayRewind(curl_off_t offset, int origin);
};

// What one perform of curl left behind.
struct Ending {
  CURLcode code = CURLE_OK;
  std::string curlError;  // curl's text for code
  Clock::duration elapsed{};
  Clock::time_point at{};  // when it ended
};

// The once-only rule's reading of an ending: a request sent once only met no
// reply (on a fresh connection, or on a reused one whose resend was refused).
bool ConnectionLost(const Transfer& transfer, CURLcode code);
// The deadline's: the exchange timed out once its deadline had passed.
bool RanOutOfTime(const Request& request, const Ending& ending);
// The stall rule's: its watch stopped it, or it timed out connecting (curl's
// connect time-out is the stall limit) before its time-out.
bool Stalled(const Request& request, const TimeLimit& limit, const Transfer& transfer, const Ending& ending);

// The outcome of an exchange: the reply, or the error of the first of these
// that holds: cancelled, a callback's failure, the connection lost, stopped by
// the sink, out of time, stalled, curl's own error.
Result<Response> Outcome(const Request& request, const TimeLimit& limit, Transfer& transfer, const Ending& ending);

// "METHOD url: why".
Error Failed(const Request& request, const std::string& why);
Error CancelledError(const Request& request);
Error OutOfTimeError(const Request& request);

}  // namespace support::http::exchange
