#pragma once
// The process's signals, in one place. While a SignalScope is open:
// - SIGINT, SIGTERM and SIGHUP raise the scope's cancel token (naming the
//   signal) instead of ending the process, so that the work stops and cleans
//   up. So does SIGPIPE from a write to a closed standard output or error; a
//   SIGPIPE from anything else is let go (its write fails with EPIPE).
// - A signal that the process ignored when the first scope opened stays
//   ignored (a shell's background job, nohup, trap '' INT).
// - A second SIGINT, SIGTERM or SIGHUP ends the process at once, by that
//   signal. A SIGPIPE after the first signal (from the writes that follow)
//   is let go.
// - Every other signal, SIGQUIT among them, keeps its disposition.
// Once the work has cleaned up, the run ends by the signal that came
// (EndBySignal), as a shell expects of a child that a signal stopped: a loop
// of commands stops there, and $? is 128 + the signal.
#include "support/common/cancel.h"

namespace support {

// Scopes may be opened and closed on any thread, and nest: the first one
// installs the handlers, the last one to close restores the dispositions
// from before. A signal raises the token of every open scope.
class SignalScope {
 public:
  // Raises token at once when a scope caught a signal already.
  explicit SignalScope(CancelToken& token);
  ~SignalScope();
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  friend struct SignalScopes;
  CancelToken* token_;
  std::atomic<SignalScope*> next_{nullptr};  // changed under the scopes' lock; read by the handler
};

// The first signal that a scope caught in this process; 0 for none.
int CaughtSignal();

// Ends the process by signo: its default disposition restored, the signal
// unblocked and raised. Async-signal-safe.
[[noreturn]] void EndBySignal(int signo);

// Tests: forget the signal caught.
void ResetCaughtSignalForTest();

}  // namespace support
