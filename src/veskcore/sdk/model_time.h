#pragma once
// A point in time as the REST service exchanges it: an instant with
// nanoseconds and the zone offset it was given in. The zero value is
// 0001-01-01T00:00:00Z.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/common/error.h"

namespace veskv2::sdk {

class Time {
 public:
  Time() = default;

  // From seconds and nanoseconds since 1970-01-01T00:00:00Z, shown at the
  // given offset (seconds east of UTC).
  static Time Unix(int64_t sec, int32_t nsec = 0, int32_t offsetSeconds = 0);
  // From a civil date and time at the given offset; fields out of their usual
  // range carry over (month 13 is January of the next year).
  static Time Date(int64_t year, int month, int day, int hour = 0, int min = 0, int sec = 0, int32_t nsec = 0,
                   int32_t offsetSeconds = 0);
  static Time FromTimePoint(std::chrono::system_clock::time_point tp);
  static Time Now();

  // RFC 3339 text: "2006-01-02T15:04:05Z" or with "+07:00"/"-07:00", an
  // optional fraction after "." of up to nine significant digits (more digits
  // are truncated). Fields are range-checked (day against its month).
  static support::Result<Time> Parse(std::string_view text);

  // RFC 3339 with the fraction's trailing zeros dropped (none when zero) and
  // "Z" for a zero offset.
  std::string Format() const;
  // As Format, but fails when the year lies outside 0..9999 (what JSON carries).
  support::Result<std::string> FormatStrict() const;

  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }
  int64_t UnixSeconds() const;
  int32_t Nanosecond() const { return nsec_; }
  int32_t OffsetSeconds() const { return offset_; }
  std::chrono::system_clock::time_point TimePoint() const;

  // Civil fields at the time's own offset.
  int64_t Year() const;
  int Month() const;
  int Day() const;

  // Same instant (offsets may differ).
  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  bool Before(const Time& o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }
  bool After(const Time& o) const { return o.Before(*this); }
  // Same instant and same offset.
  bool operator==(const Time& o) const = default;

 private:
  int64_t sec_ = 0;     // seconds since 0001-01-01T00:00:00Z
  int32_t nsec_ = 0;    // 0..999999999
  int32_t offset_ = 0;  // seconds east of UTC
};

}  // namespace veskv2::sdk
