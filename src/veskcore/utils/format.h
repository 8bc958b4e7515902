#pragma once
// Default text forms of plain values, as the table output and log messages show them.
#include <string>

namespace veskv2::utils {

// The shortest text that reads back to the same double, with a decimal
// exponent ("e", a sign and at least two digits) when the exponent is below -4
// or at least 6: 1e+06, 1.234567e+06, 999999, 0.5, 1e-05. NaN and the
// infinities are "NaN", "+Inf" and "-Inf".
std::string FormatNumber(double v);

}  // namespace veskv2::utils
