#include "support/s3/client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "support/common/ascii.h"
#include "support/s3/md5.h"
#include "support/s3/retry.h"
#include "support/s3/sniff.h"
#include "support/s3/xml.h"

namespace support::s3 {

namespace {

constexpr const char* unsignedPayload = "UNSIGNED-PAYLOAD";

// The root elements of the documents that confirm a multipart upload's start
// and its completion (some S3 servers name the latter's "...Response").
constexpr std::string_view initiateResults[] = {"InitiateMultipartUploadResult"};
constexpr std::string_view completeResults[] = {"CompleteMultipartUploadResult", "CompleteMultipartUploadResponse"};

// Part thread starts left before they fail (RefusePartThreadStartsForTest); -1: no limit.
std::atomic<int> partThreadStarts{-1};

std::string base64(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

std::array<unsigned char, 16> md5Of(const char* data, size_t n) {
  Md5 m;
  m.Update(data, n);
  return m.Final();
}

// Parses an endpoint URL: scheme (https when none) and host[:port].
std::optional<Endpoint> parseEndpointUrl(std::string_view url) {
  Endpoint ep{"https", "", true};
  auto sep = url.find("://");
  if (sep != std::string_view::npos) {
    ep.scheme = support::ToLowerAscii(url.substr(0, sep));
    url.remove_prefix(sep + 3);
  }
  if (ep.scheme != "http" && ep.scheme != "https") return std::nullopt;
  ep.host = std::string(url.substr(0, url.find_first_of("/?#")));
  if (ep.host.empty()) return std::nullopt;
  return ep;
}

const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The <Error> of a reply body, if it is one.
std::optional<ServiceError> parseError(const std::string& body) {
  if (body.empty() || !XmlRootIs(body, "Error")) return std::nullopt;
  ServiceError e;
  if (auto code = XmlChildText(body, "Error", "Code")) e.code = std::move(*code);
  if (auto message = XmlChildText(body, "Error", "Message")) e.message = std::move(*message);
  return e;
}

support::Error serviceError(const char* op, const std::string& key, long status, ServiceError e) {
  e.status = status;
  std::string text = std::string(op) + " " + key + ": ";
  if (!e.code.empty()) {
    text += e.code;
    if (!e.message.empty()) text += ": " + e.message;
  } else {
    text += "unexpected reply";
  }
  text += " (HTTP " + std::to_string(status) + ")";
  return support::Error(text, std::make_shared<const ServiceError>(std::move(e)));
}

std::string hexOf(const std::array<unsigned char, 16>& d) { return Hex(d.data(), d.size()); }

// The reply to one try, or the store's failure and whether the store means it
// as "try again" (with the pause it asks for).
struct storeAnswer {
  support::Result<Bucket::Reply> reply;
  bool transient = false;
  std::optional<std::chrono::milliseconds> retryAfter{};
};

storeAnswer failedAnswer(support::Error e, bool transient, const support::http::Response& resp) {
  storeAnswer a{std::move(e), transient};
  if (transient) a.retryAfter = RetryAfter(resp.headers, std::chrono::system_clock::now());
  return a;
}

storeAnswer judgeAnswer(const Bucket::Call& call, support::http::Response resp) {
  const long status = resp.statusCode;
  if (status < 200 || status > 299) {
    ServiceError e = parseError(resp.body).value_or(ServiceError{});
    const bool transient = RetriableStatus(status) || RetriableCode(e.code);
    return failedAnswer(serviceError(call.op, call.key, status, std::move(e)), transient, resp);
  }
  if (!call.result.empty()) {
    // S3 may fail a request after its 200 head went out: only the result confirms it.
    if (auto e = parseError(resp.body)) {
      const bool transient = RetriableCode(e->code);
      return failedAnswer(serviceError(call.op, call.key, status, std::move(*e)), transient, resp);
    }
    std::string missing;
    const auto root = std::find_if(call.result.begin(), call.result.end(),
                                   [&](std::string_view name) { return XmlDocumentIs(resp.body, name); });
    if (root == call.result.end()) {
      missing = "the reply carries no " + std::string(call.result.front());
    } else if (call.resultField != nullptr && !XmlChildText(resp.body, *root, call.resultField)) {
      missing = "the reply's " + std::string(*root) + " carries no " + call.resultField;
    }
    if (!missing.empty()) {
      auto detail = std::make_shared<ServiceError>();
      detail->status = status;
      return failedAnswer(support::Error(std::string(call.op) + " " + call.key + ": " + missing + " (HTTP " +
                                             std::to_string(status) + ")",
                                         std::move(detail)),
                          true, resp);
    }
  }
  const std::string* etag = resp.Header("ETag");
  Bucket::Reply reply{resp.statusCode, std::move(resp.body), etag != nullptr ? *etag : std::string(), std::nullopt};
  if (const std::string* length = resp.Header("Content-Length")) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec == std::errc() && end == length->data() + length->size()) reply.contentLength = n;
  }
  return {std::move(reply)};
}

// The error of a call whose cancel flag went up after a transient answer: it
// is not tried again.
support::Error notTriedAgain(const support::Error& last) {
  return support::Error(last.Text() + "; not tried again: the transfer was cancelled",
                        std::make_shared<const support::http::Cancelled>());
}

}  // namespace

