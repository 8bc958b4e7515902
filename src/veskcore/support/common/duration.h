#pragma once
// Compact texts of durations and times of day for progress lines.
#include <chrono>
#include <string>

namespace support {

// Hours, minutes and seconds ("1h0m5s", "2.5s"); under a second in ms, µs or
// ns with decimals ("350.25ms"); zero is "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// The local time of day as HH:MM:SS (24-hour clock).
std::string TimeOfDay(std::chrono::system_clock::time_point t);

}  // namespace support
