// The fault-injecting proxy of the test fixtures does what each fault says,
// seen through the program's own HTTP client.
#include "support/fault_proxy.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/common/unique_fd.h"
#include "support/fake_rest.h"
#include "support/http/http.h"
#include "support/process.h"
#include "support/s3_server.h"

namespace testsupport {
namespace {

using support::http::DefaultClient;
using support::http::Request;

// An upstream that serves one connection at a time and keeps it open between
// requests. It notes every request it reads ("METHOD target") and, by its
// target, answers 200 ("/answer-then-close": and then closes the connection),
// or closes the connection without a reply ("/close-after-reading").
class ScriptedUpstream {
 public:
  ScriptedUpstream() : listen_(ListenLoopback(&port_)), thread_([this] { serve(); }) {}
  ~ScriptedUpstream() {
    stopping_ = true;
    ::shutdown(listen_.get(), SHUT_RDWR);
    std::lock_guard lk(mu_);
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
  }
  int port() const { return port_; }
  std::vector<std::string> Received() const {
    std::lock_guard lk(mu_);
    return received_;
  }
  int Closed() const { return closed_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{listen_.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int fd = ::accept(listen_.get(), nullptr, nullptr);
      if (fd < 0) continue;
      {
        std::lock_guard lk(mu_);
        conn_ = fd;
      }
      serveConnection(fd);
      std::lock_guard lk(mu_);
      ::close(fd);
      conn_ = -1;
      ++closed_;
    }
  }
  // Until the peer closes or the script closes.
  void serveConnection(int fd) {
    std::string in;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string head = in.substr(0, end + 4);
      size_t length = 0;
      if (size_t at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
      while (in.size() < end + 4 + length) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, end + 4 + length);
      const std::string line = head.substr(0, head.find(" HTTP/"));
      {
        std::lock_guard lk(mu_);
        received_.push_back(line);
      }
      if (line.ends_with(" /close-after-reading")) return;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
      if (line.ends_with(" /answer-then-close")) return;
    }
  }

  int port_ = 0;
  support::UniqueFd listen_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  int conn_ = -1;
  std::vector<std::string> received_;
  std::atomic<int> closed_{0};
  std::jthread thread_;
};

// The relay never sends a request upstream twice: when its kept upstream
// connection dies after the request went out, the client's connection is
// reset; a kept connection that the upstream closed between requests is
// replaced before the next request is written.
TEST(FaultProxyUpstream, ARequestGoesUpstreamOnceAtMost) {
  ScriptedUpstream upstream;
  FaultProxy proxy(upstream.port());
  auto send = [&](const std::string& method, const std::string& path) {
    Request r;
    r.method = method;
    r.url = proxy.endpoint() + path;
    r.body = method == "POST" ? "{}" : "";
    return DefaultClient()->Do(r);
  };
  auto first = send("GET", "/a");
  ASSERT_TRUE(first) << first.error().Text();
  auto lost = send("POST", "/close-after-reading");
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().Text().find("the connection was lost before the reply came"), std::string::npos)
      << lost.error().Text();
  EXPECT_EQ(proxy.Forwarded("POST"), 1);
  EXPECT_EQ(upstream.Received(), (std::vector<std::string>{"GET /a", "POST /close-after-reading"}));

  auto closing = send("GET", "/answer-then-close");
  ASSERT_TRUE(closing) << closing.error().Text();
  ASSERT_TRUE(WaitFor([&] { return upstream.Closed() >= 2; }));
  auto next = send("GET", "/b");
  ASSERT_TRUE(next) << next.error().Text();
  EXPECT_EQ(next->body, "ok");
  EXPECT_EQ(upstream.Received(),
            (std::vector<std::string>{"GET /a", "POST /close-after-reading", "GET /answer-then-close", "GET /b"}));
}