void RefusePartThreadStartsForTest(int allowed) { partThreadStarts.store(allowed < 0 ? -1 : allowed); }

std::string StandardEndpoint(const std::string& region) { return "s3." + region + ".amazonaws.com"; }

support::Result<std::shared_ptr<const Session>> NewSession(const SessionOptions& opts) {
  if (opts.credentials.accessKeyId.empty() || opts.credentials.secretAccessKey.empty()) {
    return support::Error("object store session: access key and secret key are required");
  }
  std::shared_ptr<Session> s(new Session());
  s->creds_ = opts.credentials;
  s->region_ = opts.region.empty() ? "us-east-1" : opts.region;
  s->stallSeconds_ = opts.stallSeconds > 0 ? opts.stallSeconds : support::http::DefaultStallLimit.count();
  s->cancel_ = opts.cancel;
  s->client_ = opts.client ? opts.client : support::http::DefaultClient();
  const char* env = envValue("AWS_ENDPOINT_URL_S3");
  if (!env) env = envValue("AWS_ENDPOINT_URL");
  if (env) {
    auto ep = parseEndpointUrl(env);
    if (!ep) return support::Error(std::string("object store session: invalid endpoint URL \"") + env + "\"");
    s->endpoint_ = *ep;
  } else if (opts.endpoint.empty() || opts.endpoint == StandardEndpoint(s->region_)) {
    s->endpoint_ = Endpoint{"https", StandardEndpoint(s->region_), false};
  } else {
    s->endpoint_ = Endpoint{"https", opts.endpoint, true};
  }
  return std::shared_ptr<const Session>(std::move(s));
}

support::Result<std::shared_ptr<const Bucket>> Bucket::Open(std::shared_ptr<const Session> session,
                                                            const std::string& name) {
  if (!session) return support::Error("open bucket: no session");
  if (name.empty() || name.find('/') != std::string::npos) {
    return support::Error("open bucket: invalid bucket name \"" + name + "\"");
  }
  std::shared_ptr<Bucket> b(new Bucket());
  b->session_ = std::move(session);
  b->name_ = name;
  return std::shared_ptr<const Bucket>(std::move(b));
}

