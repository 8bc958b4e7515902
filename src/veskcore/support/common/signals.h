#pragma once
// The process's signals, in one place. While a SignalScope is open:
// - SIGINT, SIGTERM and SIGHUP raise the scope's cancel token (naming the
//   signal) instead of ending the process, so that the work stops and cleans
//   up. So does SIGPIPE from a write to a closed standard output or error; a
//   SIGPIPE from anything else is let go (its write fails with EPIPE).
// - A signal that the process ignored when the first scope opened stays
//   ignored (a shell's background job, nohup, trap '' INT).
// - A second SIGINT, SIGTERM or SIGHUP ends the process at once, by that
//   signal, once the temp files in flight (InFlightTempFile) are removed. A
//   SIGPIPE after the first signal (from the writes that follow) is let go.
// - Every other signal, SIGQUIT among them, keeps its disposition.
// Once the work has cleaned up, the run ends by the signal that came
// (EndBySignal), as a shell expects of a child that a signal stopped: a loop
// of commands stops there, and $? is 128 + the signal.
#include <signal.h>

#include <functional>
#include <string>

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

// Holds the signals that end a run (SIGINT, SIGTERM, SIGHUP) on this thread
// while it lives: one that comes meanwhile takes effect once they are let go,
// by its handler or by its default action, so that what the thread does in
// between (a file written and renamed into place) is not cut short. Another
// thread of the process may still take a signal meant for the process.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A temp file in flight. While it is recorded, a second signal that ends the
// run at once removes it first; its owner renames or removes it as usual and
// then forgets it (before the folder's descriptor is closed). The records are
// a fixed table of slots that the handler reads without a lock; a file made
// while every slot is taken goes unrecorded.
class InFlightTempFile {
 public:
  InFlightTempFile() = default;
  ~InFlightTempFile() { Forget(); }
  InFlightTempFile(const InFlightTempFile&) = delete;
  InFlightTempFile& operator=(const InFlightTempFile&) = delete;

  // Makes the file and records it: make returns the file's descriptor (or -1
  // with errno set) and sets name to its path relative to dirFd (AT_FDCWD:
  // the working folder). The signals are held on this thread from before the
  // file is made until it is recorded, and a signal that ends the run on
  // another thread meanwhile waits for the record (a second at most), so that
  // no moment leaves the file behind unrecorded. Returns make's result.
  int Make(int dirFd, const std::function<int(std::string& name)>& make);
  // Drops the record: the file was renamed or removed (a handler that removes
  // its old name meanwhile finds nothing there).
  void Forget() noexcept;

 private:
  int slot_ = -1;
};

// The first signal that a scope caught in this process; 0 for none.
int CaughtSignal();

// Ends the process by signo: its default disposition restored, the signal
// unblocked and raised. Async-signal-safe.
[[noreturn]] void EndBySignal(int signo);

// Tests: forget the signal caught.
void ResetCaughtSignalForTest();

}  // namespace support
