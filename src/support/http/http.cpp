/*
 * Runs HTTP exchanges over libcurl and renders requests and replies as text. Do calls Stream with
 * a sink that gathers the body; Stream checks the headers, sets up the calling thread's curl
 * handle and performs the transfer, during which onHeader fills the Response and onBody feeds the
 * sink. The handle is reset before each use, so options do not carry over while its connections
 * do. Redirects are not followed, and an HTTP error status is an ordinary reply, not an error
 * result.
 */
#include "support/http/http.h"

#include <cstdlib>
#include <cstring>

#include "support/http/curl_lib.h"

namespace support::http {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isTokenChar(unsigned char c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
  return std::strchr("\"(),/:;<=>?@[\\]{}", c) == nullptr;
}

// One easy handle per thread; curl keeps its connections alive across resets.
struct ThreadHandle {
  const curl::Api* api = nullptr;
  CURL* handle = nullptr;
  // The first call creates the thread's handle. The table is kept with it because the destructor
  // needs it to free the handle when the thread ends.
  CURL* Get(const curl::Api* loaded) {
    if (api == nullptr) {
      api = loaded;
      handle = api->easyInit();
    }
    return handle;
  }
  ~ThreadHandle() {
    if (handle != nullptr) api->easyCleanup(handle);
  }
};

// Collects the reply head; a new status line (after an interim 1xx reply)
// starts the head again.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    response->headers.clear();
    // "HTTP/1.1 404 Not Found" splits at the first blank into proto "HTTP/1.1" and status "404 Not
    // Found", from which atoi reads 404. Without a blank the status is empty and the code 0.
    size_t blank = line.find(' ');
    response->proto = std::string(line.substr(0, blank));
    std::string_view status = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    response->status = std::string(status);
    response->statusCode = std::atoi(response->status.c_str());
    return n;
  }
  // The blank line that ends the head carries nothing. Skipped lines still return n, since curl
  // takes any other count as a failure.
  if (line.empty()) return n;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  response->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  const auto& sink = *static_cast<const BodySink*>(user);
  // Returning 0 for a non-empty chunk makes curl stop with CURLE_WRITE_ERROR, which Stream reports
  // in its own words.
  return sink(std::string_view(data, size * count)) ? size * count : 0;
}

// Loopback addresses never go through a proxy.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so no_proxy still gets its turn after an empty NO_PROXY.
    if (v != nullptr && *v != '\0') {
      list = std::string(v) + "," + list;
      break;
    }
  }
  return list;
}

bool methodHasBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

void appendDumpHeader(std::string& out, const Header& h, std::span<const std::string_view> mask) {
  out += h.name;
  out += ": ";
  bool masked = false;
  for (const auto& m : mask) masked = masked || equalFold(m, h.name);
  out += masked ? std::string("****") : h.value;
  out += "\r\n";
}

}  // namespace

