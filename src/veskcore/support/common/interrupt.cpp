/*
 * Keeps the process-wide interrupt state and swaps the signal handlers in and out. InterruptScope
 * counts its open instances under a mutex: the first saves the old dispositions and installs
 * onSignal, the last puts them back. The handler records the signal in atomics, which the query
 * functions and InterruptedError read from any thread.
 */
#include "support/common/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <mutex>

namespace support {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

std::atomic<bool> raised{false};
std::atomic<int> raisedBy{0};
std::atomic<int> signalsSeen{0};

constexpr int handled[] = {SIGINT, SIGTERM};

std::mutex scopeMu;
int openScopes = 0;  // under scopeMu
struct sigaction before[std::size(handled)];

// Async-signal-safe: atomics and _exit only.
void onSignal(int signo) {
  // The count is not reset when scopes close, so it spans the whole process. A second SIGINT exits
  // with 128 + 2 = 130.
  if (signalsSeen.fetch_add(1) > 0) _exit(128 + signo);
  // Stored before the flag, so code that sees the flag raised can already read which signal it
  // was.
  raisedBy.store(signo);
  raised.store(true);
}

}  // namespace

const std::atomic<bool>& InterruptFlag() { return raised; }

int InterruptSignal() { return raisedBy.load(); }

Error InterruptedError(const std::string& what) {
  auto detail = std::make_shared<Interrupted>();
  detail->signal = raisedBy.load();
  const char* name = detail->signal == SIGTERM ? "SIGTERM" : "SIGINT";
  return Error(what + " interrupted by " + name, std::move(detail));
}

InterruptScope::InterruptScope() {
  std::lock_guard<std::mutex> lk(scopeMu);
  if (openScopes++ > 0) return;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Blocks both signals while the handler runs, so one cannot interrupt it on the same thread
  // halfway through its stores.
  for (int s : handled) sigaddset(&sa.sa_mask, s);
  // Blocking calls elsewhere go on; the transfers see the flag through their own checks.
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(handled); ++i) sigaction(handled[i], &sa, &before[i]);
}

InterruptScope::~InterruptScope() {
  std::lock_guard<std::mutex> lk(scopeMu);
  if (--openScopes > 0) return;
  for (size_t i = 0; i < std::size(handled); ++i) sigaction(handled[i], &before[i], nullptr);
}

void RaiseInterruptForTest(int signal) {
  // Counts as the first signal, so a real one arriving afterwards in an open scope ends the
  // process.
  signalsSeen.store(1);
  raisedBy.store(signal);
  raised.store(true);
}

void ResetInterruptForTest() {
  raised.store(false);
  raisedBy.store(0);
  signalsSeen.store(0);
}

}  // namespace support
