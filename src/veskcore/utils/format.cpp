/*
 * Turns a double into display text with the support library's shortest-form formatter.
 */
#include "utils/format.h"

#include "support/common/number.h"

namespace veskv2::utils {

std::string FormatNumber(double v) { return support::FormatShortestG(v); }

}  // namespace veskv2::utils
