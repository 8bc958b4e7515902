#include "support/retry_pauses.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "support/s3/retry.h"

namespace testsupport {
namespace {

std::mutex pausesMu;
std::vector<std::chrono::milliseconds> pausesAsked;

bool takePause(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
               std::optional<std::chrono::steady_clock::time_point> deadline) {
  {
    std::lock_guard<std::mutex> lk(pausesMu);
    pausesAsked.push_back(d);
  }
  if (deadline && std::chrono::steady_clock::now() + d >= *deadline) return false;
  return cancel == nullptr || !cancel->load();
}

}  // namespace

RetryPausesTaken::RetryPausesTaken() {
  Clear();
  support::s3::SetRetryPauserForTest(takePause);
}

RetryPausesTaken::~RetryPausesTaken() { support::s3::SetRetryPauserForTest(nullptr); }

std::vector<std::chrono::milliseconds> RetryPausesTaken::Pauses() const {
  std::lock_guard<std::mutex> lk(pausesMu);
  return pausesAsked;
}

void RetryPausesTaken::Clear() {
  std::lock_guard<std::mutex> lk(pausesMu);
  pausesAsked.clear();
}

}  // namespace testsupport
