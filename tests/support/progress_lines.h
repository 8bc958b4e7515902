#pragma once
// Reading the progress lines of the transfer engines in tests: the output
// cut into lines, and the patterns of their times of day and durations.
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

// The lines of out without their "\n" (a last line without one included).
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> ls;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    ls.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return ls;
}

// How many of the lines match re as a whole.
inline size_t CountMatching(const std::vector<std::string>& ls, const std::string& re) {
  std::regex r(re);
  size_t n = 0;
  for (const auto& l : ls) n += std::regex_match(l, r) ? 1 : 0;
  return n;
}

// s as a pattern that matches s itself.
inline std::string QuoteRe(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

// A time of day (HH:MM:SS) and a compact duration (1h0m5s, 2.5s, 350.25ms).
inline const std::string TimeRe = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";
inline const std::string DurationRe = "[0-9.]+(h|m|s|ms|\xC2\xB5s|ns)([0-9.]+(m|s))*";

}  // namespace testsupport
