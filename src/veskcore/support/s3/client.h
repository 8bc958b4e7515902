#pragma once
// Object-store client for the S3 protocol: a session from static credentials,
// buckets opened on it (safe to share between threads) and streaming object
// writers that upload in one PUT or, above one part, as a multipart upload
// with a few parts in flight.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/common/cancel.h"
#include "support/common/error.h"
#include "support/http/http.h"
#include "support/s3/sigv4.h"

namespace support::s3 {

constexpr int64_t DefaultPartSize = 5 * 1024 * 1024;
constexpr int MaxParts = 10000;
constexpr int DefaultPartsInFlight = 4;
// How long the requests that open or complete a multipart upload may go on
// once the session's cancel token is raised.
constexpr std::chrono::seconds CancelGrace{3};
// The limits of a clean-up request (the abort of a multipart upload): its own
// deadline for all its tries, and a shorter one for each, in place of the
// session's cancel flag, which it never carries, so that what was opened is
// closed again also when the token is raised just as the clean-up goes out,
// without waiting long for a store that does not answer.
constexpr std::chrono::seconds CleanupLimit{10};
constexpr std::chrono::seconds CleanupTryLimit{3};

struct SessionOptions {
  Credentials credentials;
  std::string region;    // empty: us-east-1
  std::string endpoint;  // host[:port]; empty or the region's standard host: the standard endpoint
  long stallSeconds = support::http::DefaultStallLimit.count();  // a transfer that moves no byte this long fails
  // When set and raised, no request is sent or tried again any more but the
  // abort of a multipart upload, and those in flight stop (Request::cancel):
  // parts and single PUTs at once, the multipart requests after CancelGrace.
  // So an interrupted writer opens no upload and still aborts the one it opened.
  const support::CancelToken* cancel = nullptr;
  // What sends the requests; nullptr: support::http::DefaultClient().
  std::shared_ptr<const support::http::Client> client{};
};

// How requests reach the store. AWS_ENDPOINT_URL_S3, else AWS_ENDPOINT_URL,
// overrides the endpoint (path-style addressing, scheme as given); another
// endpoint than the standard one is reached over HTTPS, path-style; otherwise
// virtual-hosted style on the region's standard host.
struct Endpoint {
  std::string scheme;  // "http" or "https"
  std::string host;    // host[:port]
  bool pathStyle = false;
};

class Session {
 public:
  const Credentials& credentials() const { return creds_; }
  const std::string& region() const { return region_; }
  const Endpoint& endpoint() const { return endpoint_; }
  long stallSeconds() const { return stallSeconds_; }
  const support::CancelToken* cancel() const { return cancel_; }
  const support::http::Client& client() const { return *client_; }

