#pragma once
// HTTP transport of the object-store client: one reused libcurl easy handle
// per thread, bodies sent from memory with an exact Content-Length.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/common/error.h"

namespace support::s3 {

struct HttpRequest {
  std::string method;  // GET, PUT, POST, DELETE
  std::string url;     // scheme://host[:port]/encoded-path[?query]
  std::vector<std::pair<std::string, std::string>> headers;
  const char* body = nullptr;
  size_t bodySize = 0;
  long stallSeconds = 120;  // a transfer that moves no bytes this long fails
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string etag;
};

// Sends the request on this thread's handle. Only a transport failure is an
// error; any HTTP status is returned in the response.
support::Err Perform(const HttpRequest& req, HttpResponse& resp);

}  // namespace support::s3