support::http::Request Bucket::signedRequest(const Call& call) const {
  const Endpoint& ep = session_->endpoint();
  // A bucket name with dots cannot be a TLS host label: use the path then.
  bool pathStyle = ep.pathStyle || name_.find('.') != std::string::npos;
  std::string host = pathStyle ? ep.host : name_ + "." + ep.host;
  std::string path = "/";
  if (pathStyle) path.append(UriEncode(name_, true)).append("/");
  path += UriEncode(call.key, false);

  // Bodies are bound to the signature by their signed Content-MD5.
  std::string payloadHash = unsignedPayload;
  SignInput in;
  in.method = call.method;
  in.canonicalUri = path;
  in.query = call.query;
  in.headers = call.headers;
  in.headers.emplace_back("host", host);
  in.amzDate = AmzDateNow();
  in.headers.emplace_back("x-amz-date", in.amzDate);
  in.headers.emplace_back("x-amz-content-sha256", payloadHash);
  if (!session_->credentials().sessionToken.empty()) {
    in.headers.emplace_back("x-amz-security-token", session_->credentials().sessionToken);
  }
  in.payloadHash = payloadHash;
  in.region = session_->region();

  support::http::Request req;
  req.method = call.method;
  req.url = ep.scheme + "://" + host + path;
  std::string query = CanonicalQuery(call.query);
  if (!query.empty()) req.url += "?" + query;
  for (auto& [name, value] : in.headers) {
    if (name != "host") req.headers.push_back({name, value});
  }
  req.headers.push_back({"Authorization", Authorization(in, session_->credentials())});
  if (call.body != nullptr) req.bodySource = support::http::BodySource::Memory(call.body, call.bodySize);
  return req;
}

support::Result<Bucket::Reply> Bucket::Send(const Call& call) const {
  using Clock = std::chrono::steady_clock;
  // The limits of all the tries: a deadline, and the cancel flag (none for a clean-up).
  std::optional<Clock::time_point> deadline;
  if (call.limit) deadline = Clock::now() + *call.limit;
  if (call.cleanup) deadline = Clock::now() + CleanupLimit;
  const std::atomic<bool>* cancel = nullptr;
  if (!call.cleanup) {
    cancel =
        call.cancel != nullptr ? call.cancel : (session_->cancel() != nullptr ? session_->cancel()->Flag() : nullptr);
  }
  for (int tried = 1;; ++tried) {
    // Signed afresh for each try: the signature holds its time.
    support::http::Request req = signedRequest(call);
    if (deadline) {
      req.deadline = call.cleanup ? std::min(*deadline, Clock::now() + CleanupTryLimit) : *deadline;
    }
    if (!call.limit) req.stallLimit = std::chrono::seconds(session_->stallSeconds());
    if (cancel != nullptr) {
      req.cancel = cancel;
      req.cancelGrace = call.cancelGrace;
    }
    auto resp = session_->client().Do(req);
    if (!resp) return support::Error::Wrap(std::string(call.op) + " " + call.key, resp.error());
    storeAnswer answer = judgeAnswer(call, std::move(*resp));
    if (answer.reply || !answer.transient || tried == RetryTries) return std::move(answer.reply);
    if (cancel != nullptr && cancel->load(std::memory_order_acquire)) return notTriedAgain(answer.reply.error());
    if (!PauseForRetry(RetryPause(tried, answer.retryAfter), cancel, deadline)) {
      if (cancel != nullptr && cancel->load(std::memory_order_acquire)) return notTriedAgain(answer.reply.error());
      return std::move(answer.reply);  // no time left for another try
    }
  }
}

support::Result<std::string> Bucket::ReadAll(const std::string& key) const {
  auto r = Send(Call{"GetObject", "GET", key, {}, {}, nullptr, 0});
  if (!r) return r.error();
  return std::move(r->body);
}

// ---- writer ----

struct Writer::Impl {
  using Buffer = std::unique_ptr<char[]>;
  struct Part {
    int number;
    Buffer buf;
    size_t size;
    std::array<unsigned char, 16> md5;
  };

  std::shared_ptr<const Bucket> bucket;
  std::string key;
  WriterOptions opts;
  size_t partSize = 0;
  int inFlightMax = 0;

  Buffer cur;
  size_t curLen = 0;
  uint64_t written = 0;
  Md5 whole;  // of everything written
  Md5 part;   // of the current part
  bool closed = false;
  bool completed = false;            // the multipart upload is complete: no more bytes
  std::optional<uint64_t> storedAt;  // written when a single PUT last stored the content

  bool hookRan = false;
  UploadRequest sse;
  std::string contentType;

  // Multipart state, shared with the part threads under mu.
  std::string uploadId;
  int nextPart = 1;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Part> queue;
  int busy = 0;  // parts queued or being sent
  bool stop = false;
  support::Err failure;
  std::vector<std::string> etags;
  std::vector<std::array<unsigned char, 16>> partMd5s;  // of the parts stored, by number
  std::vector<Buffer> spare;
  std::vector<std::thread> threads;

