#include "support/s3/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace support::s3 {
namespace {

using std::chrono::milliseconds;

TEST(RetryPolicy, TransientAnswersAreTheStoresTryAgain) {
  for (long status : {500L, 502L, 503L, 504L}) EXPECT_TRUE(RetriableStatus(status)) << status;
  for (long status : {200L, 206L, 400L, 403L, 404L, 409L, 412L, 429L, 501L, 505L}) {
    EXPECT_FALSE(RetriableStatus(status)) << status;
  }
  for (const char* code : {"SlowDown", "InternalError", "ServiceUnavailable", "RequestTimeout", "Throttling"}) {
    EXPECT_TRUE(RetriableCode(code)) << code;
  }
  for (const char* code : {"", "NoSuchUpload", "AccessDenied", "slowdown", "InvalidPart", "SlowDown "}) {
    EXPECT_FALSE(RetriableCode(code)) << code;
  }
}

TEST(RetryPolicy, RetryAfterInSecondsOrAsADate) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    std::optional<milliseconds> want;
  } cases[] = {
      {"0", milliseconds(0)},
      {"3", milliseconds(3000)},
      {" 2 ", milliseconds(2000)},
      {"19", milliseconds(19000)},
      {"3600", RetryAfterCap},
      {"99999999999999999999999", RetryAfterCap},
      {"Sun, 06 Nov 1994 08:49:41 GMT", milliseconds(4000)},
      {"Sun, 06 Nov 1994 08:49:30 GMT", milliseconds(0)},
      {"Mon, 07 Nov 1994 08:49:37 GMT", RetryAfterCap},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:41 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:41 UTC", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryAfter({{"Retry-After", c.value}}, now), c.want) << '"' << c.value << '"';
  }
  EXPECT_EQ(RetryAfter({{"retry-after", "1"}}, now), milliseconds(1000));
  EXPECT_EQ(RetryAfter({{"Content-Length", "1"}}, now), std::nullopt);
}

TEST(RetryPolicy, PausesGrowWithJitterUpToTheCapOrFollowRetryAfter) {
  for (int failed = 1; failed <= 12; ++failed) {
    const milliseconds ceiling = std::min<milliseconds>(RetryCap, RetryBase * (int64_t{1} << std::min(failed - 1, 20)));
    bool varied = false;
    milliseconds first = RetryPause(failed, std::nullopt);
    for (int i = 0; i < 200; ++i) {
      const milliseconds p = RetryPause(failed, std::nullopt);
      EXPECT_GE(p.count(), 0);
      EXPECT_LE(p, ceiling) << failed;
      varied = varied || p != first;
    }
    EXPECT_TRUE(varied) << "no jitter after " << failed << " failed tries";
  }
  EXPECT_EQ(RetryPause(1, milliseconds(1500)), milliseconds(1500));
  EXPECT_EQ(RetryPause(3, milliseconds(0)), milliseconds(0));
}

TEST(RetryPolicy, APauseEndsAtTheCancelOrIsNotBegunPastTheDeadline) {
  EXPECT_TRUE(PauseBeforeRetry(milliseconds(1), nullptr, std::nullopt));
  // A pause that would end past the deadline is not begun.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(PauseBeforeRetry(milliseconds(60000), nullptr, started + milliseconds(100)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(50000));

  std::atomic<bool> cancel{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(milliseconds(50));
    cancel = true;
  });
  EXPECT_FALSE(PauseBeforeRetry(milliseconds(60000), &cancel, std::nullopt));
  raiser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(50000));
}

}  // namespace
}  // namespace support::s3
