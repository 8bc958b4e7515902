#include "support/common/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iterator>
#include <mutex>
#include <new>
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

// The temp files in flight, as the handler reads them: slots of pointers to
// records that do not change while they are published.
struct TempFiles {
  struct Entry {
    int dirFd;
    std::string name;
  };
  static constexpr size_t slots = 128;
  static inline std::atomic<Entry*> slot[slots] = {};
  // Files being made and recorded now (on threads that hold the signals).
  static inline std::atomic<int> making{0};
  // Set by the handler that ends the run: no file is made any more.
  static inline std::atomic<bool> ending{false};
  // How long that handler waits for the files being made to be recorded.
  static constexpr long waitForMakingNanos = 1'000'000'000;

  static void removeAll() {
    for (auto& s : slot) {
      if (const Entry* e = s.load(); e != nullptr) ::unlinkat(e->dirFd, e->name.c_str(), 0);
    }
  }
};

static_assert(std::atomic<TempFiles::Entry*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

namespace {

// Async-signal-safe: atomics, clock_gettime, nanosleep and unlinkat only.
void waitForTempFilesBeingMade() {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (TempFiles::making.load() != 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) >= TempFiles::waitForMakingNanos)
      return;
    timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
}

// Ends the run at once: the temp files in flight go first.
[[noreturn]] void endNow(int signo) {
  TempFiles::ending.store(true);
  waitForTempFilesBeingMade();
  TempFiles::removeAll();
  EndBySignal(signo);
}

// Whether standard output or error is a pipe (or socket) that nobody reads any more.
bool outputClosed() {
  pollfd fds[] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(fds, std::size(fds), 0) <= 0) return false;
  for (const pollfd& p : fds) {
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return true;
  }
  return false;
}

// Async-signal-safe: atomics, poll, sigaction, pthread_sigmask, raise and endNow's calls only.
void onSignal(int signo) {
  const int savedErrno = errno;
  SignalScopes::handling.fetch_add(1);
  int none = 0;
  if (signo == SIGPIPE) {
    if (outputClosed() && SignalScopes::caught.compare_exchange_strong(none, signo)) SignalScopes::raiseAll(signo);
  } else if (SignalScopes::caught.compare_exchange_strong(none, signo)) {
    SignalScopes::raiseAll(signo);
  } else {
    endNow(signo);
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

SignalsHeld::SignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int InFlightTempFile::Make(int dirFd, const std::function<int(std::string& name)>& make) {
  Forget();
  SignalsHeld held;
  TempFiles::making.fetch_add(1);
  if (TempFiles::ending.load()) {
    // The run ends on another thread, which removes what is recorded: nothing more is made.
    TempFiles::making.fetch_sub(1);
    for (;;) ::pause();
  }
  struct Made {
    ~Made() { TempFiles::making.fetch_sub(1); }
  } made;
  std::string name;
  const int fd = make(name);
  if (fd < 0) return fd;
  auto* entry = new (std::nothrow) TempFiles::Entry{dirFd, std::move(name)};
  for (size_t i = 0; entry != nullptr && i < TempFiles::slots; ++i) {
    TempFiles::Entry* none = nullptr;
    if (TempFiles::slot[i].compare_exchange_strong(none, entry)) {
      slot_ = static_cast<int>(i);
      return fd;
    }
  }
  delete entry;
  return fd;
}

void InFlightTempFile::Forget() noexcept {
  if (slot_ < 0) return;
  TempFiles::Entry* entry = TempFiles::slot[slot_].exchange(nullptr);
  slot_ = -1;
  // A handler that read the slot before may still be using the record.
  while (SignalScopes::handling.load() != 0) std::this_thread::yield();
  delete entry;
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