const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (equalFold(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  // True at the start and after each "-": "ETAG" becomes "Etag".
  bool up = true;
  for (char& c : out) {
    c = up ? upper(c) : lower(c);
    up = c == '-';
  }
  return out;
}

// "404 Not Found" gives "Not Found"; a status without a blank, such as "200", gives an empty view.
// The view points into status, so it lasts only as long as that string is unchanged.
std::string_view Response::Reason() const {
  std::string_view s = status;
  size_t blank = s.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : s.substr(blank + 1);
}

// A CR or LF would end the header line early and turn the rest into another line. The message
// quotes the name but leaves out a bad value.
Err CheckHeader(std::string_view name, std::string_view value) {
  auto bad = [](std::string_view s) {
    // The length is given because a plain literal would end at the NUL and drop it from the
    // search.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (name.empty() || bad(name)) return Error("invalid header field name \"" + std::string(name) + "\"");
  if (bad(value)) return Error("invalid header field value for \"" + std::string(name) + "\"");
  return std::nullopt;
}

Result<Response> Client::Do(const Request& request) const {
  std::string body;
  auto response = Stream(request, [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  // The body is handed over only on success; what arrived before a failure is dropped with the
  // local string.
  if (response.ok()) response->body = std::move(body);
  return response;
}

// The sink runs inside easyPerform on this thread's handle, so it must not start another exchange
// through this method on the same thread.
Result<Response> Client::Stream(const Request& request, const BodySink& sink) const {
  for (const auto& h : request.headers) {
    if (auto e = CheckHeader(h.name, h.value)) return *e;
  }
  std::string loadError;
  const curl::Api* api = curl::Load(&loadError);
  if (api == nullptr) return Error(loadError);
  thread_local ThreadHandle handle;
  CURL* curl = handle.Get(api);
  auto fail = [&](const std::string& why) { return Error(request.method + " " + request.url + ": " + why); };
  if (curl == nullptr) return fail("cannot create an HTTP handle");
  api->easyReset(curl);

  Response response;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl::HeaderLines headers(api);
  // These record what the caller supplied, so that only curl's own versions are suppressed below.
  bool hasContentType = false, hasAccept = false, hasExpect = false;
  for (const auto& h : request.headers) {
    hasContentType = hasContentType || equalFold(h.name, "Content-Type");
    hasAccept = hasAccept || equalFold(h.name, "Accept");
    hasExpect = hasExpect || equalFold(h.name, "Expect");
    // "Name;" is curl's way to send a header with an empty value.
    if (!headers.Append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) return fail("out of memory");
  }
  // Keep curl from adding headers of its own.
  if (!hasAccept && !headers.Append("Accept:")) return fail("out of memory");
  // A name with nothing after the colon removes curl's header. Otherwise curl may send "Expect:
  // 100-continue" with a larger body and wait for the interim reply.
  if (!hasExpect && !headers.Append("Expect:")) return fail("out of memory");
  // With POSTFIELDS set, curl would otherwise label the body as a URL-encoded form.
  if (!hasContentType && !headers.Append("Content-Type:")) return fail("out of memory");

  std::string noProxy = noProxyList();
  api->easySetopt(curl, CURLOPT_URL, request.url.c_str());
  // Without this, curl would shorten "/a/../b" to "/b" before sending.
  api->easySetopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // HTTP/2 replies carry no reason phrase, which Response::status is meant to keep.
  api->easySetopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Keeps curl from using signals for time-outs, which does not work well with several threads.
  api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  // This option takes the place of curl's own look at the environment, hence the merged list.
  api->easySetopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
  api->easySetopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  api->easySetopt(curl, CURLOPT_HTTPHEADER, headers.Get());
  api->easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  api->easySetopt(curl, CURLOPT_HEADERDATA, &response);
  api->easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  api->easySetopt(curl, CURLOPT_WRITEDATA, &sink);
  if (request.method == "HEAD") {
    // Tells curl to expect no body, whatever Content-Length the reply names.
    api->easySetopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    api->easySetopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    api->easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // POST, PUT and PATCH take this path even when empty, so they go out with "Content-Length: 0".
    // The explicit size keeps NUL bytes in the body, and curl does not copy the data: request must
    // stay alive until easyPerform returns.
    if (!request.body.empty() || methodHasBody(request.method)) {
      api->easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      api->easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
  if (request.timeout) api->easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));

  CURLcode rc = api->easyPerform(curl);
  // The handle must not keep pointers into this call's buffers.
  api->easySetopt(curl, CURLOPT_HTTPHEADER, nullptr);
  api->easySetopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (rc == CURLE_WRITE_ERROR) return fail("the transfer was stopped by its receiver");
  // errbuf starts out empty, so text in it came from this transfer; otherwise curl's general text
  // for the code is used.
  if (rc != CURLE_OK) return fail(errbuf[0] != '\0' ? std::string(errbuf) : std::string(api->easyStrerror(rc)));
  return response;
}

std::shared_ptr<const Client> DefaultClient() {
  // Initialised once, even when several threads call first together. Sharing it works because the
  // curl handles belong to threads and not to the client.
  static const std::shared_ptr<const Client> client = std::make_shared<const Client>();
  return client;
}

std::string DumpRequest(const Request& request, std::span<const std::string_view> maskHeaders) {
  std::string target = request.url;
  std::string host;
  if (size_t scheme = target.find("://"); scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t slash = target.find_first_of("/?", start);
    host = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    target = slash == std::string::npos ? "/" : target.substr(slash);
    if (target[0] == '?') target = "/" + target;
  }
  // A fragment is not sent to the server, so "/a#b" is shown as "/a".
  if (size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
  std::string out = request.method + " " + target + " HTTP/1.1\r\n";
  if (!host.empty() && FindHeader(request.headers, "Host") == nullptr) out += "Host: " + host + "\r\n";
  for (const auto& h : request.headers) appendDumpHeader(out, h, maskHeaders);
  // The same test as in Stream, so an empty POST shows the length 0 here too.
  if ((!request.body.empty() || methodHasBody(request.method)) &&
      FindHeader(request.headers, "Content-Length") == nullptr) {
    out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  out += "\r\n";
  out += request.body;
  return out;
}

// A Response without a protocol, such as one filled by hand, is shown as HTTP/1.1.
std::string DumpResponse(const Response& response, std::span<const std::string_view> maskHeaders) {
  std::string out =
      (response.proto.empty() ? std::string("HTTP/1.1") : response.proto) + " " + response.status + "\r\n";
  for (const auto& h : response.headers) appendDumpHeader(out, h, maskHeaders);
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace support::http
