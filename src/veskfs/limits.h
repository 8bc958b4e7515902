#pragma once
// The bounds of what the file system does for one kernel request: its REST
// calls fail when no byte moves for a while, they and their waits end by the
// request's deadline, and the kernel's interrupt of the request ends them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "support/common/error.h"

namespace veskv2::sdk {
struct Context;
}

namespace veskv2::fuse::veskfs {

// A REST call that receives no byte for this long fails.
inline constexpr std::chrono::seconds restStallLimit{30};
// A transfer to or from the object store that moves no byte this long fails
// (the presigned GETs of reads, the PUTs and parts of new files).
inline constexpr std::chrono::seconds storeStallLimit{30};
// The REST calls of one kernel request, and a read of a file, their retries
// and waits included, end within this.
inline constexpr std::chrono::seconds requestTimeLimit{90};
// A clean-up call (the deletion of a new file's item that was not stored)
// ends within this, from its start: neither the request's interrupt nor its
// spent time refuses it.
inline constexpr std::chrono::seconds cleanupTimeLimit{5};
// How soon a wait sees the request's interrupt.
inline constexpr std::chrono::milliseconds interruptPoll{50};

// The kernel request that the calling thread serves: when its serving began
// and its interrupt flag; both empty off a serving thread.
struct Served {
  std::optional<std::chrono::steady_clock::time_point> start;
  const std::atomic<bool>* interrupt = nullptr;
};
// The request as the FUSE adapter serves it.
Served ServedRequest();

struct Limits {
  std::chrono::seconds stall = restStallLimit;
  std::chrono::milliseconds total = requestTimeLimit;
  std::function<Served()> served = ServedRequest;
  std::chrono::milliseconds cleanup = cleanupTimeLimit;
};

// The limits of the REST calls and waits made now for the calling thread's request.
struct Call {
  std::shared_ptr<const sdk::Context> rest;  // deadline, stall limit and cancel flag of a REST call
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>* interrupt = nullptr;

  bool Interrupted() const { return interrupt != nullptr && interrupt->load(); }
  // The errno of a failed REST call: EINTR when the request was interrupted, else EIO.
  int Errno(const support::Error& err) const;
  // Waits up to d (never past the deadline); false when the interrupt ended the wait.
  bool Pause(std::chrono::milliseconds d) const;
};

// The call limits of the calling thread's request: its deadline counts from
// the start of its serving (from now off a serving thread).
Call NewCall(const Limits& limits);
// The same, ended by interrupt (when set) in place of the request's.
Call NewCall(const Limits& limits, const std::atomic<bool>* interrupt);
// The limits of a clean-up call made now: a deadline limits.cleanup from now
// and no interrupt, whatever became of the request it cleans up after.
Call CleanupCall(const Limits& limits);

// How a wait for a turn ended.
enum class WaitEnd { Ready, Interrupted, TimedOut };

// Waits on cv (with lk held) until ready() holds, interrupt is raised or the
// deadline passes. The flag raises no notification: it is looked at every
// interruptPoll.
WaitEnd WaitTurn(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const std::function<bool()>& ready,
                 const std::atomic<bool>* interrupt,
                 std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace veskv2::fuse::veskfs
