/*
 * Judges whether a store's answer is worth another try, works out the pause before it and carries
 * the pause out. A pause read from the Retry-After header takes precedence in RetryPause over the
 * random back-off, and an absent or unreadable header leads to that back-off. PauseForRetry then
 * waits, and its false result means that the request must be given up. The state kept between
 * calls is two atomics: the jitter counter and the pause function a test may have set.
 */
#include "support/s3/retry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace support::s3 {

namespace {

// How often a pause looks at its cancel flag.
constexpr std::chrono::milliseconds pausePoll{20};

// A random number for the jitter: no state per thread (nothing to set up in
// a worker), one lock-free counter mixed by splitmix64.
uint64_t jitterRandom() {
  static std::atomic<uint64_t> state{
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ 0x853c49e6748fea9bULL};
  // fetch_add returns the old value, so the increment is added again to get this call's own.
  // Relaxed order is enough: concurrent callers need distinct values, not an order with other
  // memory.
  uint64_t z = state.fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The result is a view into the same characters and must not outlive them; a string of blanks only
// becomes empty.
std::string_view stripBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), read without the locale.
std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view s) {
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The size is tested first, which keeps every fixed position below within the string. The
  // weekday's letters are not checked.
  if (s.size() != 29 || s[3] != ',' || s[4] != ' ' || s.substr(25) != " GMT") return std::nullopt;
  auto number = [&](size_t at, size_t n, int& out) {
    const char* first = s.data() + at;
    auto [end, ec] = std::from_chars(first, first + n, out);
    // All n characters must be digits of the number, so a day written as "6 " is refused.
    return ec == std::errc() && end == first + n;
  };
  std::tm tm{};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!number(5, 2, day) || s[7] != ' ' || s[11] != ' ' || !number(12, 4, year) || s[16] != ' ' ||
      !number(17, 2, hour) || s[19] != ':' || !number(20, 2, minute) || s[22] != ':' || !number(23, 2, second)) {
    return std::nullopt;
  }
  const auto month = std::find(months.begin(), months.end(), s.substr(8, 3));
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month == months.end() || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  tm.tm_mday = day;
  tm.tm_mon = static_cast<int>(month - months.begin());
  // tm counts years from 1900 and months from 0, so Nov 1994 becomes 94 and 10.
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Reads the fields as UTC, where mktime would apply the local time zone.
  const time_t t = ::timegm(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

std::atomic<RetryPauser> pauserForTest{nullptr};

}  // namespace

bool RetriableStatus(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

// The comparison is exact, case included; an empty or unlisted code is not retriable.
bool RetriableCode(std::string_view code) {
  return code == "SlowDown" || code == "InternalError" || code == "ServiceUnavailable" || code == "RequestTimeout" ||
         code == "Throttling";
}

std::optional<std::chrono::milliseconds> RetryAfter(const support::http::HeaderList& headers,
                                                    std::chrono::system_clock::time_point now) {
  const std::string* header = support::http::FindHeader(headers, "Retry-After");
  if (header == nullptr) return std::nullopt;
  const std::string_view value = stripBlanks(*header);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A number too large for 64 bits is still a readable request for a long wait, so it gives the
    // cap and not "no header".
    if (ec == std::errc::result_out_of_range) return RetryAfterCap;
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    // Compared in seconds before the multiplication, which therefore cannot overflow: 19 gives
    // 19000 ms, 20 and above the cap.
    if (seconds >= static_cast<uint64_t>(RetryAfterCap.count() / 1000)) return RetryAfterCap;
    return std::chrono::milliseconds(seconds * 1000);
  }
  const auto at = httpDate(value);
  if (!at) return std::nullopt;
  // A date already reached means a pause of zero, unlike nullopt, which would make RetryPause
  // choose a random one.
  if (*at <= now) return std::chrono::milliseconds(0);
  // Rounded up, so that an uncapped pause does not end just before the date.
  return std::min(RetryAfterCap, std::chrono::ceil<std::chrono::milliseconds>(*at - now));
}

std::chrono::milliseconds RetryPause(int failed, std::optional<std::chrono::milliseconds> retryAfter) {
  if (retryAfter) return std::clamp(*retryAfter, std::chrono::milliseconds(0), RetryAfterCap);
  // Bounds the shift for any failed count; 200 << 20 still fits easily. After 3 failures the
  // ceiling is 200 << 2 = 800 ms, after 6 it is 6400, cut to 5000.
  const int doublings = std::clamp(failed - 1, 0, 20);
  const int64_t ceiling = std::min<int64_t>(RetryCap.count(), RetryBase.count() << doublings);
  // The + 1 makes the ceiling itself a possible result and keeps the divisor above zero.
  return std::chrono::milliseconds(static_cast<int64_t>(jitterRandom() % static_cast<uint64_t>(ceiling + 1)));
}

bool PauseBeforeRetry(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  const auto end = std::chrono::steady_clock::now() + d;
  // Refused before any sleep; a pause ending exactly at the deadline is refused too, as it leaves
  // no time for the try.
  if (deadline && end >= *deadline) return false;
  for (auto now = std::chrono::steady_clock::now();; now = std::chrono::steady_clock::now()) {
    // Looked at before the end of the pause is, so a raised flag wins even with d = 0 or during
    // the last slice.
    if (cancel != nullptr && cancel->load(std::memory_order_acquire)) return false;
    if (now >= end) return true;
    // Sleeps in slices so that the flag is seen soon after it is raised: 50 ms becomes about 20,
    // 20 and 10.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, pausePoll));
  }
}

void SetRetryPauserForTest(RetryPauser pauser) { pauserForTest.store(pauser, std::memory_order_release); }

bool PauseForRetry(std::chrono::milliseconds d, const std::atomic<bool>* cancel,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Loaded once, so the pointer that was tested is the one called; the test's function gets the
  // same arguments and its answer is returned unchanged.
  if (RetryPauser pauser = pauserForTest.load(std::memory_order_acquire)) return pauser(d, cancel, deadline);
  return PauseBeforeRetry(d, cancel, deadline);
}

}  // namespace support::s3
