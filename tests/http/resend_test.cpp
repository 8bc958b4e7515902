// A request whose reply is lost after it went out. libcurl sends a request
// again by itself when a reused connection yields nothing; a POST or PATCH
// must never be sent twice, since the service may have acted on the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_rest.h"
#include "support/fault_proxy.h"
#include "support/http/http.h"

namespace support::http {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;
using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::PathParams;

const std::string lostReply =
    ": the connection was lost before the reply came; the request may have been carried out and is not sent again";

class ResendTest : public ::testing::Test {
 protected:
  ResendTest() : proxy_(fake_.Port()) {
    for (const char* method : {"GET", "POST", "PATCH", "PUT", "DELETE"}) {
      fake_.Route(
          method, "/items", [](const FakeRequest&, const PathParams&) { return FakeReply::Json("{}"); }, false);
    }
  }
  Request request(const std::string& method, std::string body = "") const {
    Request r;
    r.method = method;
    r.url = proxy_.endpoint() + "/items";
    r.body = std::move(body);
    return r;
  }
  // Leaves the thread a kept connection to the proxy, which the next request reuses.
  void warmUp() {
    auto r = DefaultClient()->Do(request("GET"));
    ASSERT_TRUE(r) << r.error().Text();
  }
  // The body handed out by a reader, as file parts and uploads are sent.
  static BodySource readerOf(const std::string& body) {
    auto offset = std::make_shared<size_t>(0);
    return BodySource::Reader(body.size(), [body, offset](char* buf, size_t room) -> Result<size_t> {
      size_t n = std::min(room, body.size() - *offset);
      std::copy_n(body.data() + *offset, n, buf);
      *offset += n;
      return n;
    });
  }

  FakeRest fake_;
  FaultProxy proxy_;
};

TEST_F(ResendTest, ALostReplyToAPostOrPatchFailsAndTheRequestGoesUpstreamOnce) {
  const std::string body = "{\"name\":\"a\"}";
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    enum { InRequest, Memory, Reader } source;
  };
  const Case cases[] = {
      {"POST with a body", "POST", body, Case::InRequest},
      {"POST without a body (an action)", "POST", "", Case::InRequest},
      {"PATCH", "PATCH", body, Case::InRequest},
      {"POST with a body in memory", "POST", body, Case::Memory},
      {"POST with a body from a reader", "POST", body, Case::Reader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&] {
      Request r = request(c.method, c.source == Case::InRequest ? c.body : "");
      if (c.source == Case::Memory) r.bodySource = BodySource::Memory(c.body.data(), c.body.size());
      if (c.source == Case::Reader) r.bodySource = readerOf(c.body);
      return r;
    };
    warmUp();
    proxy_.ClearRules();
    proxy_.AddRule({c.method, "/items", 1, 0, Fault::ResetAfterForward, 0, {}});
    const int before = proxy_.Forwarded(c.method);
    Request sent = make();
    auto r = DefaultClient()->Do(sent);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.method + " " + sent.url + lostReply);
    EXPECT_EQ(proxy_.Forwarded(c.method) - before, 1);
    // The thread's next request goes out on a new connection.
    auto again = DefaultClient()->Do(make());
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(proxy_.Forwarded(c.method) - before, 2);
    auto received = fake_.Requests();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().body, c.body);
  }
}

// On a new connection curl has no reason to resend; the lost reply of a POST
// reads as on a kept one, that of a GET as curl reports it.
TEST_F(ResendTest, ALostReplyOnANewConnection) {
  proxy_.AddRule({"", "/items", 0, 0, Fault::ResetAfterForward, 0, {}});
  for (const char* method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    Request r = request(method);
    // A thread of its own: no kept connection to the proxy.
    Result<Response> got = Error("not sent");
    std::thread([&] { got = DefaultClient()->Do(r); }).join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), std::string(method) == "POST"
                                      ? "POST " + r.url + lostReply
                                      : "GET " + r.url + ": Recv failure: Connection reset by peer");
    EXPECT_EQ(proxy_.Forwarded(method), 1);
  }
}

// A GET, PUT or DELETE means the same when sent twice: a kept connection that
// died under it is replaced and the request sent again.
TEST_F(ResendTest, AnIdempotentRequestIsSentAgainOnANewConnection) {
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    warmUp();
    proxy_.ClearRules();
    proxy_.AddRule({method, "/items", 1, 0, Fault::ResetAfterForward, 0, {}});
    const int before = proxy_.Forwarded(method);
    auto r = DefaultClient()->Do(request(method, std::string(method) == "PUT" ? "x" : ""));
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->statusCode, 200);
    EXPECT_EQ(proxy_.Forwarded(method) - before, 2);
  }
}

// A POST goes out on a kept connection used within the last second; one that
// has been idle longer may be closing at the server's end just then, so the
// POST takes a new one.
TEST_F(ResendTest, APostReusesOnlyAConnectionUsedWithinTheLastSecond) {
  warmUp();
  ASSERT_TRUE(DefaultClient()->Do(request("POST", "{}")));
  EXPECT_EQ(proxy_.Connections(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(DefaultClient()->Do(request("POST", "{}")));
  EXPECT_EQ(proxy_.Connections(), 2);
  // Requests after it keep that connection.
  ASSERT_TRUE(DefaultClient()->Do(request("GET")));
  ASSERT_TRUE(DefaultClient()->Do(request("POST", "{}")));
  EXPECT_EQ(proxy_.Connections(), 2);
}

}  // namespace
}  // namespace support::http
