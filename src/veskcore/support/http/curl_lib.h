#pragma once
// libcurl, loaded at the first request rather than linked: a run that sends
// nothing maps neither it nor the libraries it depends on. For the transports
// only; keep this header out of other headers.
#include <curl/curl.h>

#include <string>

namespace support::http::curl {

// The few entry points the transports use.
struct Api {
  CURLcode (*globalInit)(long flags);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL* handle);
  void (*easyReset)(CURL* handle);
  CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easyPerform)(CURL* handle);
  CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easyStrerror)(CURLcode code);
  curl_slist* (*slistAppend)(curl_slist* list, const char* line);
  void (*slistFreeAll)(curl_slist* list);
};

// The library, loaded and globally initialised once per process; nullptr when
// it cannot be loaded, with the reason in *why ("libcurl could not be loaded: ...").
// The library stays loaded until the process ends.
const Api* Load(std::string* why);

// A header list for CURLOPT_HTTPHEADER, freed with the object.
class HeaderLines {
 public:
  explicit HeaderLines(const Api* api) : api_(api) {}
  ~HeaderLines() { api_->slistFreeAll(list_); }
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;
  // False when curl has no memory for the line; the list is then unchanged.
  bool Append(const std::string& line) {
    curl_slist* next = api_->slistAppend(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* Get() const { return list_; }

 private:
  const Api* api_;
  curl_slist* list_ = nullptr;
};

// Loads from the named file instead of the standard one; for tests of the failure.
const Api* LoadFrom(const char* file, std::string* why);

}  // namespace support::http::curl
