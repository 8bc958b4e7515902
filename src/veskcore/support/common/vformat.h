#pragma once
#include <cstdarg>
#include <string>

namespace support {

// printf-style formatting into a string; args is left for the caller to end.
std::string VFormat(const char* format, va_list args);

}  // namespace support
