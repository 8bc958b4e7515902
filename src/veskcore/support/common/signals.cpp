#include "support/common/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <mutex>
#include <thread>

namespace support {

static_assert(std::atomic<SignalScope*>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

// The open scopes, a list that the handler walks without a lock.
struct SignalScopes {
  static constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

  static inline std::atomic<SignalScope*> first{nullptr};
  static inline std::atomic<int> caught{0};
  // Handlers running now: a closing scope waits for them before its token may go.
  static inline std::atomic<int> handling{0};

  static inline std::mutex mu;
  static inline int open = 0;                                      // under mu
  static inline bool installed[std::size(handled)] = {};           // under mu
  static inline struct sigaction before[std::size(handled)] = {};  // under mu

  static void raiseAll(int signo) {
    for (SignalScope* s = first.load(); s != nullptr; s = s->next_.load()) s->token_->Cancel(signo);
  }
};

namespace {

// Whether standard output or error is a pipe (or socket) that nobody reads any more.
bool outputClosed() {
  pollfd fds[] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(fds, std::size(fds), 0) <= 0) return false;
  for (const pollfd& p : fds) {
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return true;
  }
  return false;
}

// Async-signal-safe: atomics, poll, sigaction, pthread_sigmask and raise only.
void onSignal(int signo) {
  const int savedErrno = errno;
  SignalScopes::handling.fetch_add(1);
  int none = 0;
  if (signo == SIGPIPE) {
    if (outputClosed() && SignalScopes::caught.compare_exchange_strong(none, signo)) SignalScopes::raiseAll(signo);
  } else if (SignalScopes::caught.compare_exchange_strong(none, signo)) {
    SignalScopes::raiseAll(signo);
  } else {
    EndBySignal(signo);
  }
  SignalScopes::handling.fetch_sub(1);
  errno = savedErrno;
}

bool ignored(const struct sigaction& sa) { return (sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == SIG_IGN; }

}  // namespace

SignalScope::SignalScope(CancelToken& token) : token_(&token) {
  std::lock_guard<std::mutex> lk(SignalScopes::mu);
  next_.store(SignalScopes::first.load());
  SignalScopes::first.store(this);
  if (int signo = SignalScopes::caught.load(); signo != 0) token.Cancel(signo);
  if (SignalScopes::open++ > 0) return;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : SignalScopes::handled) sigaddset(&sa.sa_mask, s);
  // Blocking calls elsewhere go on; the work sees its token through its own checks.
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(SignalScopes::handled); ++i) {
    const int s = SignalScopes::handled[i];
    SignalScopes::installed[i] = false;
    if (sigaction(s, nullptr, &SignalScopes::before[i]) != 0 || ignored(SignalScopes::before[i])) continue;
    SignalScopes::installed[i] = sigaction(s, &sa, nullptr) == 0;
  }
}

SignalScope::~SignalScope() {
  {
    std::lock_guard<std::mutex> lk(SignalScopes::mu);
    std::atomic<SignalScope*>* link = &SignalScopes::first;
    while (link->load() != this) link = &link->load()->next_;
    link->store(next_.load());
    if (--SignalScopes::open == 0) {
      for (size_t i = 0; i < std::size(SignalScopes::handled); ++i) {
        if (SignalScopes::installed[i]) sigaction(SignalScopes::handled[i], &SignalScopes::before[i], nullptr);
        SignalScopes::installed[i] = false;
      }
    }
  }
  // A handler may still be on its way through this scope (on another thread).
  while (SignalScopes::handling.load() != 0) std::this_thread::yield();
}

int CaughtSignal() { return SignalScopes::caught.load(); }

void EndBySignal(int signo) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  // Not reached for the signals handled here, whose default action ends the process.
  _exit(128 + signo);
}

void ResetCaughtSignalForTest() { SignalScopes::caught.store(0); }

}  // namespace support