class FaultProxyTest : public ::testing::Test {
 protected:
  FaultProxyTest() : proxy_(fake_.Port()) {
    fake_.Route(
        "GET", "/object", [](const FakeRequest&, const PathParams&) { return FakeReply::Json(std::string(1000, 'x')); },
        false);
    fake_.Route(
        "POST", "/items",
        [this](const FakeRequest& r, const PathParams&) {
          ++posts_;
          return FakeReply::Json("{\"got\":" + std::to_string(r.body.size()) + "}", 201);
        },
        false);
  }
  Request request(const std::string& method, const std::string& path, std::string body = "") const {
    Request r;
    r.method = method;
    r.url = proxy_.endpoint() + path;
    r.body = std::move(body);
    return r;
  }
  Request get() const { return request("GET", "/object"); }

  FakeRest fake_;
  FaultProxy proxy_;
  std::atomic<int> posts_{0};
};

TEST_F(FaultProxyTest, RelaysRepliesOverOneKeptConnection) {
  for (int i = 0; i < 3; ++i) {
    auto r = DefaultClient()->Do(get());
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->statusCode, 200);
    EXPECT_EQ(r->body.size(), 1000u);
  }
  auto posted = DefaultClient()->Do(request("POST", "/items", std::string(3 << 20, 'b')));
  ASSERT_TRUE(posted) << posted.error().Text();
  EXPECT_EQ(posted->body, "{\"got\":3145728}");
  EXPECT_EQ(proxy_.Connections(), 1);
  EXPECT_EQ(proxy_.Forwarded("GET"), 3);
  EXPECT_EQ(proxy_.Forwarded("POST", "/items"), 1);
}

TEST_F(FaultProxyTest, ShapesTheReplyAsEachFaultSays) {
  struct Case {
    Fault fault;
    bool transportError;
    size_t bodySize;
  };
  const Case cases[] = {
      {Fault::CutBody, true, 0},        // the close comes before Content-Length is met
      {Fault::ShortLength, false, 10},  // well formed, short
      {Fault::NoLengthCut, false, 10},  // no length: the close ends the body
      {Fault::ResetBeforeForward, true, 0},
      {Fault::KeepAlive, false, 1010},  // ten blanks before the body
  };
  for (const Case& c : cases) {
    proxy_.ClearRules();
    // A reset on a kept connection is resent by the client on a new one: reset both.
    proxy_.AddRule({"GET", "/object", 0, c.fault == Fault::ResetBeforeForward ? 2 : 1, c.fault, 10, {}});
    auto r = DefaultClient()->Do(get());
    SCOPED_TRACE(static_cast<int>(c.fault));
    EXPECT_EQ(!r, c.transportError);
    if (r) {
      EXPECT_EQ(r->body.size(), c.bodySize);
      EXPECT_EQ(r->body.find_first_not_of(' '), c.fault == Fault::KeepAlive ? 10u : 0u);
    }
    // The rule is used up: the next request passes whole.
    auto again = DefaultClient()->Do(get());
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(again->body.size(), 1000u);
  }
}

TEST_F(FaultProxyTest, RefuseAnswersInTheServicesStead) {
  proxy_.AddRule({"POST", "/items", 1, 0, Fault::Refuse, 0, {}});
  auto r = DefaultClient()->Do(request("POST", "/items", "{}"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->statusCode, 500);
  EXPECT_EQ(r->body, refusedBody);
  EXPECT_EQ(posts_.load(), 0);
  EXPECT_EQ(proxy_.Forwarded("POST"), 0);
  // The connection is kept; the next request goes upstream.
  auto again = DefaultClient()->Do(request("POST", "/items", "{}"));
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->statusCode, 201);
  EXPECT_EQ(posts_.load(), 1);
  EXPECT_EQ(proxy_.Connections(), 1);
}

TEST_F(FaultProxyTest, ResetAfterForwardActsUpstreamButLosesTheReply) {
  proxy_.AddRule({"POST", "/items", 1, 0, Fault::ResetAfterForward, 0, {}});
  // On a fresh connection the client has no reason to send it again.
  auto r = DefaultClient()->Do(request("POST", "/items", "{}"));
  EXPECT_FALSE(r);
  EXPECT_EQ(posts_.load(), 1);
  EXPECT_EQ(proxy_.Forwarded("POST"), 1);
}

}  // namespace
}  // namespace testsupport
