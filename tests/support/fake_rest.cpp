/*
 * Runs a small HTTP/1.1 server on the loopback address for tests. One thread accepts connections
 * and starts a thread for each; that thread cuts requests out of the byte stream, passes them to
 * dispatch and writes the reply back. dispatch logs the request, then takes the newest matching
 * route and answers with its next scripted reply or its handler. Routes, log, keys, tokens,
 * projects and downloads are shared under mu_, which is not recursive: it is released before a
 * handler runs, so handlers can call the public methods that lock it.
 */
#include "fake_rest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "support/common/ascii.h"

namespace testsupport {
namespace {

using ordered = nlohmann::ordered_json;

// 299 and unlisted codes give an empty reason; serveConnection then leaves out the blank as well
// and sends "HTTP/1.1 299".
std::string standardReason(int status) {
  static const std::map<int, std::string> reasons = {{200, "OK"},
                                                     {201, "Created"},
                                                     {202, "Accepted"},
                                                     {204, "No Content"},
                                                     {206, "Partial Content"},
                                                     {299, ""},
                                                     {300, "Multiple Choices"},
                                                     {301, "Moved Permanently"},
                                                     {302, "Found"},
                                                     {304, "Not Modified"},
                                                     {400, "Bad Request"},
                                                     {401, "Unauthorized"},
                                                     {403, "Forbidden"},
                                                     {404, "Not Found"},
                                                     {405, "Method Not Allowed"},
                                                     {409, "Conflict"},
                                                     {412, "Precondition Failed"},
                                                     {416, "Range Not Satisfiable"},
                                                     {422, "Unprocessable Entity"},
                                                     {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"},
                                                     {502, "Bad Gateway"},
                                                     {503, "Service Unavailable"},
                                                     {504, "Gateway Timeout"}};
  auto it = reasons.find(status);
  return it == reasons.end() ? std::string() : it->second;
}

// Patterns and request paths are both cut here, so they compare piece by piece. "/a/b" gives "",
// "a", "b"; a trailing slash adds one more empty piece, so "/a/" does not match the pattern "/a".
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Matches one segment against a pattern segment such as "{dataId}:archive".
bool matchSegment(const std::string& pattern, const std::string& segment, PathParams& params) {
  size_t open = pattern.find('{');
  size_t close = pattern.find('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return pattern == segment;
  std::string prefix = pattern.substr(0, open);
  std::string suffix = pattern.substr(close + 1);
  // Keeps prefix and suffix from overlapping in a short segment, and keeps the subtraction two
  // lines below from wrapping.
  if (segment.size() < prefix.size() + suffix.size()) return false;
  if (segment.compare(0, prefix.size(), prefix) != 0) return false;
  if (segment.compare(segment.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  // For "{dataId}:archive" and "d1:archive" the prefix is empty, the suffix is ":archive" and
  // dataId becomes "d1". The value may be empty and stays percent-encoded as it was sent.
  params[pattern.substr(open + 1, close - open - 1)] =
      segment.substr(prefix.size(), segment.size() - prefix.size() - suffix.size());
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a blank in a query; "%2B" stays a plus.
std::string queryUnescape(std::string s) {
  // The plus signs must go first: after unescaping, a plus that came from "%2B" could not be told
  // from a blank.
  std::replace(s.begin(), s.end(), '+', ' ');
  return PathUnescape(s);
}

// Base64 with the URL alphabet and no "=" padding, the form JWT parts use.
std::string base64url(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  while (i + 2 < in.size()) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    // Three bytes make 24 bits, read from the top as four groups of 6.
    for (int k = 3; k >= 0; --k) out.push_back(table[(n >> (6 * k)) & 63]);
    i += 3;
  }
  // One or two left-over bytes give two or three characters. For "a" (97) the groups are 97 >> 2 =
  // 24 and (97 << 4) & 63 = 16, so the result is "YQ".
  if (in.size() - i == 1) {
    uint32_t n = uint8_t(in[i]) << 16;
    out.push_back(table[(n >> 18) & 63]);
    out.push_back(table[(n >> 12) & 63]);
  } else if (in.size() - i == 2) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out.push_back(table[(n >> 18) & 63]);
    out.push_back(table[(n >> 12) & 63]);
    out.push_back(table[(n >> 6) & 63]);
  }
  return out;
}

// send may take just part of the data, so this loops until the rest is out. MSG_NOSIGNAL turns a
// closed peer into an error return; without it SIGPIPE could end the test process.
bool sendAll(int fd, std::string_view data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Stored project texts are not checked when added; an empty object lets the callers' value()
// lookups fall back to their defaults.
ordered parseOrEmpty(const std::string& text) {
  try {
    return ordered::parse(text);
  } catch (...) {
    return ordered::object();
  }
}

}  // namespace

// The first header of that name wins, and case does not matter; HeaderValues gives the repeated
// ones in the order they came.
std::optional<std::string> FakeRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (support::EqualFoldAscii(k, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> FakeRequest::HeaderValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (support::EqualFoldAscii(k, name)) out.push_back(v);
  }
  return out;
}

std::map<std::string, std::vector<std::string>> FakeRequest::Query() const {
  std::map<std::string, std::vector<std::string>> out;
  size_t start = 0;
  // After a trailing "&" start equals the size; substr then gives an empty pair, which is skipped.
  // "a=1&a=2&b" gives a = {"1", "2"} and b = {""}.
  while (start <= rawQuery.size() && !rawQuery.empty()) {
    size_t amp = rawQuery.find('&', start);
    std::string pair = rawQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!pair.empty()) {
      // Only the first "=" separates, so "k=a=b" has the value "a=b". Splitting comes before
      // unescaping, so an escaped "&" or "=" stays part of its name or value.
      size_t eq = pair.find('=');
      out[queryUnescape(pair.substr(0, eq))].push_back(eq == std::string::npos ? ""
                                                                               : queryUnescape(pair.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Gives the first value of a repeated key. A key without a value gives an empty string, not
// nullopt, so callers that want a real value also test empty().
std::optional<std::string> FakeRequest::QueryValue(const std::string& key) const {
  auto q = Query();
  auto it = q.find(key);
  if (it == q.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

FakeReply FakeReply::Json(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Builds a problem+json body. Empty texts are left out instead of sent as "", while status is
// written both in the body and on the reply.
FakeReply FakeReply::Problem(int status, const std::string& title, const std::string& detail, const std::string& id) {
  ordered p = ordered::object();
  if (!title.empty()) p["title"] = title;
  p["status"] = status;
  if (!detail.empty()) p["detail"] = detail;
  if (!id.empty()) p["id"] = id;
  FakeReply r;
  r.status = status;
  r.contentType = "application/problem+json";
  r.body = p.dump();
  return r;
}

// Sorts first and cuts the page afterwards, so pages follow one another in the sorted order.
// Numbers that stoul cannot read throw, and dispatch answers those with 500.
FakeReply PagedReply(std::vector<ordered> items, const FakeRequest& req,
                     const std::function<std::string(const ordered&, const std::string&)>& sortKey) {
  if (auto sort = req.QueryValue("sort"); sort && !sort->empty()) {
    bool desc = (*sort)[0] == '-';
    std::string key = desc ? sort->substr(1) : *sort;
    std::stable_sort(items.begin(), items.end(), [&](const ordered& a, const ordered& b) {
      // Descending swaps the operands rather than negating the result: equal keys must compare
      // false both ways, and they then keep their original order. Keys compare as text, so "10"
      // comes before "9".
      return desc ? sortKey(b, key) < sortKey(a, key) : sortKey(a, key) < sortKey(b, key);
    });
  }
  size_t pageSize = 1000;
  if (auto s = req.QueryValue("pageSize"); s && !s->empty()) pageSize = std::stoul(*s);
  size_t start = 0;
  // A given pageOffset takes precedence over pageToken and also suppresses nextPageToken in the
  // answer.
  bool cursor = true;
  if (auto offset = req.QueryValue("pageOffset"); offset && !offset->empty()) {
    start = std::stoul(*offset);
    cursor = false;
  } else if (auto token = req.QueryValue("pageToken"); token && !token->empty()) {
    if (token->rfind("cursor-", 0) != 0) return FakeReply::Problem(400, "Bad Request", "invalid page token");
    start = std::stoul(token->substr(7));
  }
  ordered page = ordered::array();
  for (size_t i = start; i < items.size() && i < start + pageSize; ++i) page.push_back(items[i]);
  // Five items with pageSize 2: start 0 gives next 2, "cursor-2" and 3 remaining; start 4 gives
  // one item, next 5, no token and 0 remaining. The min also keeps remainingRecords from wrapping
  // when start lies past the end.
  size_t next = std::min(items.size(), start + pageSize);
  ordered body = {{"items", page}};
  if (cursor && next < items.size()) body["nextPageToken"] = "cursor-" + std::to_string(next);
  body["remainingRecords"] = items.size() - next;
  body["totalItemCount"] = items.size();
  return FakeReply::Json(body.dump());
}

FakeReply FakeReply::RangeNotSatisfiable(uint64_t size) {
  FakeReply bad;
  bad.status = 416;
  bad.contentType = "application/xml";
  bad.body = "<Error><Code>InvalidRange</Code></Error>";
  bad.headers = {{"Content-Range", "bytes */" + std::to_string(size)}};
  return bad;
}

// Turns one Range value into inclusive offsets. With size 10, "bytes=2-5" gives 2 and 5,
// "bytes=7-" gives 7 and 9, "bytes=8-99" is cut to 8 and 9, "bytes=-3" gives 7 and 9, and
// "bytes=10-" fails. A list of ranges fails too, because the comma is no digit. The outputs mean
// something only when the result is true.
bool ParseByteRange(const std::string& range, uint64_t size, uint64_t* first, uint64_t* last) {
  // A number of at most 18 digits, so that it cannot overflow.
  auto number = [](std::string_view digits, uint64_t* out) {
    if (digits.empty() || digits.size() > 18) return false;
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
  };
  // An empty object has no byte to give, and size - 1 below would wrap.
  if (range.rfind("bytes=", 0) != 0 || size == 0) return false;
  std::string_view spec = std::string_view(range).substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return false;
  uint64_t a = 0, b = size - 1;
  if (dash == 0) {
    // The suffix form asks for the last a bytes: more than the size means the whole object, and
    // zero bytes cannot be satisfied.
    if (!number(spec.substr(1), &a)) return false;
    *first = a >= size ? 0 : size - a;
    *last = size - 1;
    return a > 0;
  }
  if (!number(spec.substr(0, dash), &a)) return false;
  if (dash + 1 < spec.size()) {
    if (!number(spec.substr(dash + 1), &b)) return false;
    b = std::min(b, size - 1);
  }
  if (a >= size || a > b) return false;
  *first = a;
  *last = b;
  return true;
}

std::string PathUnescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands, so malformed input comes
    // through unchanged instead of failing.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The signature is a fixed text, so no key can verify it. FakeRest recognises its tokens by
// looking them up in issued_, not by decoding them.
std::string MakeJwt(const std::string& payloadJson) {
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payloadJson) + "." + base64url("fake-signature");
}

// With port 0 the kernel picks a free port, which getsockname reads back into port_. SOCK_CLOEXEC
// keeps programs that the tests start from inheriting the socket.
FakeRest::FakeRest(int port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("fake REST: socket failed");
  // SO_REUSEADDR lets a fixed port be bound again while old connections on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The destructor does not run when a constructor throws, so the socket has to be closed here.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("fake REST: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The routes must be there before the accept thread starts, or an early request could find none.
  // Clients that connect sooner wait in the listen queue.
  addDefaultRoutes();
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. stopping_ is set first so that woken loops end, and the shutdown wakes
// accept4. Once the accept thread is joined no connection can be added, so the sweep below reaches
// the ones still open.
FakeRest::~FakeRest() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listenFd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined without the lock, because serveConnection takes mu_ on
    // its way out and would otherwise wait forever.
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

std::string FakeRest::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
std::string FakeRest::BaseURL() const { return "http://" + HostPort() + "/vesk/rest"; }

// The key is read at the time of the call; a later SetApiKey does not change a map already handed
// out.
std::map<std::string, std::string> FakeRest::CliEnv(const std::string& home) const {
  return {{"VESK_CLI_HOME", home},
          {"VESK_USE_HTTP", "1"},
          {"VESK_URL", HostPort()},
          {"VESK_SERVICE_ACCOUNT_USER_API_KEY", ApiKey()}};
}

// Routes are appended and dispatch searches from the back, so a test overrides a default route by
// registering the same pattern again. auth makes dispatch check credentials before the handler
// runs.
void FakeRest::Route(const std::string& method, const std::string& pattern, Handler handler, bool auth) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_.push_back({method, splitPath(pattern), std::move(handler), auth, {}});
}

// Runs when no route matches, and without a credentials check. Setting it again replaces the
// handler.
void FakeRest::Fallback(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  fallback_ = std::move(handler);
}

// Queues replies that are each served once, before the route's own handler gets its turn again.
// The pattern must equal the registered one as text, parameter names included: "/projects/{id}"
// does not find "/projects/{projectId}". If none is equal, a new route is added, which is then the
// newest and hides older patterns that match the same path.
void FakeRest::Script(const std::string& method, const std::string& pattern, std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  auto segments = splitPath(pattern);
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if (it->method == method && it->segments == segments) {
      it->script.insert(it->script.end(), replies.begin(), replies.end());
      return;
    }
  }
  // A route of scripted replies only; past the script it answers 404.
  routes_.push_back(
      {method, segments,
       [](const FakeRequest&, const PathParams&) { return FakeReply::Problem(404, "Not Found", "no route"); }, false,
       std::move(replies)});
}

std::vector<std::string> FakeRest::Routes() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : routes_) {
    std::string pattern;
    // The empty first segment yields the leading slash again, so the text equals the registered
    // pattern.
    for (size_t i = 0; i < r.segments.size(); ++i) pattern += (i == 0 ? "" : "/") + r.segments[i];
    out.push_back(r.method + " " + pattern);
  }
  return out;
}

// Returns a copy, so a test can walk it while connection threads go on logging.
std::vector<FakeRequest> FakeRest::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

// Compares the path as sent, without the query, and not as a pattern. It takes no lock itself,
// since Requests() does.
std::vector<FakeRequest> FakeRest::RequestsTo(const std::string& method, const std::string& path) const {
  std::vector<FakeRequest> out;
  for (auto& r : Requests()) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

void FakeRest::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
}

void FakeRest::SetApiKey(std::string key) {
  std::lock_guard<std::mutex> lock(mu_);
  apiKey_ = std::move(key);
}

std::string FakeRest::ApiKey() const {
  std::lock_guard<std::mutex> lock(mu_);
  return apiKey_;
}

// The running number n keeps two tokens issued within the same second different; the second one
// carries "n":2. issued_ keeps the exact expiry that Authorized checks, while the payload has it
// in whole seconds. A negative ttl gives a token that has already expired.
std::string FakeRest::IssueJwt(std::chrono::seconds ttl) {
  auto exp = std::chrono::system_clock::now() + ttl;
  std::lock_guard<std::mutex> lock(mu_);
  long long expSeconds = std::chrono::duration_cast<std::chrono::seconds>(exp.time_since_epoch()).count();
  std::string token = MakeJwt(R"({"sub":"test-user","n":)" + std::to_string(issued_.size() + 1) + R"(,"exp":)" +
                              std::to_string(expSeconds) + "}");
  issued_[token] = exp;
  return token;
}

// Counts for tokens that the token routes issue from now on; issued ones keep their expiry.
void FakeRest::SetTokenTtl(std::chrono::seconds ttl) {
  std::lock_guard<std::mutex> lock(mu_);
  tokenTtl_ = ttl;
}

// Makes the tokens route answer 401 to a request with an Authorization header, even when its API
// key is right.
void FakeRest::RefuseTokenRequestsWithBearer(bool refuse) {
  std::lock_guard<std::mutex> lock(mu_);
  refuseTokenBearer_ = refuse;
}

// Either a matching X-Api-Key or an unexpired issued token is enough. A wrong key does not end the
// check; the bearer token still gets its chance. An empty apiKey_ matches no request here.
bool FakeRest::Authorized(const FakeRequest& request) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto key = request.Header("X-Api-Key"); key && !apiKey_.empty() && *key == apiKey_) return true;
  if (auto auth = request.Header("Authorization"); auth && auth->rfind("Bearer ", 0) == 0) {
    auto it = issued_.find(auth->substr(7));
    return it != issued_.end() && it->second > std::chrono::system_clock::now();
  }
  return false;
}

void FakeRest::AddProjectJson(std::string json) {
  std::lock_guard<std::mutex> lock(mu_);
  projects_.push_back(std::move(json));
}

// The lock covers just the counter, since AddProjectJson takes mu_ again and would deadlock under
// it.
std::string FakeRest::AddProject(const std::string& name, const std::string& ownerId) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = "p-" + std::to_string(nextProject_++);
  }
  ordered p = {{"id", id},
               {"timeCreated", "2024-03-01T12:00:00Z"},
               {"timeModified", "2024-03-02T12:00:00Z"},
               {"ownerId", ownerId},
               {"tenantId", "tenant-1"},
               {"name", name},
               {"active", true},
               {"region", {{"id", "region-1"}, {"code", "EU"}}},
               {"billingMode", "PROJECT"},
               {"tags", {{"technicalTags", ordered::array()}, {"userTags", ordered::array()}}}};
  AddProjectJson(p.dump());
  return id;
}

std::vector<std::string> FakeRest::Projects() const {
  std::lock_guard<std::mutex> lock(mu_);
  return projects_;
}

std::string FakeRest::AddDownload(const std::string& name, std::string bytes, std::chrono::seconds ttl) {
  SetDownload(name, std::move(bytes));
  return DownloadUrl(name, ttl);
}

void FakeRest::SetDownload(const std::string& name, std::string bytes) {
  char tag[24];
  // Hashes the content, so the same bytes give the same tag and replaced bytes a new one. This
  // must come before bytes is moved from. Two quotes, 16 digits and the terminator need 19 of the
  // 24 characters.
  std::snprintf(tag, sizeof tag, "\"%016zx\"", std::hash<std::string>{}(bytes));
  std::lock_guard<std::mutex> lock(mu_);
  // A download that is being answered holds its own pointer and keeps the old bytes when the name
  // is set again.
  downloads_[name] = std::make_shared<const std::string>(std::move(bytes));
  downloadTags_[name] = tag;
}

// X-Amz-Expires is an absolute time in Unix seconds, not a duration, so a negative ttl gives a URL
// that has already expired. base replaces the text before "/name". The name goes in unescaped and
// must have no slash, since the download route matches a single segment.
std::string FakeRest::DownloadUrl(const std::string& name, std::chrono::seconds ttl, const std::string& base) const {
  long long expires =
      std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() + ttl).time_since_epoch())
          .count();
  return (base.empty() ? "http://" + HostPort() + "/download" : base) + "/" + name +
         "?X-Amz-Expires=" + std::to_string(expires) + "&X-Amz-Signature=fake-signature-" + name;
}

void FakeRest::addDefaultRoutes() {
  const std::string api = "/vesk/rest/api";
  // Registered without the credentials check, because clients come here to get their first token;
  // the handler compares the API key itself.
  Route(
      "POST", api + "/tokens",
      [this](const FakeRequest& req, const PathParams&) {
        std::chrono::seconds ttl;
        {
          // This scope ends before ApiKey() and IssueJwt(), which both lock mu_.
          std::lock_guard<std::mutex> lock(mu_);
          if (refuseTokenBearer_ && req.Header("Authorization")) {
            return FakeReply::Problem(401, "Unauthorized", "the access token is not valid", "ref-bearer");
          }
          ttl = tokenTtl_;
        }
        auto key = req.Header("X-Api-Key");
        if (!key || *key != ApiKey()) {
          return FakeReply::Problem(401, "Unauthorized", "VESK_SEC_002: the API key is not valid", "ref-sec-002");
        }
        return FakeReply::Json(ordered({{"token", IssueJwt(ttl)}}).dump());
      },
      false);
  // The handler looks at no credentials itself and leaves that to the check in dispatch.
  Route("POST", api + "/tokens:refresh", [this](const FakeRequest&, const PathParams&) {
    std::chrono::seconds ttl;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ttl = tokenTtl_;
    }
    return FakeReply::Json(ordered({{"token", IssueJwt(ttl)}}).dump());
  });
  // Cursor paging by default ("pageToken" is the offset of the next page);
  // offset paging when "pageOffset" is given. "search" keeps names that contain it.
  Route("GET", api + "/projects", [this](const FakeRequest& req, const PathParams&) {
    std::vector<ordered> items;
    auto search = req.QueryValue("search");
    for (const auto& text : Projects()) {
      ordered p = parseOrEmpty(text);
      // The filter comes before paging, so totalItemCount counts the matches. The comparison is
      // case-sensitive.
      if (search && p.value("name", std::string()).find(*search) == std::string::npos) continue;
      items.push_back(std::move(p));
    }
    // A project without the sort field sorts as an empty text, first when ascending; a field that
    // is not a string makes value() throw, and the answer is 500.
    return PagedReply(std::move(items), req,
                      [](const ordered& p, const std::string& key) { return p.value(key, std::string()); });
  });
  // Needs no credentials: the URL carries its own expiry, which the handler checks.
  Route(
      "GET", "/download/{name}",
      [this](const FakeRequest& req, const PathParams& params) {
        std::shared_ptr<const std::string> stored;
        std::string etag;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = downloads_.find(params.at("name"));
          if (it == downloads_.end()) return FakeReply::Problem(404, "Not Found", "no such object");
          // Copies the pointer, not the bytes, so the lock is short and the body is built after it
          // is released.
          stored = it->second;
          etag = downloadTags_[params.at("name")];
        }
        const std::string& bytes = *stored;
        long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        auto expires = req.QueryValue("X-Amz-Expires");
        // The second of expiry itself still counts as valid; a URL without the parameter is
        // refused like an expired one.
        if (!expires || std::stoll(*expires) < now) {
          FakeReply denied;
          denied.status = 403;
          denied.contentType = "application/xml";
          denied.body = "<Error><Code>AccessDenied</Code><Message>Request has expired</Message></Error>";
          return denied;
        }
        FakeReply reply;
        reply.contentType = "application/octet-stream";
        reply.headers = {{"ETag", etag}};
        auto range = req.Header("Range");
        // A Range in another unit than bytes is ignored and the whole object is sent, whereas a
        // bytes range that cannot be met gets 416.
        if (!range || range->rfind("bytes=", 0) != 0) {
          reply.body = bytes;
          return reply;
        }
        uint64_t size = bytes.size(), first = 0, last = 0;
        if (!ParseByteRange(*range, size, &first, &last)) {
          return FakeReply::RangeNotSatisfiable(size);
        }
        reply.status = 206;
        // last is inclusive, hence the + 1: 2 to 5 of 10 bytes sends 4 bytes and "bytes 2-5/10".
        reply.body = bytes.substr(first, last - first + 1);
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                      std::to_string(size)});
        return reply;
      },
      false);
  Route("GET", api + "/projects/{projectId}", [this](const FakeRequest&, const PathParams& params) {
    for (const auto& text : Projects()) {
      ordered p = parseOrEmpty(text);
      if (p.value("id", std::string()) == params.at("projectId")) return FakeReply::Json(p.dump());
    }
    return FakeReply::Problem(404, "Not Found", "No project with id " + params.at("projectId"), "ref-404");
  });
}

