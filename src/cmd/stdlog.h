#pragma once
// The standard logger of the frame: one line on standard error with the date
// and time prefix.
#include <string_view>

namespace veskv2::cmd {
void stdLog(std::string_view line);
}  // namespace veskv2::cmd
