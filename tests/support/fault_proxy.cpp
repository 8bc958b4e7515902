/*
 * Runs an HTTP proxy on the loopback interface that passes requests to an upstream server and
 * spoils chosen exchanges on purpose. One thread accepts connections and gives each its own thread
 * in serve(), which reads a whole request, lets pick() choose a fault by the rules, forwards the
 * request unless the fault forbids it, records it and writes the reply, whole or damaged. Rules,
 * records, open sockets and threads are shared under mu_, which is not held while messages are
 * read or written. An open socket is listed in fds_ so that the destructor can wake the thread
 * blocked on it.
 */
#include "support/fault_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "support/s3_server.h"

namespace testsupport {
namespace {

// Messages larger than this are refused: the fixture holds whole replies.
constexpr size_t maxHead = 64 * 1024;
constexpr size_t maxBody = size_t{512} << 20;

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can have, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// How many bytes of s went out before the end or an error.
size_t writeUpTo(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    // send() may take only part of the text, so the loop goes on from done. MSG_NOSIGNAL turns a
    // closed peer into an error return; without it SIGPIPE could end the whole test process.
    ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}
bool writeAll(int fd, const std::string& s) { return writeUpTo(fd, s) == s.size(); }

// Whether a kept connection has been closed (or has spoken out of turn) by its peer.
bool closedByPeer(int fd) {
  // The zero timeout makes this a look and not a wait. Hang-ups and errors are reported without
  // being asked for, and a failed poll also counts as closed.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) != 0;
}

// A buffered reader over one socket.
class Reader {
 public:
  // Does not own the socket. Bytes read beyond one message stay in the buffer for the next, so one
  // Reader has to serve a connection for its whole life.
  explicit Reader(int fd) : fd_(fd) {}
  // More bytes into the buffer; false at the end or on an error.
  bool fill() {
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data_.append(buf, static_cast<size_t>(n));
      return true;
    }
  }
  // The text up to and including delim, or nothing at the end (or past limit).
  std::optional<std::string> until(const std::string& delim, size_t limit) {
    for (;;) {
      size_t at = data_.find(delim);
      if (at != std::string::npos) {
        std::string out = data_.substr(0, at + delim.size());
        data_.erase(0, at + delim.size());
        return out;
      }
      // The limit is checked only while delim is missing, so a text can exceed it by up to one
      // read of 64 KiB.
      if (data_.size() > limit || !fill()) return std::nullopt;
    }
  }
  std::optional<std::string> exactly(size_t n) {
    while (data_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = data_.substr(0, n);
    data_.erase(0, n);
    return out;
  }
  std::string rest() {
    while (data_.size() <= maxBody && fill()) {
    }
    std::string out = std::move(data_);
    // A moved-from string has no specified content, so it is emptied explicitly.
    data_.clear();
    return out;
  }
  bool empty() const { return data_.empty(); }

 private:
  int fd_;
  std::string data_;
};

// The body is held without chunk framing and head() writes the headers as they stand, so code that
// changes the body's length has to adjust Content-Length itself.
struct Message {
  std::string first;  // request or status line, without CRLF
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // decoded
  bool untilClose = false;

  // The name must be given in lower case, as only the stored names are lowered. The pointer leads
  // into headers and must not be used after drop() or an append.
  const std::string* header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (lower(k) == name) return &v;
    }
    return nullptr;
  }
  void drop(const std::string& name) {
    std::erase_if(headers, [&](const auto& h) { return lower(h.first) == name; });
  }
  std::string head() const {
    std::string out = first + "\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    return out + "\r\n";
  }
};

std::optional<Message> readHead(Reader& in) {
  auto text = in.until("\r\n\r\n", maxHead);
  if (!text) return std::nullopt;
  Message m;
  std::istringstream lines(*text);
  std::string line;
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  m.first = line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    auto colon = line.find(':');
    // Lines without a colon are skipped. The rest keep their order, spelling and repeats, so the
    // message is passed on much as it came.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    m.headers.emplace_back(line.substr(0, colon), value);
  }
  return m;
}

