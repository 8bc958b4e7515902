/*
 * Turns the build's version texts into shared strings, which other files' global initialisers may
 * run before.
 */
#include "version/version.h"

#include "version/build_info.h"

namespace veskv2::version {
const std::string Version = VESK_VERSION_TEXT;
const std::string BuildNumber = VESK_BUILD_NUMBER_TEXT;
const std::string BuildTime = VESK_BUILD_TIME_TEXT;
}  // namespace veskv2::version
