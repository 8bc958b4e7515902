/*
 * Builds the time and interrupt bounds of one kernel request and runs the waits that obey them. A
 * Call carries the same deadline and flag twice: in the context for REST calls, and as fields for
 * local waits. Both wait loops poll the flag in short slices.
 */
#include "veskfs/limits.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "sdk/configuration.h"
#include "support/fusekit/fusekit.h"
#include "support/http/http.h"

namespace veskv2::fuse::veskfs {

Served ServedRequest() { return Served{support::fusekit::RequestStart(), support::fusekit::RequestInterrupt()}; }

namespace {

// The Call keeps only a pointer to the flag, so the flag must outlive it.
Call callUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
               std::chrono::seconds stall) {
  Call call;
  call.deadline = deadline;
  call.interrupt = interrupt;
  auto rest = std::make_shared<sdk::Context>();
  rest->Deadline = deadline;
  rest->StallLimit = stall;
  rest->Cancel = interrupt;
  call.rest = std::move(rest);
  return call;
}

}  // namespace

Call NewCall(const Limits& limits) { return NewCall(limits, nullptr); }

Call NewCall(const Limits& limits, const std::atomic<bool>* interrupt) {
  const Served served = limits.served ? limits.served() : Served{};
  // Counting from the start of serving gives the Calls of one request a common deadline: 20 s into
  // a request with a total of 90 s, 70 s remain.
  return callUntil(served.start.value_or(std::chrono::steady_clock::now()) + limits.total,
                   interrupt != nullptr ? interrupt : served.interrupt, limits.stall);
}

Call CleanupCall(const Limits& limits) {
  return callUntil(std::chrono::steady_clock::now() + limits.cleanup, nullptr, limits.stall);
}

int Call::Errno(const support::Error& err) const {
  return Interrupted() || err.As<support::http::Cancelled>() != nullptr ? EINTR : EIO;
}

bool Call::Pause(std::chrono::milliseconds d) const {
  const auto end = std::min(std::chrono::steady_clock::now() + d, deadline);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    if (Interrupted()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, interruptPoll));
  }
  // Also true when the deadline cut the wait short, so a caller that retries has to look at the
  // deadline itself.
  return !Interrupted();
}

WaitEnd WaitTurn(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const std::function<bool()>& ready,
                 const std::atomic<bool>* interrupt, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Looked at first, so a turn that has come wins over an interrupt or a passed deadline.
    if (ready()) return WaitEnd::Ready;
    if (interrupt != nullptr && interrupt->load()) return WaitEnd::Interrupted;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitEnd::TimedOut;
    cv.wait_until(lk, deadline - now < interruptPoll ? deadline : now + interruptPoll);
  }
}

}  // namespace veskv2::fuse::veskfs
