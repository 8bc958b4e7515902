#pragma once
// What a worker thread of an engine meets that is no error value (memory that
// cannot be had, a thread that cannot be started) fails its file, not the
// process: an exception that leaves a thread's function calls std::terminate.
#include <exception>
#include <new>
#include <string>

#include "support/common/error.h"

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

// Runs one attempt of a worker's job (returning support::Err); what it throws
// is its error.
template <class Attempt>
support::Err Guarded(Attempt&& attempt) noexcept {
  try {
    return attempt();
  } catch (const std::exception& e) {
    return ThrownError(e);
  }
}

}  // namespace veskv2::transfer
