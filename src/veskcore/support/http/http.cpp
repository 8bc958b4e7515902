#include "support/http/http.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/common/ascii.h"
#include "support/http/curl_lib.h"
#include "support/http/exchange.h"

namespace support::http {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
  return std::strchr("\"(),/:;<=>?@[\\]{}", c) == nullptr;
}

// One easy handle per thread; curl keeps its connections alive across
// resets. The handle is kept under a key of the thread library, whose
// destructor cleans it up as the thread ends: a C++ thread_local with a
// destructor has the C library register that destructor at the thread's
// first request, and a registration that cannot have memory ends the process.
void cleanUpHandle(void* handle) {
  if (const curl::Api* api = curl::Load(nullptr)) api->easyCleanup(static_cast<CURL*>(handle));
}

// The key of the threads' handles; nullptr when it could not be made.
const pthread_key_t* handleKey() {
  static const struct Key {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, cleanUpHandle) == 0;
  } handles;
  return handles.made ? &handles.key : nullptr;
}

// This thread's handle, made at its first request (or at the next one, when
// it could not be then); nullptr when it cannot be had.
CURL* threadHandle(const curl::Api& api) {
  const pthread_key_t* key = handleKey();
  if (key == nullptr) return nullptr;
  if (auto* handle = static_cast<CURL*>(pthread_getspecific(*key))) return handle;
  CURL* handle = api.easyInit();
  if (handle != nullptr && pthread_setspecific(*key, handle) != 0) {
    api.easyCleanup(handle);
    return nullptr;
  }
  return handle;
}

using exchange::Clock;
using exchange::Transfer;

// Called by curl often while data moves and about once a second while it does
// not: stops the transfer once its cancel flag is raised and its grace is
// over, or once nothing has moved for its stall limit.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  t->stall.Counted(received, sent, now);
  if (t->cancel.StopAt(now)) return 1;
  return t->stall.StopAt(now) ? 1 : 0;
}

// Collects the reply head (curl bounds its size); a new status line (after
// an interim 1xx reply) starts the head again.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->stall.Heard(Clock::now());
  try {
    Response& response = t->response;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      response.headers.clear();
      size_t blank = line.find(' ');
      response.proto = std::string(line.substr(0, blank));
      std::string_view status = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
      while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
      response.status = std::string(status);
      response.statusCode = std::atoi(response.status.c_str());
      return n;
    }
    if (line.empty()) return n;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
    return 0;
  } catch (const std::exception& e) {
    t->callbackError = Error(std::string("reading the reply head: ") + e.what());
    return 0;
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (n == 0) return 0;
  try {
    if (t->acceptHead != nullptr) {
      const auto* check = t->acceptHead;
      t->acceptHead = nullptr;  // once, at the body's first byte
      if (!(*check)(t->response)) {
        t->sinkStopped = true;
        return 0;
      }
    }
    if ((*t->sink)(std::string_view(data, n))) return n;
    t->sinkStopped = true;
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
  } catch (const std::exception& e) {
    t->callbackError = Error(std::string("receiving the reply body: ") + e.what());
  }
  return 0;
}

size_t onRead(char* buf, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const BodySource& source = *t->source;
  size_t room = static_cast<size_t>(std::min<uint64_t>(size * count, source.size - t->sent));
  if (room == 0) return 0;
  if (source.data != nullptr) {
    std::memcpy(buf, source.data + t->sent, room);
    t->sent += room;
    return room;
  }
  try {
    Result<size_t> got = source.read(buf, room);
    if (!got.ok()) {
      t->callbackError = got.error();
    } else if (*got == 0 || *got > room) {
      t->callbackError =
          Error(*got == 0 ? "the request body ended " + std::to_string(source.size - t->sent) + " bytes short"
                          : std::string("the request body reader overran its buffer"));
    } else {
      t->sent += *got;
      return *got;
    }
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
  } catch (const std::exception& e) {
    t->callbackError = Error(std::string("reading the request body: ") + e.what());
  }
  return CURL_READFUNC_ABORT;
}

// curl rewinds a body to send it again (a request retried on a fresh connection).
int onSeek(void* user, curl_off_t offset, int origin) {
  return static_cast<Transfer*>(user)->MayRewind(offset, origin) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

// Called by curl each time it is about to send the request on a connection.
int onPreRequest(void* user, char*, char*, int, int) {
  return static_cast<Transfer*>(user)->MaySend() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Loopback addresses never go through a proxy.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      list = std::string(v) + "," + list;
      break;
    }
  }
  return list;
}

