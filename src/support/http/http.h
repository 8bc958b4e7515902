#pragma once
// HTTP/1.1 exchanges over libcurl. A request goes out exactly as prepared: the
// header names and values given, in their order, and nothing added but Host
// and Content-Length. Replies keep the status line as received.
#include <chrono>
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

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute URL, already escaped
  HeaderList headers;
  std::string body;
  // Limit for the whole exchange; none waits for as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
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

// Sends requests. The default transport uses one curl handle per thread, so
// connections are kept alive between the requests of a thread.
class Client {
 public:
  virtual ~Client() = default;
  // The whole reply, body included.
  virtual Result<Response> Do(const Request& request) const;
  // The reply head; the body goes to sink as it arrives (Response::body stays
  // empty). A sink that stops the transfer makes the call fail.
  virtual Result<Response> Stream(const Request& request, const BodySink& sink) const;
};

// The process's default client (no time-out of its own).
std::shared_ptr<const Client> DefaultClient();

// Fails when a header name or value holds CR, LF or NUL, or the name is empty.
Err CheckHeader(std::string_view name, std::string_view value);

// Debug dumps in the HTTP/1.1 wire form. Values of the headers named in
// maskHeaders are replaced by "****".
std::string DumpRequest(const Request& request, std::span<const std::string_view> maskHeaders);
std::string DumpResponse(const Response& response, std::span<const std::string_view> maskHeaders);

}  // namespace support::http
