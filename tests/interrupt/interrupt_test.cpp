// The interrupt scope: a first SIGINT or SIGTERM only raises the flag while a
// scope is open, a second one ends the process with 128 + the signal, and
// the dispositions from before come back when the last scope closes.
#include "support/common/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace {

std::atomic<int> caught{0};
void testHandler(int signo) { caught.store(signo); }

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::ResetInterruptForTest();
    // A handler of the test's own stands for what the process had before.
    struct sigaction sa {};
    sa.sa_handler = testHandler;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM}) ASSERT_EQ(sigaction(s, &sa, &saved_[s == SIGINT ? 0 : 1]), 0);
    caught = 0;
  }
  void TearDown() override {
    sigaction(SIGINT, &saved_[0], nullptr);
    sigaction(SIGTERM, &saved_[1], nullptr);
    support::ResetInterruptForTest();
  }
  static void (*handlerOf(int signo))(int) {
    struct sigaction now {};
    sigaction(signo, nullptr, &now);
    return now.sa_handler;
  }
  struct sigaction saved_[2];
};

TEST_F(InterruptTest, AFirstSignalRaisesTheFlagAndTheScopesRestoreWhatWasBefore) {
  EXPECT_FALSE(support::InterruptRequested());
  {
    support::InterruptScope outer;
    {
      // Scopes nest, also from other threads; the handlers stay until the last one closes.
      std::thread([] { support::InterruptScope inner; }).join();
    }
    EXPECT_NE(handlerOf(SIGINT), testHandler);
    EXPECT_NE(handlerOf(SIGTERM), testHandler);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(support::InterruptRequested());
    EXPECT_EQ(support::InterruptSignal(), SIGTERM);
    EXPECT_EQ(caught.load(), 0);
  }
  EXPECT_EQ(handlerOf(SIGINT), testHandler);
  EXPECT_EQ(handlerOf(SIGTERM), testHandler);
  // Outside a scope a signal goes where it went before.
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(caught.load(), SIGINT);

  const support::Error err = support::InterruptedError("Upload");
  EXPECT_EQ(err.Text(), "Upload interrupted by SIGTERM");
  ASSERT_NE(err.As<support::Interrupted>(), nullptr);
  EXPECT_EQ(err.As<support::Interrupted>()->signal, SIGTERM);
  support::ResetInterruptForTest();
  support::RaiseInterruptForTest(SIGINT);
  EXPECT_EQ(support::InterruptedError("Download").Text(), "Download interrupted by SIGINT");
}

TEST(InterruptDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int second : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          support::ResetInterruptForTest();
          support::InterruptScope scope;
          raise(SIGINT);
          raise(second);
          std::_Exit(0);
        },
        testing::ExitedWithCode(128 + second), "");
  }
}

}  // namespace