FakeReply FakeRest::dispatch(const FakeRequest& request) {
  auto segments = splitPath(request.path);
  Handler handler;
  bool auth = false;
  PathParams params;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before routing, so requests that end in 401 or 404 are in the log too.
    log_.push_back(request);
    bool found = false;
    for (auto it = routes_.rbegin(); it != routes_.rend() && !found; ++it) {
      if (it->method != request.method || it->segments.size() != segments.size()) continue;
      // Fresh for each candidate, so values from a pattern that failed halfway do not reach the
      // handler.
      PathParams p;
      bool ok = true;
      for (size_t i = 0; i < segments.size() && ok; ++i) ok = matchSegment(it->segments[i], segments[i], p);
      if (!ok) continue;
      // Scripted replies are returned before the credentials check, so a test gets them whatever
      // the request carries.
      if (!it->script.empty()) {
        FakeReply reply = it->script.front();
        it->script.erase(it->script.begin());
        return reply;
      }
      // The handler is copied because another thread may add a route once the lock is gone, and
      // that can move the elements of routes_.
      handler = it->handler;
      auth = it->auth;
      params = std::move(p);
      found = true;
    }
    if (!found && !fallback_) {
      return FakeReply::Problem(404, "Not Found", "no route for " + request.method + " " + request.path);
    }
    if (!found) handler = fallback_;
  }
  // Authorized locks mu_, so this has to stay outside the block above.
  if (auth && !Authorized(request)) return FakeReply::Problem(401, "Unauthorized", "missing or invalid credentials");
  // A handler that throws (a malformed request it did not expect) answers 500
  // instead of ending the test process.
  try {
    return handler(request, params);
  } catch (const std::exception& e) {
    return FakeReply::Problem(500, "Internal Server Error", std::string("fake handler failed: ") + e.what());
  }
}