  ~Impl() {
    abort();
    stopThreads();
  }

  support::Err currentFailure() {
    std::lock_guard<std::mutex> lk(mu);
    return failure;
  }

  void fail(const support::Error& e) {
    std::lock_guard<std::mutex> lk(mu);
    if (!failure) failure = e;
    cv.notify_all();
  }

  Buffer takeBuffer() {
    {
      std::lock_guard<std::mutex> lk(mu);
      if (!spare.empty()) {
        Buffer b = std::move(spare.back());
        spare.pop_back();
        return b;
      }
    }
    return Buffer(new char[partSize]);
  }

  // Runs the hook once; the content type is sniffed from the content as it
  // stands when it is sent.
  void runHook() {
    if (!hookRan) {
      hookRan = true;
      if (opts.beforeSend) opts.beforeSend(sse);
    }
    contentType = opts.contentType.empty() ? DetectContentType(cur.get(), curLen) : opts.contentType;
  }

  void addSseHeaders(NameValues& hs) const {
    if (sse.serverSideEncryption.empty()) return;
    hs.emplace_back("x-amz-server-side-encryption", sse.serverSideEncryption);
    if (sse.serverSideEncryption == "aws:kms" && !sse.sseKmsKeyId.empty()) {
      hs.emplace_back("x-amz-server-side-encryption-aws-kms-key-id", sse.sseKmsKeyId);
    }
  }

  support::Err startMultipart() {
    runHook();
    NameValues hs{{"Content-Type", contentType}};
    addSseHeaders(hs);
    Bucket::Call create{"CreateMultipartUpload", "POST", key, {{"uploads", ""}}, hs, nullptr, 0, CancelGrace};
    create.result = initiateResults;
    create.resultField = "UploadId";
    auto r = bucket->Send(create);
    if (!r) return r.error();
    auto id = XmlChildText(r->body, "InitiateMultipartUploadResult", "UploadId");
    if (!id) return support::Error("CreateMultipartUpload " + key + ": the reply carries no UploadId");
    uploadId = std::move(*id);
    // The part threads hand their buffers back without growing the list, which they could not fail.
    spare.reserve(static_cast<size_t>(inFlightMax) + 2);
    for (int i = 0; i < inFlightMax; ++i) {
      try {
        startPartThread();
      } catch (const std::system_error& e) {
        // The threads that started stop with the writer, which aborts the upload.
        return support::Error("object " + key + ": cannot start a thread for its parts: " + e.code().message());
      }
    }
    return std::nullopt;
  }

