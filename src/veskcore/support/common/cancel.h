#pragma once
// Cancellation as a value. The owner of some work (a command running a
// transfer) makes a token and hands it down with the work's options; raising
// it asks the work to stop and clean up. The work looks at it in its loops,
// and its HTTP requests carry Flag() (support::http::Request::cancel).
//
// Raising a token only touches lock-free atomics, so a signal handler may do
// it (support/common/signals.h connects signals to a token).
#include <atomic>
#include <string>

#include "support/common/error.h"

namespace support {

// The detail of the error of work that its token stopped.
struct Interrupted : ErrorDetail {
  int signal = 0;  // the signal named by the token's raiser; 0 for none
};

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Raises the token, naming the signal that stopped the work (0: none).
  // The first call's signal stays. Async-signal-safe.
  void Cancel(int signal = 0) noexcept;
  bool Cancelled() const noexcept { return raised_.load(std::memory_order_acquire); }
  // The signal of the first Cancel; 0 while the token is down or for none.
  int Signal() const noexcept;
  // For support::http::Request::cancel; raised with the token.
  const std::atomic<bool>* Flag() const noexcept { return &raised_; }

  // InterruptedError(what, Signal()).
  Error CancelledError(const std::string& what) const;

 private:
  std::atomic<bool> raised_{false};
  std::atomic<int> signal_{notRaised};
  static constexpr int notRaised = -1;
};

// "<what> interrupted by SIGINT" (the name of signal), or "<what> cancelled"
// for 0; with an Interrupted detail.
Error InterruptedError(const std::string& what, int signal);

// Whether the token is there and raised (work without a token is never cancelled).
inline bool Cancelled(const CancelToken* token) { return token != nullptr && token->Cancelled(); }

}  // namespace support
