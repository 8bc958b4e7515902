#pragma once
#include <string>

namespace veskv2::version {
// "2.37.0"; set by CMake from the project version.
extern const std::string Version;
// Set at build time (-DVESK_BUILD_NUMBER=, -DVESK_BUILD_TIME=).
extern const std::string BuildNumber;
extern const std::string BuildTime;
}  // namespace veskv2::version
