#pragma once
#include <string>

namespace support {

// The shortest text that reads back to the same double, with a decimal
// exponent ("e", a sign and at least two digits) when the exponent is below -4
// or at least 6: 1e+06, 1.234567e+06, 999999, 0.5, 1e-05. NaN and the
// infinities are "NaN", "+Inf" and "-Inf".
std::string FormatShortestG(double v);

}  // namespace support