// The body after the head: by Content-Length, chunked, or (replies only) up to the close.
bool readBody(Reader& in, Message& m, bool reply, bool noBody) {
  // A reply to HEAD may state the length of a body that is not sent; waiting for it would block
  // until the upstream closes.
  if (noBody) return true;
  const std::string* te = m.header("transfer-encoding");
  if (te != nullptr && lower(*te).find("chunked") != std::string::npos) {
    for (;;) {
      auto sizeLine = in.until("\r\n", maxHead);
      if (!sizeLine) return false;
      // strtoull stops at the first character that is no hex digit, so a chunk extension is
      // ignored: "1a;x" reads as 26.
      size_t n = std::strtoull(sizeLine->c_str(), nullptr, 16);
      // Checking n alone first keeps the sum in the second test from wrapping around.
      if (n > maxBody || m.body.size() + n > maxBody) return false;
      if (n == 0) {
        // Trailers up to the empty line.
        for (;;) {
          auto t = in.until("\r\n", maxHead);
          if (!t) return false;
          if (*t == "\r\n") break;
        }
        break;
      }
      // The two extra bytes are the line end behind the chunk. They are taken off the buffer but
      // not added to the body.
      auto chunk = in.exactly(n + 2);
      if (!chunk) return false;
      m.body.append(*chunk, 0, n);
    }
    // The body is now plain, so the headers must say so; with the old ones the receiver would look
    // for chunk sizes in it.
    m.drop("transfer-encoding");
    m.drop("content-length");
    m.headers.emplace_back("Content-Length", std::to_string(m.body.size()));
    return true;
  }
  if (const std::string* cl = m.header("content-length")) {
    size_t n = std::strtoull(cl->c_str(), nullptr, 10);
    if (n > maxBody) return false;
    auto body = in.exactly(n);
    if (!body) return false;
    m.body = std::move(*body);
    return true;
  }
  // A request with neither header has no body. For a reply the same means that the body runs until
  // the upstream closes.
  if (!reply) return true;
  m.body = in.rest();
  m.untilClose = true;
  // The client gets a counted reply in its place and can keep its connection, while untilClose
  // tells serve() that the upstream one is spent.
  m.drop("connection");
  m.headers.emplace_back("Content-Length", std::to_string(m.body.size()));
  return true;
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether a reply as written gives its length (else it ends at the close).
bool givesLength(const std::string& reply) {
  // Only the head is searched, so the same words in a body do not count. The leading line end ties
  // the match to the start of a header line.
  return lower(reply.substr(0, reply.find("\r\n\r\n"))).find("\r\ncontent-length:") != std::string::npos;
}

}  // namespace

// The length is added here from the body, so headers should not bring their own. A reply made this
// way passes givesLength(), which lets the proxy keep the connection after it.
std::string CannedReply(const std::string& statusLine, const std::string& body,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + statusLine + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

FaultProxy::FaultProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
  // The socket has to exist before the thread starts, as acceptLoop() uses listenFd_ at once.
  listenFd_ = ListenLoopback(&port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
  // Set before the shutdown, so that the accept call it wakes finds the flag and the loop returns.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Once the acceptor has ended, no new sockets or threads can appear, and the steps below see
  // complete lists.
  acceptor_.join();
  ::close(listenFd_);
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Shut down but not closed: this wakes threads blocked in recv() while their descriptor
    // numbers stay taken and cannot be reused under them.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without mu_, because the threads need it themselves in release() to finish.
  for (auto& t : threads_) t.join();
  for (int fd : fds_) ::close(fd);
}

void FaultProxy::release(int fd, bool reset) {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = std::find(fds_.begin(), fds_.end(), fd);
  // A socket no longer listed was already released, so a second call does nothing. Unlisting and
  // closing happen under one lock, so the destructor cannot shut down a number that has been
  // closed and given to another socket.
  if (it == fds_.end()) return;
  fds_.erase(it);
  if (reset) {
    // Closed with a zero linger time: the peer gets a reset, not an orderly end.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else {
    ::shutdown(fd, SHUT_RDWR);
  }
  ::close(fd);
}

void FaultProxy::pause(std::chrono::milliseconds delay) const {
  // A long one ends with the proxy, so that a test that left it waiting is not held up.
  for (auto waited = std::chrono::milliseconds(0); waited < delay && !stopping_;
       waited += std::chrono::milliseconds(20)) {
    // Sleeps in steps of at most 20 ms and looks at stopping_ between them: a delay of 50 ms is
    // slept as 20, 20 and 10.
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(20), delay - waited));
  }
}

void FaultProxy::AddRule(FaultRule rule) { AddRule(std::move(rule), nullptr); }

void FaultProxy::AddRule(FaultRule rule, std::function<void()> onMatch) {
  std::lock_guard<std::mutex> lk(mu_);
  rules_.push_back(Rule{std::move(rule), 0, std::move(onMatch)});
}

void FaultProxy::ClearRules() {
  std::lock_guard<std::mutex> lk(mu_);
  rules_.clear();
}

std::vector<ProxiedRequest> FaultProxy::Requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

// Counts only requests that were written upstream in full, so those the proxy answered or cut off
// itself are left out. The method must match exactly.
int FaultProxy::Forwarded(const std::string& method, const std::string& pathPrefix) const {
  std::lock_guard<std::mutex> lk(mu_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const ProxiedRequest& r) {
    return r.forwarded && r.method == method && r.target.rfind(pathPrefix, 0) == 0;
  }));
}

