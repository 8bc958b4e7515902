// Cancel tokens and the signal scope: while a scope is open a first SIGINT,
// SIGTERM or SIGHUP (or a SIGPIPE from a closed output) only raises the
// tokens of the open scopes, a second one ends the process by that signal
// once the temp files in flight are removed, an ignored signal stays ignored,
// and the dispositions from before come back when the last scope closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/common/cancel.h"
#include "support/common/signals.h"
#include "support/process.h"
#include "support/registry/registry.h"

namespace {

std::atomic<int> caught{0};
void testHandler(int signo) { caught.store(signo); }

void (*handlerOf(int signo))(int) {
  struct sigaction now {};
  sigaction(signo, nullptr, &now);
  return now.sa_handler;
}

void setHandler(int signo, void (*handler)(int), struct sigaction* before = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(signo, &sa, before), 0);
}

// Makes standard output a pipe that nobody reads (for a child of a death test).
void closeStdoutsReader() {
  int fds[2];
  if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(90);
  close(fds[0]);
  close(fds[1]);
}

TEST(CancelTokenTest, TheFirstCauseStaysAndNamesTheError) {
  support::CancelToken token;
  EXPECT_FALSE(token.Cancelled());
  EXPECT_FALSE(token.Flag()->load());
  EXPECT_FALSE(support::Cancelled(nullptr));
  token.Cancel(SIGHUP);
  token.Cancel(SIGINT);
  EXPECT_TRUE(support::Cancelled(&token));
  EXPECT_TRUE(token.Flag()->load());
  EXPECT_EQ(token.Signal(), SIGHUP);
  const support::Error err = token.CancelledError("Upload");
  EXPECT_EQ(err.Text(), "Upload interrupted by SIGHUP");
  ASSERT_NE(err.As<support::Interrupted>(), nullptr);
  EXPECT_EQ(err.As<support::Interrupted>()->signal, SIGHUP);

  support::CancelToken plain;
  plain.Cancel();
  EXPECT_EQ(plain.Signal(), 0);
  EXPECT_EQ(plain.CancelledError("Download").Text(), "Download cancelled");
}

class SignalScopeTest : public ::testing::Test {
 protected:
  static constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  void SetUp() override {
    support::ResetCaughtSignalForTest();
    // A handler of the test's own stands for what the process had before.
    for (size_t i = 0; i < std::size(kHandled); ++i) setHandler(kHandled[i], testHandler, &saved_[i]);
    caught = 0;
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &saved_[i], nullptr);
    support::ResetCaughtSignalForTest();
  }
  struct sigaction saved_[std::size(kHandled)];
};

TEST_F(SignalScopeTest, AFirstSignalRaisesTheTokensOfTheOpenScopes) {
  support::CancelToken outerToken, innerToken, lateToken;
  {
    support::SignalScope outer(outerToken);
    // Scopes nest, also from other threads; the handlers stay until the last one closes.
    std::thread([&] { support::SignalScope inner(innerToken); }).join();
    for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_NE(handlerOf(s), testHandler) << s;
    EXPECT_EQ(handlerOf(SIGQUIT), testHandler);
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(outerToken.Cancelled());
    EXPECT_EQ(outerToken.Signal(), SIGHUP);
    EXPECT_FALSE(innerToken.Cancelled());  // closed before the signal
    EXPECT_EQ(support::CaughtSignal(), SIGHUP);
    EXPECT_EQ(caught.load(), 0);
    // A scope opened once a signal came starts raised.
    support::SignalScope late(lateToken);
    EXPECT_EQ(lateToken.Signal(), SIGHUP);
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(handlerOf(s), testHandler) << s;
  // Outside a scope a signal goes where it went before.
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(caught.load(), SIGINT);
}

// A shell starts background jobs with SIGINT ignored; nohup ignores SIGHUP.
TEST_F(SignalScopeTest, AnIgnoredSignalStaysIgnored) {
  setHandler(SIGINT, SIG_IGN);
  setHandler(SIGHUP, SIG_IGN);
  support::CancelToken token;
  {
    support::SignalScope scope(token);
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_FALSE(token.Cancelled());
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(token.Signal(), SIGTERM);
  }
  EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
}

// A SIGPIPE counts only when standard output (or error) has no reader left;
// one from elsewhere (a socket) is let go, and so are the ones that the
// writes after the first signal bring.
TEST(SignalScopeDeathTest, ASigpipeFromAClosedOutputStopsTheWorkAndItsRepeatsAreLetGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        support::ResetCaughtSignalForTest();
        support::CancelToken token;
        support::SignalScope scope(token);
        raise(SIGPIPE);
        if (token.Cancelled()) std::_Exit(91);
        closeStdoutsReader();
        raise(SIGPIPE);
        if (token.Signal() != SIGPIPE || support::CaughtSignal() != SIGPIPE) std::_Exit(92);
        raise(SIGPIPE);
        if (write(STDOUT_FILENO, "x", 1) != -1 || errno != EPIPE) std::_Exit(93);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SignalScopeDeathTest, ASecondSignalEndsTheProcessAtOnceByThatSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int second : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(second);
    EXPECT_EXIT(
        {
          support::ResetCaughtSignalForTest();
          support::CancelToken token;
          support::SignalScope scope(token);
          raise(SIGINT);
          raise(second);
          std::_Exit(0);
        },
        testing::KilledBySignal(second), "");
  }
  // After a closed output, the first signal that is not a SIGPIPE is a second one.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        support::ResetCaughtSignalForTest();
        support::CancelToken token;
        support::SignalScope scope(token);
        closeStdoutsReader();
        raise(SIGPIPE);
        raise(SIGTERM);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

// The end of a run that a signal stopped: by that signal, whatever handler or
// mask the process had.
TEST(SignalScopeDeathTest, EndBySignalEndsTheProcessByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signo);
    EXPECT_EXIT(
        {
          setHandler(signo, testHandler);
          sigset_t set;
          sigemptyset(&set);
          sigaddset(&set, signo);
          pthread_sigmask(SIG_BLOCK, &set, nullptr);
          support::EndBySignal(signo);
        },
        testing::KilledBySignal(signo), "");
  }
}

