#pragma once
// An HTTP/1.1 relay on 127.0.0.1 that injects the faults users meet at the
// edges of a network: a connection reset after the request went upstream (a
// lost reply), a body cut short by the connection closing, a reply whose
// Content-Length is smaller than the object, a body without a length cut by
// the close, a stall before the reply, a reply kept alive by blanks that
// trickle before its body, a body held back after its first bytes; a
// refusal in the service's stead; and a chosen reply, in the upstream's stead
// or in place of its reply.
//
// It relays one request at a time per client connection, over its own
// connection upstream (kept alive like the client's; an upstream that closes
// after each reply, as moto does, leaves the client's connection open): it
// reads the request (head and Content-Length body), sends it upstream, reads
// the whole reply (Content-Length, chunked, or up to the close) and then hands
// it to the client, or applies the first rule that matches the request. A
// request goes upstream once at most: a kept upstream connection that closed
// is replaced before the request is written, and when the upstream connection
// dies after any of it was written, the client's connection is reset.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

enum class Fault {
  None,                // relay the reply as it came
  ResetAfterForward,   // the request reaches upstream; the client's connection is reset without a reply
  ResetBeforeForward,  // the client's connection is reset; nothing goes upstream
  CutBody,             // the head as it came, then `bytes` bytes of the body, then the connection closes
  ShortLength,         // a well-formed reply whose Content-Length and body are only the first `bytes` bytes
  NoLengthCut,         // no Content-Length ("Connection: close"), `bytes` bytes of body, then the close
  Stall,               // waits `delay` (or until the proxy is destroyed), then relays the reply
  KeepAlive,           // the head (its Content-Length grown by `bytes`), `bytes` blanks one each `delay`, the body
  Refuse,              // answers 500 with an object store's InternalError body itself; nothing goes upstream
  HoldBody,            // the head and `bytes` bytes of the body, then the rest after `delay` (none if the proxy goes)
  Answer,              // answers `reply` itself; nothing goes upstream
  AnswerAfterForward,  // the request goes upstream; the client gets `reply` in place of the upstream's
};

struct FaultRule {
  std::string method;      // empty: any method
  std::string pathPrefix;  // the request target must begin with it (empty: any)
  int nth = 0;             // 0: every matching request; n: only the n-th match (1-based)
  int times = 0;           // with nth = 0, at most this many matches (0: no limit)
  Fault fault = Fault::None;
  size_t bytes = 0;
  std::chrono::milliseconds delay{0};
  // For Answer and AnswerAfterForward: the whole reply as it is written (see
  // CannedReply). One whose head has no Content-Length ends at the close:
  // the connection is closed after it.
  std::string reply{};
};

// A reply as written by a server: "HTTP/1.1 " and statusLine ("200 OK"), the
// headers, the Content-Length of body, and body.
std::string CannedReply(const std::string& statusLine, const std::string& body,
                        const std::vector<std::pair<std::string, std::string>>& headers = {});

// The body of a Fault::Refuse reply.
inline constexpr const char* refusedBody =
    "<Error><Code>InternalError</Code><Message>We encountered an internal error. Please try again.</Message></Error>";

// The body of an object store's "slow down" (with 503 Slow Down).
inline constexpr const char* slowDownBody =
    "<Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>";

// One request as the proxy received it from the client.
struct ProxiedRequest {
  std::string method;
  std::string target;                          // raw path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool forwarded = false;  // it went upstream whole
  Fault applied = Fault::None;
};

class FaultProxy {
 public:
  explicit FaultProxy(int upstreamPort);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "127.0.0.1:PORT", as a server setting.
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  void AddRule(FaultRule rule);
  // With onMatch called on the proxy's thread each time the rule applies, as
  // the request arrives (before anything of it goes upstream).
  void AddRule(FaultRule rule, std::function<void()> onMatch);
  void ClearRules();
  std::vector<ProxiedRequest> Requests() const;
  // How many requests with this method (and target prefix) went upstream.
  int Forwarded(const std::string& method, const std::string& pathPrefix = "") const;
  // Client connections accepted so far.
  int Connections() const { return connections_.load(); }

 private:
  struct Rule {
    FaultRule spec;
    int matched = 0;
    std::function<void()> onMatch;
  };
  void acceptLoop();
  void serve(int client);
  Fault pick(const ProxiedRequest& req, FaultRule& chosen);
  // Waits delay, or until the proxy is being destroyed.
  void pause(std::chrono::milliseconds delay) const;
  // Closes a connection of the proxy's (with a reset when asked).
  void release(int fd, bool reset);

  int upstreamPort_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<Rule> rules_;
  std::vector<ProxiedRequest> requests_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testsupport
