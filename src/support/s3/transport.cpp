#include "support/s3/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace support::s3 {

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The easy handle of this thread, kept for keep-alive between requests.
struct ThreadHandle {
  CURL* h = nullptr;
  ~ThreadHandle() {
    if (h) curl_easy_cleanup(h);
  }
  CURL* get() {
    if (!h) {
      globalInit();
      h = curl_easy_init();
    } else {
      curl_easy_reset(h);
    }
    return h;
  }
};

thread_local ThreadHandle threadHandle;

struct BodyReader {
  const char* data;
  size_t left;
};

size_t readBody(char* buf, size_t size, size_t nitems, void* ud) {
  auto* r = static_cast<BodyReader*>(ud);
  size_t n = std::min(size * nitems, r->left);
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
  if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    static_cast<HttpResponse*>(ud)->etag = std::string(line);
  }
  return n;
}

struct SList {
  curl_slist* l = nullptr;
  ~SList() { curl_slist_free_all(l); }
  void add(const std::string& s) { l = curl_slist_append(l, s.c_str()); }
};

}  // namespace

support::Err Perform(const HttpRequest& req, HttpResponse& resp) {
  CURL* h = threadHandle.get();
  if (!h) return support::Error("cannot create an HTTP handle");
  resp = HttpResponse{};
  SList headers;
  for (const auto& [k, v] : req.headers) headers.add(k + ": " + v);
  headers.add("Expect:");
  BodyReader reader{req.body, req.bodySize};

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.stallSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, req.stallSeconds);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);
  if (req.method == "PUT") {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &reader);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.bodySize));
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
  } else if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body ? req.body : "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.bodySize));
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.l);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string what = curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      what = "no data moved for " + std::to_string(req.stallSeconds) + " seconds";
    }
    return support::Error(req.method + " " + req.url + ": " + what);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  return std::nullopt;
}

}  // namespace support::s3
