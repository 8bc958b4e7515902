#pragma once
// The object-store client's pauses between the tries of a request, taken by a
// test: while a RetryPausesTaken stands, each pause is recorded and ends at
// once (a pause that would end past its request's deadline is refused, and
// one whose cancel flag is raised ends the request, as the real ones do), so
// that a test sees the schedule without sleeping through it. One at a time.
#include <chrono>
#include <vector>

namespace testsupport {

class RetryPausesTaken {
 public:
  RetryPausesTaken();
  ~RetryPausesTaken();
  RetryPausesTaken(const RetryPausesTaken&) = delete;
  RetryPausesTaken& operator=(const RetryPausesTaken&) = delete;

  // The pauses asked for so far, in order.
  std::vector<std::chrono::milliseconds> Pauses() const;
  void Clear();
};

}  // namespace testsupport
