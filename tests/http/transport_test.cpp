#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/fake_rest.h"
#include "support/http/http.h"

namespace support::http {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;
using testsupport::PathParams;

class TransportTest : public ::testing::Test {
 protected:
  FakeRest fake;
  std::string url(const std::string& path) { return "http://" + fake.HostPort() + path; }
  Result<Response> send(Request r) { return DefaultClient()->Do(r); }
};

TEST_F(TransportTest, RequestGoesOutExactlyAsPrepared) {
  fake.Route(
      "POST", "/echo", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  struct Case {
    std::string method;
    HeaderList headers;
    std::string body;
    std::vector<std::string> expectedNames;  // every header received, in order
    std::string contentLength;               // "" when none is expected
  };
  const Case cases[] = {
      // A body-less POST: no Content-Type, Accept or Expect of curl's own.
      {"POST", {{"X-Api-Key", "k"}}, "", {"Host", "X-Api-Key", "Content-Length"}, "0"},
      {"POST",
       {{"Content-Type", "application/json"}, {"Accept", "application/problem+json"}, {"If-Match", ""}},
       std::string(70000, 'x'),
       {"Host", "Content-Type", "Accept", "If-Match", "Content-Length"},
       "70000"},
      {"GET",
       {{"User-Agent", "VESK-CLI/2.37.0"}, {"X-Api-Key", "a"}, {"X-Api-Key", "b"}},
       "",
       {"Host", "User-Agent", "X-Api-Key", "X-Api-Key"},
       ""},
      {"DELETE", {}, "", {"Host"}, ""},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    auto r = send({c.method, url("/echo"), c.headers, c.body, std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    auto log = fake.Requests();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::string> names;
    for (const auto& [k, v] : log[0].headers) names.push_back(k);
    EXPECT_EQ(names, c.expectedNames) << c.method;
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(log[0].Header("Content-Length").value_or(""), c.contentLength);
    for (const auto& h : c.headers) {
      auto values = log[0].HeaderValues(h.name);
      EXPECT_NE(std::find(values.begin(), values.end(), h.value), values.end()) << h.name;
    }
  }
}

TEST_F(TransportTest, StatusLineIsKeptAsReceived) {
  struct Case {
    int status;
    std::string reason, expectedStatus;
  };
  const Case cases[] = {
      {404, "", "404 Not Found"},
      {429, "", "429 Too Many Requests"},
      {404, "Nicht gefunden", "404 Nicht gefunden"},
      {200, "All Good Here", "200 All Good Here"},
  };
  for (const auto& c : cases) {
    FakeReply reply = FakeReply::Json(R"({"a":1})", c.status);
    reply.reason = c.reason;
    reply.headers = {{"X-Trace", "t1"}};
    fake.Script("GET", "/status", {reply});
    auto r = send({"GET", url("/status"), {}, "", std::nullopt});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->statusCode, c.status);
    EXPECT_EQ(r->status, c.expectedStatus);
    EXPECT_EQ(r->proto, "HTTP/1.1");
    EXPECT_EQ(r->body, R"({"a":1})");
    ASSERT_NE(r->Header("x-trace"), nullptr);
    EXPECT_EQ(*r->Header("x-trace"), "t1");
    EXPECT_EQ(*r->Header("content-type"), "application/vnd.quorvane.v3+json");
  }
}

TEST_F(TransportTest, TransportErrorsAndTimeout) {
  // A port with nothing listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  ::close(fd);
  auto refused = send({"GET", dead, {}, "", std::nullopt});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text().rfind("GET " + dead + ": ", 0), 0u) << refused.error().Text();

  FakeReply slow = FakeReply::Json("{}");
  slow.delay = std::chrono::milliseconds(1500);
  fake.Script("POST", "/slow", {slow});
  auto timedOut = send({"POST", url("/slow"), {}, "x", std::chrono::milliseconds(200)});
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().Text().rfind("POST " + url("/slow") + ": ", 0), 0u) << timedOut.error().Text();
}

TEST_F(TransportTest, HeaderWithLineBreakIsRefusedBeforeSending) {
  const std::pair<std::string, std::string> cases[] = {{"X-Bad", "a\r\nInjected: 1"},
                                                       {"X-Bad\n", "a"},
                                                       {std::string("X-Nul\0", 6), "a"},
                                                       {"X-Bad", std::string("a\0b", 3)}};
  for (const auto& [name, value] : cases) {
    auto r = send({"GET", url("/x"), {{name, value}}, "", std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Text().find("invalid header field"), std::string::npos) << r.error().Text();
  }
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(TransportTest, ConnectionIsKeptAlivePerThread) {
  fake.Route(
      "GET", "/ka", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send({"GET", url("/ka"), {}, "", std::nullopt}).ok());
  EXPECT_EQ(fake.ConnectionsAccepted(), 1);
  std::thread other([&] { EXPECT_TRUE(send({"GET", url("/ka"), {}, "", std::nullopt}).ok()); });
  other.join();
  EXPECT_EQ(fake.ConnectionsAccepted(), 2);
  EXPECT_EQ(fake.Requests().size(), 4u);
}

TEST_F(TransportTest, StreamedBodyGoesToTheSink) {
  std::string big(3 * 1024 * 1024 + 7, 'x');
  big[12345] = 'y';
  fake.Route(
      "GET", "/big", [&](const FakeRequest&, const PathParams&) { return FakeReply::Json(big); }, false);
  std::string received;
  int chunks = 0;
  auto r = DefaultClient()->Stream({"GET", url("/big"), {}, "", std::nullopt}, [&](std::string_view c) {
    received.append(c);
    ++chunks;
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->statusCode, 200);
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(received, big);
  EXPECT_GT(chunks, 1);

  size_t seen = 0;
  auto stopped = DefaultClient()->Stream({"GET", url("/big"), {}, "", std::nullopt}, [&](std::string_view c) {
    seen += c.size();
    return false;
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_NE(stopped.error().Text().find("stopped by its receiver"), std::string::npos);
  EXPECT_LT(seen, big.size());
  // The handle serves the next request normally.
  auto again = send({"GET", url("/big"), {}, "", std::nullopt});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->body, big);
}

TEST(Dump, WireFormWithMaskedHeaders) {
  Request req{"POST",
              "http://127.0.0.1:9/vesk/rest/api/tokens?tenant=t",
              {{"Accept", "a/b"}, {"X-Api-Key", "secret"}, {"authorization", "Bearer jwt"}},
              "",
              std::nullopt};
  constexpr std::string_view masked[] = {"X-Api-Key", "Authorization"};
  EXPECT_EQ(DumpRequest(req, masked),
            "POST /vesk/rest/api/tokens?tenant=t HTTP/1.1\r\nHost: 127.0.0.1:9\r\nAccept: a/b\r\nX-Api-Key: ****\r\n"
            "authorization: ****\r\nContent-Length: 0\r\n\r\n");
  Response resp;
  resp.proto = "HTTP/1.1";
  resp.status = "201 Created";
  resp.headers = {{"Content-Type", "application/json"}};
  resp.body = "{}";
  EXPECT_EQ(DumpResponse(resp, {}), "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n\r\n{}");
}

}  // namespace
}  // namespace support::http
