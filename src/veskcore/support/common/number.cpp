/*
 * Prints a double with the fewest digits that read back to the same value, choosing between fixed
 * and scientific notation by the decimal exponent.
 */
#include "support/common/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace support {

std::string FormatShortestG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(sci.ptr - buf));
  int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());
  // 100000 has exponent 5 and stays fixed; 1000000 has exponent 6 and becomes "1e+06".
  if (exponent < -4 || exponent >= 6) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

}  // namespace support
