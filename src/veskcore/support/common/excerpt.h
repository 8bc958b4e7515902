#pragma once
// How an error text quotes a value from outside (a reply, a file): by its
// first bytes only, so that one long value cannot make a line of any length.
#include <cstddef>
#include <string>
#include <string_view>

namespace support {

inline constexpr size_t ExcerptBytes = 64;

// value when it has at most ExcerptBytes bytes; else its first ExcerptBytes
// bytes, cut back to the start of a UTF-8 sequence, and "...".
inline std::string Excerpt(std::string_view value) {
  if (value.size() <= ExcerptBytes) return std::string(value);
  size_t cut = ExcerptBytes;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80; ++back) --cut;
  std::string out(value.substr(0, cut));
  out += "...";
  return out;
}

}  // namespace support
