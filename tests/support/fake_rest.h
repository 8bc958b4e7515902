#pragma once
// An in-process fake of the platform's REST service: HTTP/1.1 on 127.0.0.1,
// an ephemeral port, one thread per connection (keep-alive honoured).
//
// Routes are a table of method + path pattern ("/vesk/rest/api/projects/{projectId}")
// to handler; later routes shadow earlier ones. Every request is logged as
// received. Scripted replies (Script) are served, in order, before a route's
// handler. Routes under /vesk/rest/api/ need a valid "X-Api-Key" or
// "Authorization: Bearer <JWT issued here>" unless the route is added with
// auth = false.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct FakeRequest {
  std::string method;
  std::string target;  // raw request target: path and query as sent
  std::string path;    // target before "?"
  std::string rawQuery;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;

  // First value of a header (name compared without regard to case).
  std::optional<std::string> Header(const std::string& name) const;
  // Every value of a header, in order.
  std::vector<std::string> HeaderValues(const std::string& name) const;
  // Decoded query values ("+" and %XX undone), keys to values in order.
  std::map<std::string, std::vector<std::string>> Query() const;
  std::optional<std::string> QueryValue(const std::string& key) const;
};

struct FakeReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase of the status
  std::string contentType = "application/vnd.quorvane.v3+json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait before replying
  // A body too large to hold: streamSize bytes that stream hands to send in
  // pieces (body is then unused). A false return ends the connection.
  std::function<bool(const std::function<bool(const char*, size_t)>& send)> stream;
  uint64_t streamSize = 0;

  static FakeReply Json(std::string body, int status = 200);
  // An "application/problem+json" reply with the given fields (empty fields left out).
  static FakeReply Problem(int status, const std::string& title, const std::string& detail, const std::string& id = "");
  // 416 with "Content-Range: bytes */size".
  static FakeReply RangeNotSatisfiable(uint64_t size);
};

// The bytes first..last (inclusive) of an object of size bytes that a Range
// header value asks for ("bytes=a-b", "bytes=a-", "bytes=-n"); false when the
// range is not satisfiable.
bool ParseByteRange(const std::string& range, uint64_t size, uint64_t* first, uint64_t* last);

// A path segment as the client meant it (%XX undone, "+" kept).
std::string PathUnescape(const std::string& segment);

// Path parameters of a route match ("projectId" -> value, still escaped).
using PathParams = std::map<std::string, std::string>;
using Handler = std::function<FakeReply(const FakeRequest&, const PathParams&)>;

class FakeRest {
 public:
  // Listens on 127.0.0.1 at port, or at an ephemeral one when port is 0.
  explicit FakeRest(int port = 0);
  ~FakeRest();
  FakeRest(const FakeRest&) = delete;
  FakeRest& operator=(const FakeRest&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT", the server URL the CLI is configured with.
  std::string HostPort() const;
  // "http://127.0.0.1:PORT/vesk/rest", the REST client's base URL.
  std::string BaseURL() const;

  // The environment of a CLI run against this service: a fresh home
  // (VESK_CLI_HOME), plain HTTP, the server and the API key.
  std::map<std::string, std::string> CliEnv(const std::string& home) const;

  // Adds a route; pattern segments in braces match one path segment.
  void Route(const std::string& method, const std::string& pattern, Handler handler, bool auth = true);
  // Answers every request that no route matches (default: a 404 problem).
  void Fallback(Handler handler);
  // Canned replies for a route, served once each, in order, before its handler
  // (also before the authentication check).
  void Script(const std::string& method, const std::string& pattern, std::vector<FakeReply> replies);

  // "METHOD pattern" of every route, in the order added (script-only routes too).
  std::vector<std::string> Routes() const;

  std::vector<FakeRequest> Requests() const;
  // Requests whose method and path (without query) are as given.
  std::vector<FakeRequest> RequestsTo(const std::string& method, const std::string& path) const;
  void ClearRequests();
  // Connections accepted so far (keep-alive shows as fewer connections than requests).
  int ConnectionsAccepted() const { return accepted_.load(); }

  // Authentication. The API key that the service accepts (default "test-api-key").
  void SetApiKey(std::string key);
  std::string ApiKey() const;
  // Issues a JWT accepted by this service; its payload holds "sub" and "exp" (now + ttl).
  std::string IssueJwt(std::chrono::seconds ttl = std::chrono::hours(1));
  // Lifetime of the JWTs that POST /api/tokens hands out (below zero: already expired).
  void SetTokenTtl(std::chrono::seconds ttl);
  // POST /api/tokens refuses (401) a request that carries an "Authorization"
  // header beside its key, as a service that checks that header first.
  void RefuseTokenRequestsWithBearer(bool refuse);
  // True when the request carries the API key or a JWT issued here that has not expired.
  bool Authorized(const FakeRequest& request) const;

  // The project store behind GET /api/projects and GET /api/projects/{projectId}.
  // Each project is one JSON object text; AddProject fills the required fields.
  void AddProjectJson(std::string json);
  std::string AddProject(const std::string& name, const std::string& ownerId = "owner-1");
  std::vector<std::string> Projects() const;

  // Downloads: GET /download/{name} (no credentials) of a presigned-style URL
  // answers 200 or 206 with the bytes stored under name (Range support:
  // "bytes=a-b", "bytes=a-", "bytes=-n"), 416 for a range outside them, 403
  // once the URL has expired and 404 for a name without bytes. Its 200 and
  // 206 replies carry the ETag of the bytes (the same bytes, the same ETag).
  // AddDownload stores the bytes and returns a URL valid for ttl.
  std::string AddDownload(const std::string& name, std::string bytes, std::chrono::seconds ttl = std::chrono::hours(1));
  void SetDownload(const std::string& name, std::string bytes);
  // The URL of name, valid for ttl, under base (default: "http://HOST:PORT/download").
  std::string DownloadUrl(const std::string& name, std::chrono::seconds ttl, const std::string& base = "") const;

 private:
  struct RouteEntry {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
    bool auth;
    std::vector<FakeReply> script;
  };

  void acceptLoop();
  void serveConnection(int fd);
  FakeReply dispatch(const FakeRequest& request);
  void addDefaultRoutes();

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;

  mutable std::mutex mu_;
  std::vector<RouteEntry> routes_;
  Handler fallback_;
  std::vector<FakeRequest> log_;
  std::vector<std::thread> connections_;
  std::vector<int> connectionFds_;
  std::string apiKey_ = "test-api-key";
  std::map<std::string, std::chrono::system_clock::time_point> issued_;
  std::chrono::seconds tokenTtl_{3600};
  bool refuseTokenBearer_ = false;
  std::vector<std::string> projects_;
  std::map<std::string, std::shared_ptr<const std::string>> downloads_;  // shared: a range copies only itself
  std::map<std::string, std::string> downloadTags_;                      // their ETags
  int nextProject_ = 1;
};

// One page of a listing reply: {"items": [...], "nextPageToken", "remainingRecords",
// "totalItemCount"}. Cursor paging ("pageToken" holds "cursor-" and the next
// offset; an empty one starts at 0) unless "pageOffset" is given, which then
// sends no token; "pageSize" defaults to 1000; "sort" names a key of sortKey,
// with "-" in front for descending order.
FakeReply PagedReply(std::vector<nlohmann::ordered_json> items, const FakeRequest& request,
                     const std::function<std::string(const nlohmann::ordered_json&, const std::string&)>& sortKey);

// A JWT with the given payload (JSON object text) and a fixed signature part.
std::string MakeJwt(const std::string& payloadJson);

}  // namespace testsupport
