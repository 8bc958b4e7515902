/*
 * Checks the retry loop of DoRequestWithRateLimiting: how often it sends, how long it waits
 * between sends and which result it hands back. Most cases feed it a ScriptedClient, whose replies
 * are fixed in advance, and pass a callback that records each wait instead of sleeping. One test
 * goes through the default client to a local fake server to see the bytes of each send, and one
 * lets the real wait run so that a second thread can interrupt it. Since the loop depends on an
 * environment variable, every test holds an EnvGuard during its calls.
 */
#include "ratelimit/ratelimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "support/fake_rest.h"

namespace veskv2::ratelimit {
namespace {

using std::chrono::milliseconds;

// Answers with the given statuses in turn (0 is a transport error).
class ScriptedClient : public support::http::Client {
 public:
  explicit ScriptedClient(std::vector<int> statuses) : statuses_(std::move(statuses)) {}
  support::Result<support::http::Response> Do(const support::http::Request&) const override {
    // at() throws once the script runs out, so an unexpected extra send fails the test instead of
    // reading past the vector.
    int status = statuses_.at(sends_++);
    if (status == 0) return support::Error("GET http://x: connection refused");
    support::http::Response r;
    r.statusCode = status;
    r.status = std::to_string(status) + " Reason";
    // The counter has already moved on, so the first reply is "reply 1" and the number tells which
    // send produced the response.
    r.body = "reply " + std::to_string(sends_);
    return r;
  }
  int sends() const { return sends_; }

 private:
  std::vector<int> statuses_;
  // Mutable because Do is const; a plain int is enough while one thread sends.
  mutable int sends_ = 0;
};

class EnvGuard {
 public:
  explicit EnvGuard(std::optional<std::string> value) {
    // Copied into a string before the variable changes, since setenv or unsetenv may invalidate
    // the pointer from getenv.
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value) {
      ::setenv(kName, value->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(kName, old_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "VESK_NO_RETRY_RATE_LIMITING";
  // Empty optional means the variable was unset, which the destructor restores differently from a
  // variable set to "".
  std::optional<std::string> old_;
};

TEST(RateLimit, ScheduleAndStops) {
  struct Case {
    std::string name;
    std::optional<std::string> noRetry;
    std::vector<int> statuses;
    int expectedSends;
    std::vector<milliseconds> expectedWaits;
    int finalStatus;  // 0: transport error
  };
  // Four waits allow at most five sends; a fifth 429 is returned as it is.
  const std::vector<milliseconds> all = {milliseconds(500), milliseconds(2000), milliseconds(10000),
                                         milliseconds(30000)};
  const Case cases[] = {
      {"ok at once", std::nullopt, {200}, 1, {}, 200},
      {"four 429 then 200", std::nullopt, {429, 429, 429, 429, 200}, 5, all, 200},
      {"five 429: the fifth is returned", std::nullopt, {429, 429, 429, 429, 429, 200}, 5, all, 429},
      {"one 429 then 503", std::nullopt, {429, 503}, 2, {milliseconds(500)}, 503},
      {"transport error after a 429", std::nullopt, {429, 0, 200}, 2, {milliseconds(500)}, 0},
      {"transport error is not retried", std::nullopt, {0, 200}, 1, {}, 0},
      {"other statuses are not retried", std::nullopt, {500, 200}, 1, {}, 500},
      {"switched off by 1", "1", {429, 200}, 1, {}, 429},
      {"true keeps the retry", "true", {429, 200}, 2, {milliseconds(500)}, 200},
      {"01 keeps the retry", "01", {429, 200}, 2, {milliseconds(500)}, 200},
      {"empty keeps the retry", "", {429, 200}, 2, {milliseconds(500)}, 200},
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so each case starts from the restored environment.
    EnvGuard env(c.noRetry);
    ScriptedClient client(c.statuses);
    std::vector<milliseconds> waits;
    // Recording the waits spares the full schedule's 42.5 seconds of sleep.
    auto r = DoRequestWithRateLimiting(client, {"GET", "http://x/", {}, "", std::nullopt},
                                       [&](milliseconds d) { waits.push_back(d); });
    EXPECT_EQ(client.sends(), c.expectedSends) << c.name;
    EXPECT_EQ(waits, c.expectedWaits) << c.name;
    if (c.finalStatus == 0) {
      EXPECT_FALSE(r.ok()) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(r->statusCode, c.finalStatus) << c.name;
      EXPECT_EQ(r->body, "reply " + std::to_string(c.expectedSends)) << c.name;
    }
  }
}

TEST(RateLimit, WholeBodyIsSentAgain) {
  EnvGuard env(std::nullopt);
  testsupport::FakeRest fake;
  fake.Script("POST", "/upload",
              {testsupport::FakeReply::Problem(429, "Too many", ""), testsupport::FakeReply::Json("{}")});
  // The distinct tail exposes a resend that is cut short or starts partway through the body.
  std::string body(100000, 'b');
  body += "end";
  int waits = 0;
  auto r = DoRequestWithRateLimiting(
      *support::http::DefaultClient(),
      {"POST", "http://" + fake.HostPort() + "/upload", {{"Content-Type", "text/plain"}}, body, std::nullopt},
      [&](milliseconds) { ++waits; });
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->statusCode, 200);
  EXPECT_EQ(waits, 1);
  auto log = fake.RequestsTo("POST", "/upload");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].body, body);
  EXPECT_EQ(log[1].body, body);
}

// A deadline stops the retry before a wait that would end past it, and a
// raised cancel flag ends a wait early.
TEST(RateLimit, DeadlineAndCancelEndTheWaits) {
  EnvGuard env(std::nullopt);
  {
    ScriptedClient client({429, 429, 429, 200});
    std::vector<milliseconds> waits;
    support::http::Request get{"GET", "http://x/", {}, "", std::nullopt};
    // The first wait (500 ms) fits, the second (2 s) does not.
    get.deadline = std::chrono::steady_clock::now() + milliseconds(1500);
    // The callback returns at once, so nearly all of the 1500 ms remain at the second 429, still
    // too few for 2000 ms.
    auto r = DoRequestWithRateLimiting(client, get, [&](milliseconds d) { waits.push_back(d); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->statusCode, 429);
    EXPECT_EQ(client.sends(), 2);
    EXPECT_EQ(waits, std::vector<milliseconds>{milliseconds(500)});
  }
  {
    ScriptedClient client({429, 429, 429, 429, 200});
    std::atomic<bool> cancel{false};
    support::http::Request get{"GET", "http://x/", {}, "", std::nullopt};
    get.cancel = &cancel;
    // Declared after cancel, so it is joined before the flag it writes is destroyed. Its 200 ms
    // fall inside the first 500 ms wait.
    std::jthread raiser([&] {
      std::this_thread::sleep_for(milliseconds(200));
      cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = DoRequestWithRateLimiting(client, get);  // real waits: 500 ms, then 2 s
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().As<support::http::Cancelled>(), nullptr);
    EXPECT_EQ(client.sends(), 1);
    // Leaves slack for a slow machine, yet stays below the 2.5 seconds of the first two waits
    // together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace veskv2::ratelimit
