/*
 * Converts between calendar dates, Unix seconds and RFC 3339 text for the Time type. A Time stores
 * seconds counted from the year 1, nanoseconds, and a zone offset that affects only how the
 * instant is shown. The builders end in Unix, which normalises the nanoseconds, so the other
 * methods can rely on a value from 0 to 999999999. Parse checks each range before it calls Date,
 * because Date carries excess values over instead of rejecting them.
 */
#include "sdk/model_time.h"

#include <cstdio>

#include "support/common/excerpt.h"

namespace veskv2::sdk {
namespace {

constexpr int64_t kUnixToInternal = 62135596800;  // seconds from 0001-01-01 to 1970-01-01

// Rounds towards minus infinity, where plain division rounds towards zero. Moments before 1970
// need this: floorDiv(-1, 86400) is -1, the day before, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that the leap day falls at the end: January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day within the March-based year, with March 1 as 0. January 1 gives (153 * 10 + 2) / 5 + 1 - 1
  // = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era 4
  // and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t y;
  int m, d, hh, mm, ss;
};

Civil civilFromUnix(int64_t unixSec) {
  int64_t days = floorDiv(unixSec, 86400);
  // Never negative, thanks to the floor above: -1 second gives day -1 and rem 86399, which is
  // 23:59:59 on 1969-12-31.
  int64_t rem = unixSec - days * 86400;
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous year, so one is added back.
  Civil c{yoe + era * 400 + (m <= 2), m, d, 0, 0, 0};
  c.hh = static_cast<int>(rem / 3600);
  c.mm = static_cast<int>(rem / 60 % 60);
  c.ss = static_cast<int>(rem % 60);
  return c;
}

bool isLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// m must be from 1 to 12, as it indexes the table.
int daysIn(int m, int64_t y) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits and fails if the text is too short or holds anything else; out may hold a
// partial value after a failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t k = pos; k < pos + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

}  // namespace

Time Time::Unix(int64_t sec, int32_t nsec, int32_t offsetSeconds) {
  // Carries whole seconds out of nsec, and must run before nsec is reduced. With nsec -1, sec
  // drops by one and nsec becomes 999999999.
  sec += floorDiv(nsec, 1000000000);
  nsec = static_cast<int32_t>(nsec - floorDiv(nsec, 1000000000) * 1000000000);
  Time t;
  t.sec_ = sec + kUnixToInternal;
  t.nsec_ = nsec;
  t.offset_ = offsetSeconds;
  return t;
}

Time Time::Date(int64_t year, int month, int day, int hour, int min, int sec, int32_t nsec, int32_t offsetSeconds) {
  // Months outside 1 to 12 move the year: month 13 becomes January of the next year, and month 0
  // December of the previous one.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  year += floorDiv(m0, 12);
  m0 -= floorDiv(m0, 12) * 12;
  // The day is added to the first of the month, so day 0 is the last day of the month before.
  int64_t days = daysFromCivil(year, m0 + 1, 1) + (day - 1);
  int64_t local = days * 86400 + int64_t{hour} * 3600 + int64_t{min} * 60 + sec;
  // Local time minus the offset is UTC: 12:00 at offset 7200 is stored as 10:00 UTC.
  return Unix(local - offsetSeconds, nsec, offsetSeconds);
}

Time Time::FromTimePoint(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  // Floors so that times before 1970 still give a non-negative nanosecond part.
  int64_t sec = floorDiv(ns, 1000000000);
  return Unix(sec, static_cast<int32_t>(ns - sec * 1000000000), 0);
}

Time Time::Now() { return FromTimePoint(std::chrono::system_clock::now()); }

int64_t Time::UnixSeconds() const { return sec_ - kUnixToInternal; }

std::chrono::system_clock::time_point Time::TimePoint() const {
  // Drops whatever is finer than the clock's own tick, and the zone offset is not carried along.
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(UnixSeconds()) + std::chrono::nanoseconds(nsec_)));
}

// The offset is added first, so year, month and day are those of the local calendar: 23:30 UTC at
// offset 3600 is already the next day.
int64_t Time::Year() const { return civilFromUnix(UnixSeconds() + offset_).y; }
int Time::Month() const { return civilFromUnix(UnixSeconds() + offset_).m; }
int Time::Day() const { return civilFromUnix(UnixSeconds() + offset_).d; }

support::Result<Time> Time::Parse(std::string_view s) {
  auto fail = [&](const char* why) { return support::Error("parsing time \"" + support::Excerpt(s) + "\": " + why); };
  int y, mo, d, hh, mi, ss;
  // The length test has to come before the fixed positions are indexed; 19 characters reach up to
  // the seconds.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, ss)) {
    return fail("not an RFC 3339 date-time");
  }
  if (mo < 1 || mo > 12) return fail("month out of range");
  // Relies on the month check before it, since daysIn indexes by month.
  if (d < 1 || d > daysIn(mo, y)) return fail("day out of range");
  if (hh > 23) return fail("hour out of range");
  if (mi > 59) return fail("minute out of range");
  if (ss > 59) return fail("second out of range");
  size_t i = 19;
  int32_t nsec = 0;
  // A dot with no digit after it is not consumed, so it stays in the zone text and is rejected
  // there.
  if (i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are skipped without rounding.
      if (n < 9) {
        nsec = nsec * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500000000.
    for (; n < 9; ++n) nsec *= 10;
  }
  int32_t offset = 0;
  // Everything left must be the zone, so a missing zone or trailing text fails below.
  std::string_view zone = s.substr(i);
  if (zone != "Z") {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
        !digits(zone, 4, 2, om)) {
      return fail("not an RFC 3339 date-time");
    }
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) * 60 = -19800.
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  return Date(y, mo, d, hh, mi, ss, nsec, offset);
}

std::string Time::Format() const {
  Civil c = civilFromUnix(UnixSeconds() + offset_);
  char buf[64];
  int n;
  // The sign is written apart so that the year keeps four digits: -1 prints as "-0001".
  if (c.y < 0) {
    n = std::snprintf(buf, sizeof buf, "-%04lld", static_cast<long long>(-c.y));
  } else {
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(c.y));
  }
  std::string out(buf, static_cast<size_t>(n));
  n = std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d", c.m, c.d, c.hh, c.mm, c.ss);
  out.append(buf, static_cast<size_t>(n));
  if (nsec_ != 0) {
    // Trailing zeros are cut, so 500000000 prints as ".5"; nsec_ is not zero here, so at least one
    // digit remains.
    n = std::snprintf(buf, sizeof buf, ".%09d", nsec_);
    while (n > 1 && buf[n - 1] == '0') --n;
    out.append(buf, static_cast<size_t>(n));
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    // The size and the sign are printed separately, which keeps the minus when the hour is 0:
    // -1800 prints as "-00:30".
    int off = offset_ < 0 ? -offset_ : offset_;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

support::Result<std::string> Time::FormatStrict() const {
  int64_t y = Year();
  // RFC 3339 has room for four year digits only. The local year is tested, so 9999-12-31 23:30 UTC
  // at offset 3600 is refused as year 10000.
  if (y < 0 || y > 9999) return support::Error("date-time " + Format() + ": year outside of range [0,9999]");
  return Format();
}

}  // namespace veskv2::sdk