// Makes the file at path (relative to dirFd) as a temp file in flight.
int makeInFlight(support::InFlightTempFile& file, int dirFd, const std::string& path) {
  return file.Make(dirFd, [&](std::string& name) {
    name = path;
    return openat(dirFd, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  });
}

// The temp files in flight go with a second signal: those recorded, by path
// or in a folder's descriptor, but not one forgotten once renamed into place,
// nor one made on another thread that the signal catches before its record
// (the handler waits for it); the first signal leaves them all to the work.
TEST(SignalScopeDeathTest, ASecondSignalRemovesTheTempFilesInFlight) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in the parent's folder
  testsupport::TempDir dir;
  const std::string d = dir.path();
  EXPECT_EXIT(
      {
        support::ResetCaughtSignalForTest();
        support::CancelToken token;
        support::SignalScope scope(token);
        support::InFlightTempFile byPath;
        support::InFlightTempFile renamed;
        support::InFlightTempFile inFolder;
        support::InFlightTempFile otherThread;
        if (makeInFlight(byPath, AT_FDCWD, d + "/a.tmp") < 0) std::_Exit(90);
        if (makeInFlight(renamed, AT_FDCWD, d + "/b.tmp") < 0 || rename((d + "/b.tmp").c_str(), (d + "/b").c_str()))
          std::_Exit(90);
        renamed.Forget();
        const int folder = open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (makeInFlight(inFolder, folder, "c.tmp") < 0) std::_Exit(90);
        raise(SIGINT);
        if (!token.Cancelled() || access((d + "/a.tmp").c_str(), F_OK) != 0) std::_Exit(91);
        // The second signal comes while another thread makes its file, which is recorded only a moment later.
        const pthread_t main = pthread_self();
        std::thread maker([&] {
          otherThread.Make(AT_FDCWD, [&](std::string& name) {
            name = d + "/d.tmp";
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            pthread_kill(main, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return fd;
          });
          for (;;) pause();
        });
        maker.join();
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(testsupport::TreeOf(d), std::vector<std::string>{"b"});
}

// The configuration and session files are written through a temp file that
// holds the whole text (a token among it): a second signal taken on another
// thread while it is written removes it, and the file stays as it was.
TEST(SignalScopeDeathTest, ASecondSignalDuringAConfigurationWriteRemovesItsTempFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/.session.a.yaml";
  testsupport::WriteFile(path, "access-token: old\n");
  EXPECT_EXIT(
      {
        support::ResetCaughtSignalForTest();
        support::CancelToken token;
        support::SignalScope scope(token);
        raise(SIGINT);
        const pthread_t main = pthread_self();
        support::registry::Registry r;
        r.SetConfigFile(path);
        r.Set("access-token", "secret");
        r.SetBeforeReplaceForTest([&](const std::string&) {
          pthread_kill(main, SIGHUP);
          for (;;) pause();
        });
        std::thread writer([&] { (void)r.WriteConfig(); });
        writer.join();
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGHUP), "");
  EXPECT_EQ(testsupport::TreeOf(dir.path()), std::vector<std::string>{".session.a.yaml"});
  EXPECT_EQ(testsupport::ReadFile(path), "access-token: old\n");
}

}  // namespace
