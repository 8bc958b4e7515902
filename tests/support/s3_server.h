#pragma once
// A real S3 server on 127.0.0.1 for tests: moto_server with signature
// checking on. Set-up makes an IAM role with an allow-all policy, a bucket and
// temporary credentials of the role (STS); every later request's signature is
// verified. Under ctest one server serves the whole run: the fixture test
// s3_server_start (vesk-test-s3) starts and sets it up, and VESK_TEST_S3_SERVER
// names the file that holds its port and credentials; each test process then
// makes a bucket of its own there (its objects go to files, not to the
// server's memory, and go with the server). Otherwise (a test run by hand) a
// process starts a server of its own on first use and stops it by its pid at
// exit.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class S3Server {
 public:
  // The process's server, or nullptr with why (moto absent, set-up failed).
  static S3Server* Get(std::string* whyNot);
  // For vesk-test-s3: starts a server that outlives the caller, sets it up
  // and writes its state to stateFile. Empty, or why it failed.
  static std::string StartShared(const std::string& stateFile);
  // Stops the server that stateFile names, by its pid, and removes the file.
  static std::string StopShared(const std::string& stateFile);

  int port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& bucket() const { return bucket_; }
  const std::string& region() const { return region_; }
  const std::string& accessKey() const { return accessKey_; }
  const std::string& secretKey() const { return secretKey_; }
  const std::string& sessionToken() const { return sessionToken_; }
  // The service's reply to a request for temporary credentials of this
  // server for the objects below objectPrefix ("awsTempCredentials"), with
  // secret in place of the server's secret key when one is given.
  std::string TempCredentials(const std::string& objectPrefix, const std::string& secret = "") const;

  // The bytes of the object at key, read with our own S3 client, or "<missing>".
  std::string Object(const std::string& key) const;
  // The keys of the multipart uploads still open (neither completed nor
  // aborted) whose key begins with prefix, from ListMultipartUploads; one
  // "<error: ...>" entry when the store cannot be asked.
  std::vector<std::string> OpenUploads(const std::string& prefix) const;

  ~S3Server();

 private:
  S3Server() = default;
  // Launches and sets up a server: the process's own, or (detached) one that
  // serves a whole run.
  std::string start(bool detached = false);
  // Starts moto (in a session of its own when detached) and waits for its port.
  std::string launch(bool detached);
  // The role, its policy, the bucket and the role's credentials.
  std::string setUp();
  // A bucket of this process's own on the server that stateFile names.
  std::string attach(const std::string& stateFile);
  // Whether a wrong secret is refused.
  std::string checkSignatures() const;
  int pid_ = -1;  // of a server this process started and stops
  int port_ = 0;
  std::string bucket_ = "vesk-test-bucket";
  std::string region_ = "us-east-1";
  std::string accessKey_, secretKey_, sessionToken_;
};

// The head of one request that passed through a RecordingProxy.
struct RecordedRequest {
  std::string method;
  std::string target;                          // raw path and query
  std::map<std::string, std::string> headers;  // names in lower case
  uint64_t bodySize = 0;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// A byte-for-byte TCP relay on 127.0.0.1 that records the requests going
// upstream (method, target, headers, body size).
class RecordingProxy {
 public:
  explicit RecordingProxy(int upstreamPort);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> Requests() const;

 private:
  void acceptLoop();
  void relay(int client);
  int upstreamPort_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Sets an environment variable for a scope, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A free TCP port on 127.0.0.1 (bound and released).
int FreePort();

// A socket listening on 127.0.0.1 at a free port (-1 on failure).
int ListenLoopback(int* port);

// n reproducible pseudo-random bytes.
std::string RandomBytes(size_t n, unsigned seed);

// Sizes of test files.
inline constexpr size_t KiB = 1024, MiB = 1024 * KiB;

}  // namespace testsupport
