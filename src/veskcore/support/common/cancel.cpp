/*
 * Raises a cancellation token once and turns its state into an error. The signal number and the
 * flag are separate atomics, and the number doubles as the marker that decides which Cancel call
 * came first.
 */
#include "support/common/cancel.h"

#include <cstring>
#include <memory>

namespace support {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may raise a token: its atomics must be lock-free");

void CancelToken::Cancel(int signal) noexcept {
  int expected = notRaised;
  // A negative signal becomes 0, so the notRaised marker (-1) is never stored. The number is set
  // before the flag's release store, so whoever sees the flag up also sees the signal.
  if (signal_.compare_exchange_strong(expected, signal < 0 ? 0 : signal))
    raised_.store(true, std::memory_order_release);
}

int CancelToken::Signal() const noexcept {
  const int s = signal_.load();
  return s == notRaised ? 0 : s;
}

Error CancelToken::CancelledError(const std::string& what) const { return InterruptedError(what, Signal()); }

Error InterruptedError(const std::string& what, int signal) {
  auto detail = std::make_shared<Interrupted>();
  detail->signal = signal;
  const char* abbrev = signal > 0 ? sigabbrev_np(signal) : nullptr;
  std::string text = abbrev != nullptr ? what + " interrupted by SIG" + abbrev : what + " cancelled";
  return Error(std::move(text), std::move(detail));
}

}  // namespace support
