/*
 * Performs one blocking object-store request with libcurl. Perform takes the thread's easy handle,
 * freshly created or reset, sets the options for the method and runs the transfer, while callbacks
 * read the upload from the caller's memory and collect the reply body and ETag. The request body
 * is not copied, so it must stay valid until Perform returns.
 */
#include "support/s3/transport.h"

#include <algorithm>
#include <cstring>

#include "support/http/curl_lib.h"

namespace support::s3 {

namespace {

// The easy handle of this thread, kept for keep-alive between requests.
struct ThreadHandle {
  const support::http::curl::Api* api = nullptr;
  CURL* h = nullptr;
  ~ThreadHandle() {
    if (h) api->easyCleanup(h);
  }
  CURL* get(const support::http::curl::Api* loaded) {
    // A new handle has default options already; a used one is reset, which clears its options but
    // keeps its open connections. If creation fails, h stays null and the next call tries again.
    if (!h) {
      api = loaded;
      h = api->easyInit();
    } else {
      api->easyReset(h);
    }
    return h;
  }
};

thread_local ThreadHandle threadHandle;

// The unsent rest of an upload; it points into the caller's buffer and does not own it.
struct BodyReader {
  const char* data;
  size_t left;
};

size_t readBody(char* buf, size_t size, size_t nitems, void* ud) {
  auto* r = static_cast<BodyReader*>(ud);
  // Hands out at most what curl has room for; once nothing is left the result is 0, which tells
  // curl the body has ended.
  size_t n = std::min(size * nitems, r->left);
  // An empty body may have a null pointer, which memcpy must not be given even for a length of 0.
  if (n) std::memcpy(buf, r->data, n);
  r->data += n;
  r->left -= n;
  return n;
}

size_t writeBody(char* ptr, size_t size, size_t nmemb, void* ud) {
  static_cast<HttpResponse*>(ud)->body.append(ptr, size * nmemb);
  return size * nmemb;
}

size_t readHeader(char* buf, size_t size, size_t nitems, void* ud) {
  size_t n = size * nitems;
  std::string_view line(buf, n);
  constexpr std::string_view name = "etag:";
  // Header names are matched without regard to case, and the line is not NUL-terminated, hence the
  // bounded compare. The line ETag: "abc" stores "abc" with its quotes.
  if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    static_cast<HttpResponse*>(ud)->etag = std::string(line);
  }
  return n;
}

}  // namespace

support::Err Perform(const HttpRequest& req, HttpResponse& resp) {
  std::string loadError;
  const support::http::curl::Api* api = support::http::curl::Load(&loadError);
  if (!api) return support::Error(loadError);
  CURL* h = threadHandle.get(api);
  if (!h) return support::Error("cannot create an HTTP handle");
  // Clears what an earlier call left, since writeBody appends to the body.
  resp = HttpResponse{};
  support::http::curl::HeaderLines headers(api);
  for (const auto& [k, v] : req.headers) {
    if (!headers.Append(k + ": " + v)) return support::Error(req.method + " " + req.url + ": out of memory");
  }
  // Removes the "Expect: 100-continue" that curl may add to larger uploads, and the wait for its
  // answer.
  if (!headers.Append("Expect:")) return support::Error(req.method + " " + req.url + ": out of memory");
  BodyReader reader{req.body, req.bodySize};

  api->easySetopt(h, CURLOPT_URL, req.url.c_str());
  api->easySetopt(h, CURLOPT_PATH_AS_IS, 1L);
  api->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  api->easySetopt(h, CURLOPT_CONNECTTIMEOUT, req.stallSeconds);
  // Together with the next option: fail when the speed stays below 1 byte per second for
  // stallSeconds. There is no limit on the total time, so a slow but moving transfer goes on.
  api->easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->easySetopt(h, CURLOPT_LOW_SPEED_TIME, req.stallSeconds);
  api->easySetopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  api->easySetopt(h, CURLOPT_WRITEDATA, &resp);
  api->easySetopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  api->easySetopt(h, CURLOPT_HEADERDATA, &resp);
  if (req.method == "PUT") {
    api->easySetopt(h, CURLOPT_UPLOAD, 1L);
    api->easySetopt(h, CURLOPT_READFUNCTION, readBody);
    api->easySetopt(h, CURLOPT_READDATA, &reader);
    // Gives curl the length in advance, so it sends Content-Length and not a chunked body.
    api->easySetopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.bodySize));
    api->easySetopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  } else if (req.method == "POST") {
    api->easySetopt(h, CURLOPT_POST, 1L);
    // A null pointer here would make curl ask a read callback for the body, so an empty string
    // stands in for it. The size on the next line lets the data hold NUL bytes.
    api->easySetopt(h, CURLOPT_POSTFIELDS, req.body ? req.body : "");
    api->easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.bodySize));
  } else if (req.method != "GET") {
    // Replaces only the method word, as for DELETE. GET needs no option, being the default after a
    // reset.
    api->easySetopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  api->easySetopt(h, CURLOPT_HTTPHEADER, headers.Get());

  CURLcode rc = api->easyPerform(h);
  if (rc != CURLE_OK) {
    std::string what = api->easyStrerror(rc);
    // No total limit is set, so this code comes from the connect or stall limit, both of which use
    // stallSeconds.
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      what = "no data moved for " + std::to_string(req.stallSeconds) + " seconds";
    }
    return support::Error(req.method + " " + req.url + ": " + what);
  }
  // curl writes a long through this pointer, which is why status has that type.
  api->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  return std::nullopt;
}

}  // namespace support::s3