bool methodHasBody(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

bool hasBody(const Request& request) {
  return request.bodySource || !request.body.empty() || methodHasBody(request.method);
}

uint64_t bodySize(const Request& request) {
  return request.bodySource ? request.bodySource->size : request.body.size();
}

void appendDumpHeader(std::string& out, const Header& h, std::span<const std::string_view> mask) {
  out += h.name;
  out += ": ";
  bool masked = std::any_of(mask.begin(), mask.end(), [&](std::string_view m) { return EqualFoldAscii(m, h.name); });
  out += masked ? std::string("****") : h.value;
  out += "\r\n";
}

// Sets the handle up for one exchange: the request as prepared, the sends and
// connections it may use, its limits and its cancel flag. headers and errbuf
// must outlive the perform.
Err prepareHandle(const curl::Api& api, CURL* curl, const Request& request, const exchange::TimeLimit& limit,
                  Transfer& transfer, curl::HeaderLines& headers, char* errbuf) {
  auto fail = [&](const std::string& why) { return exchange::Failed(request, why); };
  api.easyReset(curl);
  for (const std::string& line : exchange::CurlHeaderLines(request.headers)) {
    if (!headers.Append(line)) return fail("out of memory");
  }
  api.easySetopt(curl, CURLOPT_URL, request.url.c_str());
  // Only HTTP(S): a URL handed out by a server never reads a local file.
  if (api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    return fail("this libcurl cannot be limited to HTTP and HTTPS");
  }
  api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  api.easySetopt(curl, CURLOPT_PATH_AS_IS, 1L);
  api.easySetopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easySetopt(curl, CURLOPT_NOPROXY, noProxyList().c_str());
  api.easySetopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  api.easySetopt(curl, CURLOPT_HTTPHEADER, headers.Get());
  api.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  api.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
  api.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (auto idle = exchange::MaxIdleSeconds(request.method)) api.easySetopt(curl, CURLOPT_MAXAGE_CONN, *idle);
  if (transfer.onceOnly) {
    if (api.easySetopt(curl, CURLOPT_PREREQFUNCTION, onPreRequest) == CURLE_OK) {
      api.easySetopt(curl, CURLOPT_PREREQDATA, &transfer);
    } else {
      // A libcurl without the hook: a new connection, which curl never resends on.
      api.easySetopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    }
  }
  if (request.method == "HEAD") {
    api.easySetopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !hasBody(request)) {
    api.easySetopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    api.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (transfer.source != nullptr) {
      // Copied into curl's upload buffer as it goes out.
      api.easySetopt(curl, CURLOPT_UPLOAD, 1L);
      api.easySetopt(curl, CURLOPT_READFUNCTION, onRead);
      api.easySetopt(curl, CURLOPT_READDATA, &transfer);
      api.easySetopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
      api.easySetopt(curl, CURLOPT_SEEKDATA, &transfer);
      api.easySetopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.source->size));
      if (transfer.source->size > 64 * 1024) api.easySetopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    } else if (hasBody(request)) {
      api.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      api.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
  if (request.receiveBufferSize > 0) {
    api.easySetopt(curl, CURLOPT_BUFFERSIZE,
                   static_cast<long>(std::min<size_t>(request.receiveBufferSize, CURL_MAX_READ_SIZE)));
  }
  if (limit.timeout) api.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.timeout->count()));
  // Connecting is watched by curl's connect time-out; the rest by the progress
  // callback, which times the silence, not the speed.
  if (auto stall = exchange::StallSeconds(request)) api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, *stall);
  if (transfer.cancel.Watching() || transfer.stall.Watching()) {
    api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    api.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  return std::nullopt;
}

// A libcurl whose resolver thread cannot be started (no memory for its
// stack) closes descriptor 0 on its way out, once or twice. Standard input is
// then held again by /dev/null, so that no file opened later takes its place
// and is closed by the next such failure.
void holdStandardInput() {
  if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int fd = ::open("/dev/null", O_RDONLY);
  if (fd > STDIN_FILENO) ::close(fd);  // another thread took descriptor 0 meanwhile
}

// Performs the exchange the handle was set up for. The handle then keeps its
// connections but no pointer into the call's buffers.
exchange::Ending perform(const curl::Api& api, CURL* curl, const char* errbuf) {
  exchange::Ending ending;
  const auto start = Clock::now();
  ending.code = api.easyPerform(curl);
  ending.at = Clock::now();
  ending.elapsed = ending.at - start;
  api.easyReset(curl);
  ending.curlError = errbuf[0] != '\0' ? std::string(errbuf) : std::string(api.easyStrerror(ending.code));
  return ending;
}

}  // namespace