Fault FaultProxy::pick(const ProxiedRequest& req, FaultRule& chosen) {
  std::function<void()> onMatch;
  {
    std::lock_guard<std::mutex> lk(mu_);
    const Rule* hit = nullptr;
    for (Rule& r : rules_) {
      if (!r.spec.method.empty() && r.spec.method != req.method) continue;
      if (req.target.rfind(r.spec.pathPrefix, 0) != 0) continue;
      // Counts matching requests even when the rule then declines. With nth 3 the first two pass
      // on to later rules and the third is hit; with nth 0 and times 2 the first two are hit; with
      // both 0 each one is. Rules behind the hit do not count the request.
      ++r.matched;
      if (r.spec.nth != 0 && r.matched != r.spec.nth) continue;
      if (r.spec.nth == 0 && r.spec.times != 0 && r.matched > r.spec.times) continue;
      hit = &r;
      break;
    }
    if (hit == nullptr) return Fault::None;
    // Copied under the lock, since hit points into rules_, which AddRule() or ClearRules() may
    // change as soon as the lock is gone.
    chosen = hit->spec;
    onMatch = hit->onMatch;
  }
  // Outside the lock: the callback may ask the proxy what it recorded.
  if (onMatch) onMatch();
  return chosen.fault;
}

void FaultProxy::acceptLoop() {
  for (;;) {
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // An interrupted call, or a client that left before it was accepted, does not end the loop.
      // Other errors do, as does the shutdown in the destructor.
      if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
      continue;
    }
    ++connections_;
    std::lock_guard<std::mutex> lk(mu_);
    // Listed before its thread starts, so that the release() at the end of serve() finds it.
    fds_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

void FaultProxy::serve(int client) {
  Reader fromClient(client);
  int up = -1;
  // Renewed with each upstream connection, so bytes left over from an old one are not taken for a
  // reply on the new one.
  std::optional<Reader> fromUp;
  auto dropUpstream = [&] {
    if (up >= 0) release(up, false);
    up = -1;
    fromUp.reset();
  };
  auto connectUp = [&] {
    up = connectLoopback(upstreamPort_);
    if (up < 0) return false;
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Listed so that the destructor can also wake a thread that waits for the upstream.
      fds_.push_back(up);
    }
    fromUp.emplace(up);
    return true;
  };
  while (!stopping_) {
    auto req = readHead(fromClient);
    if (!req) break;
    // The proxy answers the client's wait for a go-ahead itself.
    if (const std::string* expect = req->header("expect"); expect && lower(*expect) == "100-continue") {
      // The client has its go-ahead from the proxy and sends the body now, so the upstream must
      // not be asked for another.
      req->drop("expect");
      if (!writeAll(client, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    if (!readBody(fromClient, *req, false, false)) break;

    ProxiedRequest seen;
    std::istringstream first(req->first);
    first >> seen.method >> seen.target;
    // Names are stored in lower case; of a repeated header only the last value is kept in the
    // record.
    for (const auto& [k, v] : req->headers) seen.headers[lower(k)] = v;
    seen.body = req->body;
    FaultRule rule;
    const Fault fault = pick(seen, rule);
    seen.applied = fault;
    if (fault == Fault::ResetBeforeForward) {
      {
        std::lock_guard<std::mutex> lk(mu_);
        // Recorded before the connection is cut, so a test that sees the reset already finds the
        // request in Requests().
        requests_.push_back(std::move(seen));
      }
      release(client, true);
      return;
    }
    if (fault == Fault::Refuse) {
      {
        std::lock_guard<std::mutex> lk(mu_);
        requests_.push_back(std::move(seen));
      }
      const std::string body = refusedBody;
      const std::string head =
          "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/xml\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n";
      if (!writeAll(client, head + body)) break;
      continue;
    }
    if (fault == Fault::Answer) {
      {
        std::lock_guard<std::mutex> lk(mu_);
        requests_.push_back(std::move(seen));
      }
      // A reply without a length ends only at the close, so the connection cannot be kept after
      // it.
      if (!writeAll(client, rule.reply) || !givesLength(rule.reply)) break;
      continue;
    }

    // Upstream, on the kept connection while it stands. A request goes
    // upstream once at most: on a new connection only when none of it was
    // written; once any of it was, a reply that does not come is lost to the
    // client too (its connection is reset).
    const std::string out = req->head() + req->body;
    size_t written = 0;
    for (int attempt = 0; attempt < 2 && written == 0; ++attempt) {
      // A kept connection may have been closed while idle. Noticing this before writing avoids
      // losing a request on it.
      if (up >= 0 && closedByPeer(up)) dropUpstream();
      if (up < 0 && !connectUp()) break;
      written = writeUpTo(up, out);
      // After a partial write the upstream holds a torn request, so nothing more may follow on
      // that connection.
      if (written < out.size()) dropUpstream();
    }
    seen.forwarded = written == out.size();
    std::optional<Message> reply;
    if (seen.forwarded) {
      reply = readHead(*fromUp);
      // One interim 100 reply is skipped, and the final reply is read after it.
      if (reply && reply->first.find(" 100 ") != std::string::npos) reply = readHead(*fromUp);
      const bool noBody = seen.method == "HEAD" || (reply && (reply->first.find(" 204 ") != std::string::npos ||
                                                              reply->first.find(" 304 ") != std::string::npos));
      // A reply that breaks off counts as none, so the client gets a reset and not a partial reply
      // the test did not ask for.
      if (reply && !readBody(*fromUp, *reply, true, noBody)) reply.reset();
      if (!reply) {
        dropUpstream();
      } else {
        // The client's connection outlives an upstream that closes after each reply.
        const std::string* connection = reply->header("connection");
        if (connection != nullptr && lower(*connection).find("close") != std::string::npos) {
          reply->drop("connection");
          dropUpstream();
        }
        if (reply->untilClose) dropUpstream();
      }
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Recorded before the reply is written, so a client that has its answer can rely on finding
      // the request here.
      requests_.push_back(seen);
    }
    if (!reply) {
      dropUpstream();
      release(client, true);
      return;
    }

    bool keep = true;
    switch (fault) {
      case Fault::None:
      // These three were dealt with before forwarding and do not get this far; only None is served
      // here.
      case Fault::ResetBeforeForward:
      case Fault::Refuse:
      case Fault::Answer:
        keep = writeAll(client, reply->head() + reply->body);
        break;
      case Fault::AnswerAfterForward:
        // The upstream has carried out the request, but the client is told something else, such as
        // an error for a write that took effect.
        keep = writeAll(client, rule.reply) && givesLength(rule.reply);
        break;
      case Fault::Stall:
        pause(rule.delay);
        keep = !stopping_ && writeAll(client, reply->head() + reply->body);
        break;
      case Fault::KeepAlive: {
        // As an object store keeps a long reply alive: the head at once, then
        // blanks, then the body.
        reply->drop("content-length");
        // The blanks are part of the announced length: 3 blanks before a body of 10 bytes give 13.
        // Each blank waits for its own delay, so the whole wait is bytes times delay.
        reply->headers.emplace_back("Content-Length", std::to_string(rule.bytes + reply->body.size()));
        keep = writeAll(client, reply->head());
        for (size_t i = 0; keep && i < rule.bytes; ++i) {
          pause(rule.delay);
          keep = !stopping_ && writeAll(client, " ");
        }
        keep = keep && writeAll(client, reply->body);
        break;
      }
      case Fault::HoldBody: {
        // Capped at the body's size, as substr() throws when it starts past the end. With bytes at
        // 0 only the head goes out before the wait.
        const size_t n = std::min(rule.bytes, reply->body.size());
        keep = writeAll(client, reply->head() + reply->body.substr(0, n));
        pause(rule.delay);
        keep = keep && !stopping_ && writeAll(client, reply->body.substr(n));
        break;
      }
      case Fault::ResetAfterForward:
        // The request has taken effect upstream, yet the client sees only a reset and cannot tell
        // whether it did.
        dropUpstream();
        release(client, true);
        return;
      case Fault::CutBody:
      case Fault::NoLengthCut: {
        // The first bytes of the body, then the close: short of the length, or with none.
        if (fault == Fault::NoLengthCut) reply->drop("content-length");
        reply->drop("connection");
        reply->headers.emplace_back("Connection", "close");
        const size_t n = std::min(rule.bytes, reply->body.size());
        writeAll(client, reply->head() + reply->body.substr(0, n));
        keep = false;
        break;
      }
      case Fault::ShortLength: {
        const size_t n = std::min(rule.bytes, reply->body.size());
        reply->drop("content-length");
        // The length agrees with the shortened body, so the reply is well formed and the
        // connection can be kept; only a client that knows the real size can see the loss.
        reply->headers.emplace_back("Content-Length", std::to_string(n));
        keep = writeAll(client, reply->head() + reply->body.substr(0, n));
        break;
      }
    }
    if (!keep) break;
  }
  // Leaving the loop ends both sides in an orderly way; the paths that reset the client have
  // returned before.
  dropUpstream();
  release(client, false);
}

}  // namespace testsupport
