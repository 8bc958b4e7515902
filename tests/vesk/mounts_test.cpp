// The mount command's wait for its serving child's report, against small
// shell children that report, fail, end or stay silent; and how the serving
// child is started.
#include "veskcommands/mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/common/unique_fd.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using veskv2::cmd::vesk::startDetached;
using veskv2::cmd::vesk::StopWait;
using veskv2::cmd::vesk::waitUntilMounted;

struct Child {
  int pid = -1;
  support::UniqueFd status;  // the read end of the report pipe
};

// Starts argv as the serving child, its report pipe on descriptor 3.
Child startChild(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  Child c;
  c.status.reset(fds[0]);
  support::UniqueFd writeEnd(fds[1]);
  auto pid = startDetached(argv, {}, writeEnd.get());
  if (pid) c.pid = *pid;
  return c;
}

Child startScript(const std::string& script) { return startChild({"/bin/sh", "-c", script}); }

// True when pid is no child of this process any more (it was reaped).
bool reaped(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

void endChild(int pid) {
  if (reaped(pid)) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits until the report pipe holds something to read, or has no writer left.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 20000) == 1;
}

TEST(WaitUntilMounted, AReportedMountEndsTheWaitWhileTheChildServesOn) {
  Child c = startScript("printf + >&3; exec sleep 30");
  ASSERT_GT(c.pid, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waitUntilMounted(c.pid, c.status.get(), 20s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  int status = 0;
  EXPECT_EQ(::waitpid(c.pid, &status, WNOHANG), 0) << "the serving child was ended";
  endChild(c.pid);
}

TEST(WaitUntilMounted, AChildThatDoesNotMountFailsTheWaitAndIsReaped) {
  const std::string longText(100000, 'x');
  int stops = 0;
  const StopWait stopAtOnce = [&]() -> support::Err {
    ++stops;
    return support::Error("Mount interrupted by SIGINT");
  };
  struct Case {
    std::string what;
    std::string script;
    std::chrono::milliseconds limit;
    std::string error;
    bool closedFirst = false;  // the wait starts once the child has closed its end of the pipe
    StopWait stop;
  };
  const Case cases[] = {
      {"reported failure",
       "printf '%s' '-Mount failed: cannot mount /m' >&3; exit 1",
       20s,
       "Mount failed: cannot mount /m",
       false,
       {}},
      {"only the first line of a report",
       "printf -- '-Mount failed: first\\nsecond\\n' >&3; exit 1",
       20s,
       "Mount failed: first",
       false,
       {}},
      {"a report that is too long",
       "printf -- '-%s' " + longText + " >&3; exit 1",
       20s,
       std::string(4095, 'x'),
       false,
       {}},
      {"silent end", "exit 3", 20s, "Mount failed: the serving process ended with exit status 3", false, {}},
      {"killed", "kill -9 $$", 20s, "Mount failed: the serving process was ended by signal 9", false, {}},
      // The child holds the pipe and never writes: only the limit ends the wait.
      {"no report in time",
       "exec sleep 30",
       200ms,
       "Mount failed: the file system was not mounted within 0.2s",
       false,
       {}},
      {"pipe closed, child lingers",
       "exec 3>&-; exec sleep 30",
       300ms,
       "Mount failed: the serving process was ended by signal 15",
       true,
       {}},
      {"stopped while it starts", "exec sleep 30", 20s, "Mount interrupted by SIGINT", false, stopAtOnce},
  };
  for (const Case& c : cases) {
    Child child = startScript(c.script);
    ASSERT_GT(child.pid, 0) << c.what;
    if (c.closedFirst) {
      ASSERT_TRUE(readable(child.status.get())) << c.what;
    }
    const auto start = std::chrono::steady_clock::now();
    support::Err err = waitUntilMounted(child.pid, child.status.get(), c.limit, c.stop);
    ASSERT_TRUE(err.has_value()) << c.what;
    EXPECT_EQ(err->Text(), c.error) << c.what;
    EXPECT_TRUE(reaped(child.pid)) << c.what;
    // Bounded by the limit and the grace given to a child that is ended, well
    // before the children that sleep would end by themselves.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + 15s) << c.what;
    endChild(child.pid);
  }
  EXPECT_EQ(stops, 1);
}

// A stop that comes with the report still ends the child, which is then not
// taken as mounted.
TEST(WaitUntilMounted, AStopThatComesWithTheReportEndsTheChild) {
  Child c = startScript("printf + >&3; exec sleep 30");
  ASSERT_GT(c.pid, 0);
  ASSERT_TRUE(readable(c.status.get()));
  int asked = 0;
  support::Err err = waitUntilMounted(c.pid, c.status.get(), 20s, [&]() -> support::Err {
    if (++asked == 1) return std::nullopt;
    return support::Error("Mount interrupted by SIGTERM");
  });
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "Mount interrupted by SIGTERM");
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(reaped(c.pid));
  endChild(c.pid);
}

// The /proc/<pid>/status line that begins with key, as a signal mask.
unsigned long long maskOf(int pid, const std::string& key) {
  std::istringstream in(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
  }
  return ~0ull;
}

// The serving child is let go of as a daemon: a session and process group of
// its own, none of this process's descriptors but 0-2 and the report pipe,
// and its signals neither blocked nor ignored.
TEST(StartDetached, TheChildHasASessionOfItsOwnAndOnlyItsDescriptors) {
  testsupport::TempDir dir;
  const int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);  // no close-on-exec
  ASSERT_GE(held, 0);
  sigset_t blockInt;
  sigset_t before;
  sigemptyset(&blockInt);
  sigaddset(&blockInt, SIGINT);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blockInt, &before), 0);
  struct sigaction ignore {};
  struct sigaction termBefore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &termBefore), 0);
  Child c = startChild(std::vector<std::string>{"/bin/sleep", "30"});
  ::sigaction(SIGTERM, &termBefore, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(held);
  ASSERT_GT(c.pid, 0);
  // Once it has exec'd sleep.
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return testsupport::ReadFile("/proc/" + std::to_string(c.pid) + "/cmdline").rfind("/bin/sleep", 0) == 0;
  }));

  EXPECT_EQ(::getsid(c.pid), c.pid);
  EXPECT_EQ(::getpgid(c.pid), c.pid);
  // Polled: the loader of the new program opens its libraries for a moment.
  std::vector<std::string> fds;
  const std::vector<std::string> own{"0", "1", "2", "3"};
  testsupport::WaitFor([&] {
    fds.clear();
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(c.pid) + "/fd")) {
      fds.push_back(e.path().filename().string());
    }
    std::sort(fds.begin(), fds.end());
    return fds == own;
  });
  EXPECT_EQ(fds, own);
  EXPECT_EQ(maskOf(c.pid, "SigBlk") & (1ull << (SIGINT - 1)), 0u);
  EXPECT_EQ(maskOf(c.pid, "SigIgn") & (1ull << (SIGTERM - 1)), 0u);
  endChild(c.pid);
}

// A setup of the serving child that fails is the start's error, and no
// child starts half set up (with the caller's descriptors, or without its
// report pipe): here the pipe's descriptor lies beyond the descriptor limit,
// so that it cannot be handed on.
TEST(StartDetached, ASetupThatFailsStartsNoChild) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  support::UniqueFd readEnd(fds[0]);
  support::UniqueFd writeEnd(fds[1]);
  support::UniqueFd high(::fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, 200));
  ASSERT_TRUE(high);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto pid = startDetached({"/bin/sh", "-c", "echo + >&3"}, {}, high.get());
  ::setrlimit(RLIMIT_NOFILE, &before);
  if (pid) endChild(*pid);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().Text(), std::strerror(EBADF));
}

}  // namespace