const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (EqualFoldAscii(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool up = true;
  for (char& c : out) {
    c = up ? ToUpperAscii(c) : ToLowerAscii(c);
    up = c == '-';
  }
  return out;
}

Result<std::string> ReadAll(const BodySource& source) {
  if (source.data != nullptr) return std::string(source.data, static_cast<size_t>(source.size));
  std::string out(static_cast<size_t>(source.size), '\0');
  for (size_t done = 0; done < out.size();) {
    if (!source.read) return Error("the request body has no source");
    Result<size_t> got = source.read(out.data() + done, out.size() - done);
    if (!got.ok()) return got.error();
    if (*got == 0 || *got > out.size() - done) {
      return Error("the request body ended " + std::to_string(out.size() - done) + " bytes short");
    }
    done += *got;
  }
  return out;
}

std::string_view Response::Reason() const {
  std::string_view s = status;
  size_t blank = s.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : s.substr(blank + 1);
}

Err CheckHeader(std::string_view name, std::string_view value) {
  auto bad = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (name.empty() || bad(name)) return Error("invalid header field name \"" + std::string(name) + "\"");
  if (bad(value)) return Error("invalid header field value for \"" + std::string(name) + "\"");
  return std::nullopt;
}

Result<Response> Client::Do(const Request& request) const {
  std::string body;
  bool tooLarge = false;
  auto response = Stream(request, [&](std::string_view chunk) {
    if (chunk.size() > MaxCollectedBodyBytes - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  if (tooLarge) {
    return Error(request.method + " " + request.url + ": the reply body is larger than " +
                 std::to_string(MaxCollectedBodyBytes) + " bytes");
  }
  if (response.ok()) response->body = std::move(body);
  return response;
}

Result<Response> Client::Stream(const Request& request, const BodySink& sink) const {
  for (const auto& h : request.headers) {
    if (auto e = CheckHeader(h.name, h.value)) return *e;
  }
  if (request.bodySource && request.bodySource->data == nullptr && !request.bodySource->read) {
    return exchange::Failed(request, "the request body has no source");
  }
  if (exchange::CancelledBeforeSend(request)) return exchange::CancelledError(request);
  const exchange::TimeLimit limit = exchange::TimeLimitAt(request, Clock::now());
  if (limit.expired) return exchange::OutOfTimeError(request);
  std::string loadError;
  const curl::Api* api = curl::Load(&loadError);
  if (api == nullptr) return Error(loadError);
  CURL* curl = threadHandle(*api);
  if (curl == nullptr) return exchange::Failed(request, "cannot create an HTTP handle");

  Transfer transfer(request, sink, Clock::now());
  curl::HeaderLines headers(api);
  char errbuf[CURL_ERROR_SIZE] = {0};
  if (auto e = prepareHandle(*api, curl, request, limit, transfer, headers, errbuf)) {
    api->easyReset(curl);
    return *e;
  }
  const exchange::Ending ending = perform(*api, curl, errbuf);
  if (ending.code == CURLE_COULDNT_RESOLVE_HOST) holdStandardInput();
  // Memory that a callback could not have is the caller's to handle, as anywhere else: curl is done with the handle.
  if (transfer.outOfMemory) throw std::bad_alloc();
  return exchange::Outcome(request, limit, transfer, ending);
}

std::shared_ptr<const Client> DefaultClient() {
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
  if (size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
  std::string out = request.method + " " + target + " HTTP/1.1\r\n";
  if (!host.empty() && FindHeader(request.headers, "Host") == nullptr) out += "Host: " + host + "\r\n";
  for (const auto& h : request.headers) appendDumpHeader(out, h, maskHeaders);
  if (hasBody(request) && FindHeader(request.headers, "Content-Length") == nullptr) {
    out += "Content-Length: " + std::to_string(bodySize(request)) + "\r\n";
  }
  out += "\r\n";
  if (!request.bodySource) {
    out += request.body;
  } else if (request.bodySource->data != nullptr) {
    out.append(request.bodySource->data, static_cast<size_t>(request.bodySource->size));
  }
  return out;
}

std::string DumpResponse(const Response& response, std::span<const std::string_view> maskHeaders) {
  std::string out =
      (response.proto.empty() ? std::string("HTTP/1.1") : response.proto) + " " + response.status + "\r\n";
  for (const auto& h : response.headers) appendDumpHeader(out, h, maskHeaders);
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace support::http
