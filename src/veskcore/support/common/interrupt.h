#pragma once
// Interrupting a transfer with SIGINT (Ctrl-C) or SIGTERM. While an
// InterruptScope is open, the first of these signals only raises a flag that
// the transfers check (their HTTP requests, their loops), so that they stop
// and clean up; a second one ends the process at once. Outside a scope the
// signals keep the dispositions the process had (by default they end it).
//
// The flag is process-wide because signal handlers are: it is raised by the
// handler, on whatever thread the signal lands, and never lowered (but by
// tests).
#include <atomic>
#include <string>

#include "support/common/error.h"

namespace support {

// The detail of the error of work that a signal stopped.
struct Interrupted : ErrorDetail {
  int signal = 0;
};

// Raised by the first SIGINT or SIGTERM that arrives while a scope is open.
const std::atomic<bool>& InterruptFlag();
inline bool InterruptRequested() { return InterruptFlag().load(std::memory_order_relaxed); }
// The signal that raised the flag; 0 while it is down.
int InterruptSignal();

// "<what> interrupted by SIGINT" (or SIGTERM), with an Interrupted detail.
Error InterruptedError(const std::string& what);

// Opens a scope: the first scope of the process installs the handlers, the
// last one to close restores the dispositions from before. Scopes may be
// opened and closed on any thread. The handler itself only stores to
// lock-free atomics, or calls _exit(128 + signal) for the second signal.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// Tests: raise the flag as that signal would, or lower it again.
void RaiseInterruptForTest(int signal);
void ResetInterruptForTest();

}  // namespace support
