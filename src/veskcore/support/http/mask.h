#pragma once
// Masking of credentials in texts written for diagnostics.
#include <span>
#include <string>
#include <string_view>

namespace support::http {

// The text that stands in for a masked value.
inline constexpr std::string_view kMasked = "****";

// Replaces the value of every query parameter named in names (compared
// without regard to case) wherever it appears in text, in URLs of a request
// line, a header or a JSON body alike. The value ends at "&", "#", a quote,
// a backslash (an escaped "&" in JSON) or white space.
std::string MaskQueryValues(std::string_view text, std::span<const std::string_view> names);

// In JSON text, replaces the values of the members named in keys (at any
// depth) by "****" in quotes, and every member value of an object held by a
// member named in objectKeys (the whole value when it is no object). The
// rest of the text is kept byte for byte. Text that is not JSON is returned
// unchanged.
std::string MaskJsonValues(std::string_view json, std::span<const std::string_view> keys,
                           std::span<const std::string_view> objectKeys);

}  // namespace support::http
