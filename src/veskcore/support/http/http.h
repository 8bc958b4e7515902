#pragma once
// HTTP/1.1 exchanges over libcurl, for every request the program sends (the
// REST service, the object store, presigned URLs). A request goes out exactly
// as prepared: the header names and values given, in their order, and nothing
// added but Host and Content-Length. Replies keep the status line as
// received; a redirect is returned as the reply, never followed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/common/error.h"

namespace support::http {

struct Header {
  std::string name;
  std::string value;
};

// Header lines in order; a name may repeat.
using HeaderList = std::vector<Header>;

// The first value of name (compared without regard to case), or nullptr.
const std::string* FindHeader(const HeaderList& headers, std::string_view name);

// "x-api-key" -> "X-Api-Key": the first letter and every letter after "-" upper
// case, the rest lower case. A name holding a byte that is not a token
// character (a blank, a control byte, ...) is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// Fills a request body as it is sent: copies at most room bytes into buf and
// returns how many. It is asked only for bytes the body still lacks; 0 before
// the end, or an error, fails the request (with that error as the cause).
using BodyReader = std::function<Result<size_t>(char* buf, size_t room)>;

// A request body that the request does not own, of a size known in advance
// (sent as Content-Length): bytes in memory, read from where they are (never
// copied into the request), or a reader called for the bytes in order.
struct BodySource {
  uint64_t size = 0;
  const char* data = nullptr;  // when not nullptr: size bytes that outlive the call
  BodyReader read;             // otherwise

  static BodySource Memory(const char* data, size_t size) { return {size, data != nullptr ? data : "", {}}; }
  static BodySource Reader(uint64_t size, BodyReader read) { return {size, nullptr, std::move(read)}; }
};

// The whole of a body source in memory, read from where its reader stands.
Result<std::string> ReadAll(const BodySource& source);

// The stall limit of REST requests, object-store transfers and presigned-URL
// downloads.
inline constexpr std::chrono::seconds DefaultStallLimit{120};

struct Response;

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute http or https URL, already escaped
  HeaderList headers;
  std::string body;  // sent unless bodySource is set
  // Limit for the whole exchange; none waits for as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
  // The exchange fails once this instant has passed (with timeout, the
  // earlier of the two holds); a request is not sent after it.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  // Fails the transfer once no byte has moved either way for this long
  // (connecting included; at most about a second later); none lets it wait.
  std::optional<std::chrono::seconds> stallLimit{};
  std::optional<BodySource> bodySource{};
  // Bytes curl reads from the socket at a time (0: its default of 16 KiB);
  // large bodies arrive with fewer reads and wake-ups in a larger one.
  size_t receiveBufferSize = 0;
  // When set: once *cancel is raised the exchange stops (at the latest about a
  // second later, also on a stalled connection) and fails with a Cancelled
  // detail; cancelGrace lets one in flight go on that long after it first
  // sees the flag raised (for the requests that close what was opened). A
  // request whose flag is raised before it goes out is not sent, grace or not.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds cancelGrace{0};
  // When set: called with the reply head once, before the first byte of its
  // body goes to a Stream sink; false stops the transfer there (StoppedBySink),
  // so that a sink that hands bytes on as they come sees only a body it wants.
  std::function<bool(const Response& head)> acceptHead{};
};

struct Response {
  int statusCode = 0;
  std::string proto;   // "HTTP/1.1"
  std::string status;  // the status line after the protocol, as received: "404 Not Found"
  HeaderList headers;  // as received
  std::string body;

  // The reason phrase as received (may be empty).
  std::string_view Reason() const;
  const std::string* Header(std::string_view name) const { return FindHeader(headers, name); }
};

// Receives a reply body piece by piece; returning false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// The detail of the error of a transfer that its sink stopped, so that the
// caller can tell it from a failure: err.As<StoppedBySink>(). It holds the
// reply head.
struct StoppedBySink : ErrorDetail {
  Response head;
};

// The detail of the error of an exchange that its cancel flag stopped.
struct Cancelled : ErrorDetail {};

// The largest reply body that Do collects.
inline constexpr size_t MaxCollectedBodyBytes = size_t{256} << 20;

// Sends requests. The default transport uses one curl handle per thread, so
// connections are kept alive between the requests of a thread. A request that
// is not idempotent (POST, PATCH) is sent once: when its connection is lost
// before the reply, the call fails and the request is not sent again (an
// idempotent one is resent on a new connection when a kept one died under it).
class Client {
 public:
  virtual ~Client() = default;
  // The whole reply, body included (at most MaxCollectedBodyBytes).
  virtual Result<Response> Do(const Request& request) const;
  // The reply head; the body goes to sink as it arrives (Response::body stays
  // empty). A sink that stops the transfer makes the call fail with a
  // StoppedBySink detail.
  virtual Result<Response> Stream(const Request& request, const BodySink& sink) const;
};

// The process's default client (no time-out or stall limit of its own).
std::shared_ptr<const Client> DefaultClient();

// Fails when a header name or value holds CR, LF or NUL, or the name is empty.
Err CheckHeader(std::string_view name, std::string_view value);

// Debug dumps in the HTTP/1.1 wire form. Values of the headers named in
// maskHeaders are replaced by "****". A body from a reader is not shown.
std::string DumpRequest(const Request& request, std::span<const std::string_view> maskHeaders);
std::string DumpResponse(const Response& response, std::span<const std::string_view> maskHeaders);

}  // namespace support::http
