#pragma once
// What a worker thread of an engine meets that is no error value (memory that
// cannot be had, a thread that cannot be started) fails its file, not the
// process: an exception that leaves a thread's function calls std::terminate.
// A worker hands every file it took back with its result, whatever ran out.
#include <sys/mman.h>

#include <cstddef>
#include <exception>
#include <new>
#include <string>

#include "support/common/error.h"
#include "utils/output.h"

namespace veskv2::transfer {

// The error of an exception that a job threw: "out of memory" for memory
// that cannot be had, else the exception's text.
inline support::Error ThrownError(const std::exception& e) noexcept {
  const support::Error outOfMemory("out of memory");  // short enough to need no memory of its own
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return outOfMemory;
  try {
    return support::Error(e.what());
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
}

// Runs one attempt of a worker's job (returning support::Err or a
// support::Result); what it throws is its error.
template <class Attempt>
auto Guarded(Attempt&& attempt) noexcept -> decltype(attempt()) {
  try {
    return attempt();
  } catch (const std::exception& e) {
    return ThrownError(e);
  }
}

// Runs print, which prints a line of a worker's progress (its pieces made
// inside it); false, with nothing printed, when memory for the line cannot
// be had.
template <class Print>
bool PrintIfMemory(Print&& print) noexcept {
  try {
    print();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Memory held while the workers run and given back before the engine writes
// its report, so that the lines that name the files can be made once the
// workers have used up what the process may have (its address space, or what
// the system commits to it). Nothing of it is touched.
class ReportReserve {
 public:
  static constexpr size_t Bytes = size_t{1} << 20;
  ReportReserve() noexcept
      : block_(::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~ReportReserve() { Release(); }
  ReportReserve(const ReportReserve&) = delete;
  ReportReserve& operator=(const ReportReserve&) = delete;
  void Release() noexcept {
    if (block_ != MAP_FAILED) ::munmap(block_, Bytes);
    block_ = MAP_FAILED;
  }

 private:
  void* block_;
};

}  // namespace veskv2::transfer