  void startPartThread() {
    for (int left = partThreadStarts.load(); left >= 0;) {
      if (left == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      if (partThreadStarts.compare_exchange_weak(left, left - 1)) break;
    }
    threads.emplace_back([this] { partLoop(); });
  }

  void partLoop() {
    for (;;) {
      Part p;
      {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return stop || !queue.empty(); });
        if (queue.empty()) return;
        p = std::move(queue.front());
        queue.pop_front();
        if (failure) {
          --busy;
          spare.push_back(std::move(p.buf));
          cv.notify_all();
          continue;
        }
      }
      support::Err err;
      std::string etag;
      // Memory that cannot be had fails the part (and the upload), not the process.
      try {
        NameValues hs{{"Content-MD5", base64(p.md5.data(), p.md5.size())}};
        auto r = bucket->Send(Bucket::Call{"UploadPart",
                                           "PUT",
                                           key,
                                           {{"partNumber", std::to_string(p.number)}, {"uploadId", uploadId}},
                                           hs,
                                           p.buf.get(),
                                           p.size});
        if (!r) {
          err = r.error();
        } else if (r->etag.empty()) {
          err = support::Error("UploadPart " + key + ": reply carries no ETag for part " + std::to_string(p.number));
        } else {
          etag = std::move(r->etag);
        }
      } catch (const std::bad_alloc&) {
        err = support::Error("out of memory");
      }
      std::lock_guard<std::mutex> lk(mu);
      if (!err) {
        try {
          if (etags.size() < static_cast<size_t>(p.number)) {
            etags.resize(static_cast<size_t>(p.number));
            partMd5s.resize(static_cast<size_t>(p.number));
          }
          etags[static_cast<size_t>(p.number) - 1] = std::move(etag);
          partMd5s[static_cast<size_t>(p.number) - 1] = p.md5;
        } catch (const std::bad_alloc&) {
          err = support::Error("out of memory");
        }
      }
      if (err && !failure) failure = err;
      --busy;
      spare.push_back(std::move(p.buf));
      cv.notify_all();
    }
  }

  // Hands the current buffer to the part threads, waiting while the most
  // parts are in flight; cur gets the next buffer (next, when given).
  support::Err sendCurrent(Buffer next, bool last = false) {
    if (uploadId.empty()) {
      if (auto e = startMultipart()) return e;
    }
    if (nextPart > MaxParts) {
      return support::Error("object " + key + " needs more than " + std::to_string(MaxParts) + " parts of " +
                            std::to_string(partSize) + " bytes");
    }
    {
      std::unique_lock<std::mutex> lk(mu);
      cv.wait(lk, [&] { return busy < inFlightMax || failure; });
      if (failure) return failure;
      queue.push_back(Part{nextPart++, std::move(cur), curLen, part.Final()});
      ++busy;
      cv.notify_all();
    }
    part.Reset();
    cur = next ? std::move(next) : (last ? nullptr : takeBuffer());
    curLen = 0;
    return std::nullopt;
  }

  // Waits for the parts queued, each of which a part thread sends (or drops
  // once the writer failed): parts are queued only once the threads started.
  support::Err waitParts() {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return busy == 0; });
    return failure;
  }

  void stopThreads() {
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
      cv.notify_all();
    }
    for (auto& t : threads) t.join();
    threads.clear();
  }

  // Stops the parts and aborts the open multipart upload, if any; throws
  // nothing (it runs in the destructor and after failures).
  void abort() noexcept {
    if (uploadId.empty()) return;
    try {
      fail(support::Error("upload aborted"));
    } catch (const std::bad_alloc&) {
      // The parts in flight end by their own limits.
    }
    waitParts();
    stopThreads();
    try {
      Bucket::Call call{"AbortMultipartUpload", "DELETE", key, {{"uploadId", uploadId}}, {}, nullptr, 0};
      call.cleanup = true;
      (void)bucket->Send(call);
    } catch (const std::exception&) {
      // Not even the abort could be sent: the upload stays open.
    }
    uploadId.clear();
  }

  void add(const char* data, size_t n) {
    Md5::UpdateBoth(whole, part, data, n);
    curLen += n;
    written += n;
  }

  support::Err refuseMore() {
    if (closed) return support::Error("write to a closed object writer");
    if (completed) return support::Error("write to object " + key + " after its upload was completed");
    return currentFailure();
  }

  // A failed write or copy fails the writer for good: closing it then
  // commits nothing rather than a part of the content.
  support::Err write(const char* data, size_t n) {
    if (auto e = refuseMore()) return e;
    while (n > 0) {
      if (curLen == partSize) {
        if (auto e = sendCurrent(nullptr)) {
          fail(*e);
          return e;
        }
      }
      size_t k = std::min(n, partSize - curLen);
      std::memcpy(cur.get() + curLen, data, k);
      add(cur.get() + curLen, k);
      data += k;
      n -= k;
    }
    return std::nullopt;
  }

  support::Result<uint64_t> readFrom(int fd, const std::string& name) {
    if (auto e = refuseMore()) return *e;
    auto r = copyFrom(fd, name);
    if (!r) fail(r.error());
    return r;
  }

  support::Result<uint64_t> copyFrom(int fd, const std::string& name) {
    uint64_t total = 0;
    auto readSome = [&](char* into, size_t room) -> ssize_t {
      for (;;) {
        ssize_t r = ::read(fd, into, room);
        if (r >= 0 || errno != EINTR) return r;
      }
    };
    for (;;) {
      if (curLen < partSize) {
        ssize_t r = readSome(cur.get() + curLen, partSize - curLen);
        if (r < 0) return support::Error("read " + name + ": " + std::strerror(errno));
        if (r == 0) return total;
        add(cur.get() + curLen, static_cast<size_t>(r));
        total += static_cast<uint64_t>(r);
        continue;
      }
      // A full part goes out only once more data follows it.
      Buffer next = takeBuffer();
      ssize_t r = readSome(next.get(), partSize);
      if (r < 0) {
        std::lock_guard<std::mutex> lk(mu);
        spare.push_back(std::move(next));
        return support::Error("read " + name + ": " + std::strerror(errno));
      }
      if (r == 0) {
        std::lock_guard<std::mutex> lk(mu);
        spare.push_back(std::move(next));
        return total;
      }
      if (auto e = sendCurrent(std::move(next))) return *e;
      add(cur.get(), static_cast<size_t>(r));
      total += static_cast<uint64_t>(r);
    }
  }

  support::Err flush(const std::atomic<bool>* cancel) {
    if (closed) return support::Error("object writer already closed");
    return store(cancel);
  }

  support::Err close() {
    if (closed) return support::Error("object writer already closed");
    closed = true;
    support::Err err = store();
    dropBuffers();
    return err;
  }

  // Stores the content written so far: one PUT while it fits in one part,
  // else the completion of the multipart upload. Any failure fails the
  // writer, but for a PUT that cancel stopped: nothing changed then.
  support::Err store(const std::atomic<bool>* cancel = nullptr) {
    if (auto e = currentFailure()) {
      abort();
      return e;
    }
    if (completed || (uploadId.empty() && storedAt == written)) return std::nullopt;
    Md5 copy = whole;
    std::array<unsigned char, 16> digest = copy.Final();
    if (opts.contentMd5 && *opts.contentMd5 != digest) {
      return failWith(support::Error("object " + key + ": MD5 of the content written (" + hexOf(digest) +
                                     ") does not match the expected MD5 (" + hexOf(*opts.contentMd5) + ")"));
    }
    if (uploadId.empty()) {
      if (auto e = putSingle(digest, cancel)) {
        if (cancel != nullptr && cancel->load() && e->As<support::http::Cancelled>() != nullptr) return e;
        return failWith(*e);
      }
      storedAt = written;
      return std::nullopt;
    }
    if (auto e = sendCurrent(nullptr, true)) return failWith(*e);
    if (auto e = waitParts()) return failWith(*e);
    stopThreads();
    // Every part is stored: the completion runs to its own limit, whatever
    // cancel says (only the session's token stops it).
    if (auto e = complete()) {
      // The upload is aborted: the writer does not stay as it was.
      if (e->As<support::http::Cancelled>() != nullptr) return failWith(support::Error(e->Text()));
      return failWith(*e);
    }
    completed = true;
    dropBuffers();
    return std::nullopt;
  }

  // Fails the writer for good with e, aborting an open multipart upload.
  support::Err failWith(const support::Error& e) {
    fail(e);
    abort();
    return e;
  }

  // Runs one of the writer's steps: what it throws (memory that cannot be
  // had, a lock or thread the system refuses) fails the writer for good, as
  // an error, so that no later step works on a half-made state or waits on
  // parts that no thread sends.
  template <class R, class Step>
  R guarded(Step step) {
    std::optional<support::Error> thrown;
    try {
      return step();
    } catch (const std::bad_alloc&) {
      thrown.emplace("out of memory");
    } catch (const std::system_error& e) {
      thrown.emplace("object " + key + ": " + e.code().message());
    }
    // Already failed: the first failure stays the writer's error.
    if (support::Err first = currentFailure()) {
      abort();
      return *first;
    }
    fail(*thrown);
    abort();
    return *thrown;
  }

  void dropBuffers() {
    cur.reset();
    curLen = 0;
    std::lock_guard<std::mutex> lk(mu);
    spare.clear();
  }

  support::Err putSingle(const std::array<unsigned char, 16>& digest, const std::atomic<bool>* cancel) {
    runHook();
    NameValues hs{{"Content-Type", contentType}, {"Content-MD5", base64(digest.data(), digest.size())}};
    addSseHeaders(hs);
    Bucket::Call put{"PutObject", "PUT", key, {}, hs, cur.get(), curLen};
    put.cancel = cancel;
    auto r = bucket->Send(put);
    if (!r) return r.error();
    return std::nullopt;
  }

  support::Err complete() {
    std::string xml = "<CompleteMultipartUpload>";
    for (size_t i = 0; i < etags.size(); ++i) {
      xml += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + etags[i] + "</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    auto md = md5Of(xml.data(), xml.size());
    NameValues hs{{"Content-Type", "application/xml"}, {"Content-MD5", base64(md.data(), md.size())}};
    Bucket::Call call{
        "CompleteMultipartUpload", "POST", key, {{"uploadId", uploadId}}, hs, xml.data(), xml.size(), CancelGrace};
    call.result = completeResults;
    const auto started = std::chrono::steady_clock::now();
    if (opts.completionLimit) call.limit = opts.completionLimit(written);
    auto r = bucket->Send(call);
    if (!r) {
      // A completion tried again after one that the store carried out finds
      // no upload: the object then stands, made of exactly these parts.
      const ServiceError* e = r.error().As<ServiceError>();
      if (e == nullptr || e->code != "NoSuchUpload" || !madeOfTheParts(started)) return r.error();
    }
    uploadId.clear();
    return std::nullopt;
  }

  // Whether the object at key is the one that completing the upload made: its
  // size is what was written and its ETag the multipart one of these parts
  // (the MD5 of their MD5s, "-" and their count). Asked within what is left
  // of the completion's limit.
  bool madeOfTheParts(std::chrono::steady_clock::time_point completionStarted) {
    Md5 ofParts;
    for (const auto& d : partMd5s) ofParts.Update(reinterpret_cast<const char*>(d.data()), d.size());
    const std::string want = "\"" + hexOf(ofParts.Final()) + "-" + std::to_string(partMd5s.size()) + "\"";
    Bucket::Call head{"HeadObject", "HEAD", key, {}, {}, nullptr, 0, CancelGrace};
    if (opts.completionLimit) {
      const auto left = opts.completionLimit(written) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - completionStarted);
      if (left <= std::chrono::milliseconds(0)) return false;
      head.limit = left;
    }
    auto r = bucket->Send(head);
    return r && r->contentLength == written && r->etag == want;
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Writer::~Writer() = default;
support::Err Writer::Write(const char* data, size_t n) {
  return impl_->guarded<support::Err>([&] { return impl_->write(data, n); });
}
support::Result<uint64_t> Writer::ReadFrom(int fd, const std::string& name) {
  return impl_->guarded<support::Result<uint64_t>>([&] { return impl_->readFrom(fd, name); });
}
void Writer::ExpectMd5(const std::array<unsigned char, 16>& md5) { impl_->opts.contentMd5 = md5; }
support::Err Writer::Flush(const std::atomic<bool>* cancel) {
  return impl_->guarded<support::Err>([&] { return impl_->flush(cancel); });
}
support::Err Writer::Close() {
  return impl_->guarded<support::Err>([&] { return impl_->close(); });
}
uint64_t Writer::Written() const { return impl_->written; }

support::Result<std::unique_ptr<Writer>> Bucket::NewWriter(const std::string& key, WriterOptions opts) const {
  if (key.empty()) return support::Error("object writer: empty object key");
  if (opts.partSize < 0) return support::Error("object writer: negative part size");
  auto impl = std::make_unique<Writer::Impl>();
  impl->bucket = shared_from_this();
  impl->key = key;
  impl->partSize = static_cast<size_t>(opts.partSize == 0 ? DefaultPartSize : opts.partSize);
  impl->inFlightMax = opts.partsInFlight > 0 ? opts.partsInFlight : DefaultPartsInFlight;
  impl->opts = std::move(opts);
  impl->cur = impl->takeBuffer();
  return std::unique_ptr<Writer>(new Writer(std::move(impl)));
}

}  // namespace support::s3
