#pragma once
// The states in which a server-side job has ended.
#include <array>
#include <string_view>

namespace veskv2::cmd::vesk {

inline constexpr std::array<std::string_view, 4> finalJobStates = {"STOPPED", "SUCCEEDED", "PARTIALLY_SUCCEEDED",
                                                                   "FAILED"};

// True when status is one of finalJobStates (exact, case-sensitive).
bool isFinalJobState(std::string_view status);

}  // namespace veskv2::cmd::vesk
