#pragma once
// Words for a POSIX shell command line.
#include <string>
#include <string_view>

namespace support {

// s as one single-quoted word: a ' inside is closed, escaped and reopened.
inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace support
