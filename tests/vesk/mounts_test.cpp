// The mount command's wait for its serving child's report, against small
// shell children that report, fail, end or stay silent.
#include "cmd/vesk/mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/common/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using veskv2::cmd::vesk::startProcess;
using veskv2::cmd::vesk::waitUntilMounted;

struct Child {
  int pid = -1;
  support::UniqueFd status;  // the read end of the report pipe
};

// Starts sh with script, its report pipe on descriptor 3.
Child startChild(const std::string& script) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  Child c;
  c.status.reset(fds[0]);
  support::UniqueFd writeEnd(fds[1]);
  auto pid = startProcess({"/bin/sh", "-c", script}, {}, writeEnd.get());
  if (pid) c.pid = *pid;
  return c;
}

// True when pid is no child of this process any more (it was reaped).
bool reaped(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(WaitUntilMounted, AReportedMountEndsTheWaitWhileTheChildServesOn) {
  Child c = startChild("printf + >&3; exec sleep 30");
  ASSERT_GT(c.pid, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitUntilMounted(c.pid, c.status.get(), 20s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  int status = 0;
  EXPECT_EQ(::waitpid(c.pid, &status, WNOHANG), 0) << "the serving child was ended";
  ::kill(c.pid, SIGKILL);
  ::waitpid(c.pid, &status, 0);
}

TEST(WaitUntilMounted, AChildThatDoesNotMountFailsTheWaitAndIsReaped) {
  const std::string longText(100000, 'x');
  struct Case {
    std::string what;
    std::string script;
    std::chrono::milliseconds limit;
    std::string error;
  };
  const Case cases[] = {
      {"reported failure", "printf '%s' '-Mount failed: cannot mount /m' >&3; exit 1", 20s,
       "Mount failed: cannot mount /m"},
      {"only the first line of a report", "printf -- '-Mount failed: first\\nsecond\\n' >&3; exit 1", 20s,
       "Mount failed: first"},
      {"a report that is too long", "printf -- '-%s' " + longText + " >&3; exit 1", 20s, std::string(4095, 'x')},
      {"silent end", "exit 3", 20s, "Mount failed: the serving process ended with exit status 3"},
      {"killed", "kill -9 $$", 20s, "Mount failed: the serving process was ended by signal 9"},
      {"no report in time", "exec sleep 30", 200ms, "Mount failed: the file system was not mounted within 0.2s"},
      {"pipe closed, child lingers", "exec 3>&-; exec sleep 30", 300ms,
       "Mount failed: the serving process was ended by signal 15"},
  };
  for (const Case& c : cases) {
    Child child = startChild(c.script);
    ASSERT_GT(child.pid, 0) << c.what;
    const auto start = std::chrono::steady_clock::now();
    support::Err err = waitUntilMounted(child.pid, child.status.get(), c.limit);
    ASSERT_TRUE(err.has_value()) << c.what;
    EXPECT_EQ(err->Text(), c.error) << c.what;
    EXPECT_TRUE(reaped(child.pid)) << c.what;
    // Bounded by the limit and the grace given to a child that is ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + 5s) << c.what;
    if (!reaped(child.pid)) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
    }
  }
}

}  // namespace
