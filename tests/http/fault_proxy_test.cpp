// The fault-injecting proxy of the test fixtures does what each fault says,
// seen through the program's own HTTP client.
#include "support/fault_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_rest.h"
#include "support/http/http.h"

namespace testsupport {
namespace {

using support::http::DefaultClient;
using support::http::Request;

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
