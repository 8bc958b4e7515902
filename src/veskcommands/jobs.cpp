/*
 * Decides whether a job has ended by searching finalJobStates; an unknown or empty status counts
 * as not ended.
 */
#include "veskcommands/jobs.h"

#include <algorithm>

namespace veskv2::cmd::vesk {

bool isFinalJobState(std::string_view status) {
  return std::find(finalJobStates.begin(), finalJobStates.end(), status) != finalJobStates.end();
}

}  // namespace veskv2::cmd::vesk