 private:
  friend support::Result<std::shared_ptr<const Session>> NewSession(const SessionOptions& opts);
  Session() = default;
  Credentials creds_;
  std::string region_;
  Endpoint endpoint_;
  long stallSeconds_ = support::http::DefaultStallLimit.count();
  const support::CancelToken* cancel_ = nullptr;
  std::shared_ptr<const support::http::Client> client_;
};

support::Result<std::shared_ptr<const Session>> NewSession(const SessionOptions& opts);

// "s3.<region>.amazonaws.com"
std::string StandardEndpoint(const std::string& region);

// The server-side encryption of one upload, as a writer's hook may set it.
struct UploadRequest {
  std::string serverSideEncryption;  // "AES256", "aws:kms" or empty for none
  std::string sseKmsKeyId;
};

struct WriterOptions {
  int64_t partSize = 0;  // 0: DefaultPartSize
  // Expected MD5 of the whole content; Close fails, committing nothing, on a mismatch.
  std::optional<std::array<unsigned char, 16>> contentMd5;
  // Called once before the upload is sent.
  std::function<void(UploadRequest&)> beforeSend;
  std::string contentType;  // empty: sniffed from the first 512 bytes
  int partsInFlight = 0;    // 0: DefaultPartsInFlight
  // When set, the completion of a multipart upload of size bytes ends within
  // completionLimit(size) in all, in place of the session's stall limit: a
  // store may send nothing while it joins the parts of a large object.
  std::function<std::chrono::milliseconds(uint64_t size)> completionLimit;
};

// A failure reply of the store.
struct ServiceError : support::ErrorDetail {
  long status = 0;
  std::string code;
  std::string message;
};

class Bucket;

// For tests: from the next start of a writer's part thread on, the starts
// after `allowed` more fail as a thread that cannot be had does
// (std::system_error); -1: none fails.
void RefusePartThreadStartsForTest(int allowed);

// Streams one object. Not for use by several threads at once. A writer that
// is destroyed without a successful Close commits nothing beyond what a
// Flush stored. Whatever fails inside it (a part thread that cannot start,
// memory that cannot be had) fails it for good: the call returns the error,
// every later one too, and an open multipart upload is aborted.
class Writer {
 public:
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  support::Err Write(const char* data, size_t n);
  // Copies everything from fd up to its end; name is used in error texts.
  support::Result<uint64_t> ReadFrom(int fd, const std::string& name);
  // Sets the expected MD5 of the whole content (before Close) when it was
  // not known as the writer was made.
  void ExpectMd5(const std::array<unsigned char, 16>& md5);
  // Stores everything written so far as the object. Content that fits in one
  // part goes whole in one PUT and the writer stays open: a later Flush or
  // Close sends the whole content again when more was written since, and
  // nothing otherwise. A multipart upload is completed, after which the
  // writer takes no more bytes. A failure fails the writer for good, but for
  // a whole PUT that cancel (when set, the flag of that PUT in place of the
  // session's) stopped: the writer then stays as it was, and the error
  // carries support::http::Cancelled. cancel does not reach the completion:
  // once every part is stored it runs to its own limit (completionLimit),
  // stopped only by the session's token.
  support::Err Flush(const std::atomic<bool>* cancel = nullptr);
  // Completes the upload (nothing to send when a Flush stored everything);
  // on any failure an open multipart upload is aborted.
  support::Err Close();
  uint64_t Written() const;

 private:
  friend class Bucket;
  struct Impl;
  explicit Writer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Bucket : public std::enable_shared_from_this<Bucket> {
 public:
  static support::Result<std::shared_ptr<const Bucket>> Open(std::shared_ptr<const Session> session,
                                                             const std::string& name);
  const std::string& name() const { return name_; }
  const Session& session() const { return *session_; }

  support::Result<std::unique_ptr<Writer>> NewWriter(const std::string& key, WriterOptions opts) const;
  support::Result<std::string> ReadAll(const std::string& key) const;

  // One signed request on the object key (used by the writer). The store's
  // transient answers (support/s3/retry.h) are tried again, after a pause,
  // within the call's limits: RetryTries in all, no more once its cancel flag
  // is raised, no pause that ends past its deadline; a clean-up within
  // CleanupLimit. What the transport reports (a lost connection, a stall) is
  // not tried again.
  struct Call {
    const char* op;  // operation name for error texts
    std::string method;
    std::string key;
    NameValues query;
    NameValues headers;
    const char* body = nullptr;
    size_t bodySize = 0;
    // How long it may go on once the session's cancel token is raised.
    std::chrono::milliseconds cancelGrace{0};
    // A clean-up (the abort): sent whatever the session's cancel token says,
    // each try within CleanupTryLimit, all within CleanupLimit.
    bool cleanup = false;
    // When set, the cancel flag of this call in place of the session's.
    const std::atomic<bool>* cancel = nullptr;
    // When set, the call ends within this in all, and no stall limit holds.
    std::optional<std::chrono::milliseconds> limit{};
    // When not empty, the store reports the success of this call in the body
    // of its 2xx reply: a whole document with one of these root elements (and
    // its child element resultField with some text, when set). A 2xx reply
    // without it (empty, blanks, cut short, another document) is the store's
    // failure and tried again as a 500 is; one whose body is an <Error> fails
    // with its code.
    std::span<const std::string_view> result{};
    const char* resultField = nullptr;
  };
  struct Reply {
    long status = 0;
    std::string body;
    std::string etag;
    std::optional<uint64_t> contentLength;  // its Content-Length (of the object, for a HEAD), when it gives one
  };
  support::Result<Reply> Send(const Call& call) const;

 private:
  Bucket() = default;
  // One try of call, signed, without its limits.
  support::http::Request signedRequest(const Call& call) const;
  std::shared_ptr<const Session> session_;
  std::string name_;
};

}  // namespace support::s3
