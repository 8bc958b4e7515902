/*
 * Measures the formatted text first, then writes it.
 */
#include "support/common/vformat.h"

#include <cstdio>

namespace support {

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up its list; args must stay fresh for writing.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // Room for vsnprintf's NUL, trimmed below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  return text;
}

}  // namespace support