void FakeRest::acceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The destructor's shutdown makes accept4 fail, which ends the loop; an interrupted call is
    // tried again.
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Catches a connection accepted just as the destructor began; it is closed instead of getting
    // a thread.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Sends small writes at once instead of holding them back to be merged, which would slow short
    // exchanges.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The descriptor is listed before its thread starts, and under the same lock with which the
    // thread removes it at its end.
    connectionFds_.push_back(fd);
    ++accepted_;
    connections_.emplace_back([this, fd] { serveConnection(fd); });
  }
}

// Serves requests on one connection until either side ends it. buffer outlives a single request,
// because one recv may bring a body or the start of the next request along with the head.
void FakeRest::serveConnection(int fd) {
  std::string buffer;
  char chunk[16384];
  auto readMore = [&]() {
    ssize_t n;
    do {
      n = ::recv(fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };
  bool open = true;
  while (open && !stopping_) {
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    FakeRequest req;
    std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.rfind(' ');
    // A request line with fewer than two blanks cannot be split into method, target and version;
    // the connection closes without a reply. "GET /a HTTP/1.1" has its blanks at 3 and 6, so the
    // target is the 2 characters from 4.
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = req.target.find('?');
    // The path stays percent-encoded, in the log as well as for route matching; query values are
    // unescaped when they are asked for.
    req.path = req.target.substr(0, q);
    req.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? head.size() : end + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      size_t first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? "" : value.substr(first);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    size_t length = 0;
    if (auto cl = req.Header("Content-Length")) length = std::stoul(*cl);
    // Part of the body may already be in buffer, so just the missing bytes are waited for. Without
    // a Content-Length the body is empty.
    while (buffer.size() < length) {
      if (!readMore()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    bool closeAfter = req.Header("Connection").value_or("") == "close";

    FakeReply reply = dispatch(req);
    // Sleeps in steps of 10 ms so that a long delay does not hold up the destructor. A delay of 25
    // ms takes three steps, 30 ms.
    for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !stopping_;
         waited += std::chrono::milliseconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string reason = reply.reason.empty() ? standardReason(reply.status) : reply.reason;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + (reason.empty() ? "" : " " + reason) + "\r\n";
    if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    // A HEAD reply states the length too, though no body follows. A stream has to deliver exactly
    // streamSize bytes, or the client loses track of where the next reply starts.
    out += "Content-Length: " + std::to_string(reply.stream ? reply.streamSize : reply.body.size()) + "\r\n\r\n";
    if (req.method != "HEAD" && !reply.stream) out += reply.body;
    if (!sendAll(fd, out) || closeAfter) open = false;
    // The stream writes through the given function, which returns false once the client is gone.
    // If the stream itself returns false, the connection closes, since the promised length can no
    // longer be kept.
    if (open && req.method != "HEAD" && reply.stream &&
        !reply.stream([&](const char* data, size_t n) { return sendAll(fd, std::string_view(data, n)); })) {
      open = false;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Removing and closing under one lock keeps the destructor from shutting down a descriptor
  // number that has since been reused.
  connectionFds_.erase(std::remove(connectionFds_.begin(), connectionFds_.end(), fd), connectionFds_.end());
  ::close(fd);
}

}  // namespace testsupport
