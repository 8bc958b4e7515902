/*
 * Date-time text is parsed into a Time and printed again here, and the texts that must be refused
 * are listed beside the ones that must pass. The remaining tests build Time values directly and
 * check comparison, Unix seconds, rollover of calendar fields and the year limits of strict
 * formatting. Each test stands alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "sdk/model_time.h"

namespace {

using veskv2::sdk::Time;

TEST(TimeText, ParseAndFormat) {
  // Each pair is the input and the text expected back. Trailing zeros of the fraction go, a tenth
  // digit is dropped, and a zero offset of either sign prints as Z.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.120000000+02:00", "2024-01-02T03:04:05.12+02:00"},
      {"2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.5-07:30", "2024-01-02T03:04:05.5-07:30"},
      {"2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999+23:59", "9999-12-31T23:59:59.999999999+23:59"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
      {"1969-12-31T23:59:59.000000001Z", "1969-12-31T23:59:59.000000001Z"},
  };
  for (const auto& [in, want] : cases) {
    auto t = Time::Parse(in);
    ASSERT_TRUE(t.ok()) << in << ": " << t.error().Text();
    EXPECT_EQ(t->Format(), want) << in;
  }
}

TEST(TimeText, RefusesWhatIsNotRfc3339) {
  // The offset +24:00 is refused here, while +23:59 passes in the table above.
  for (const char* in :
       {"", "2024-01-02", "2024-01-02 03:04:05Z", "2024-01-02t03:04:05Z", "2024-01-02T03:04:05z", "2024-01-02T03:04:05",
        "2024-13-02T03:04:05Z", "2023-02-29T03:04:05Z", "2024-04-31T00:00:00Z", "2024-01-02T24:00:00Z",
        "2024-01-02T23:60:00Z", "2024-01-02T23:59:60Z", "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+0200",
        "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05,5Z", "24-01-02T03:04:05Z", "2024-01-02T03:04:05Zjunk"}) {
    EXPECT_FALSE(Time::Parse(in).ok()) << in;
  }
}

TEST(TimeValue, ZeroOffsetAndInstants) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.UnixSeconds(), -62135596800);

  auto a = *Time::Parse("2024-01-02T05:04:05+02:00");
  auto b = *Time::Parse("2024-01-02T03:04:05Z");
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a == b);  // same instant, different offset
  EXPECT_EQ(a.OffsetSeconds(), 7200);
  EXPECT_EQ(a.UnixSeconds(), 1704164645);
  EXPECT_EQ(Time::Unix(1704164645).Format(), "2024-01-02T03:04:05Z");
  // A nanosecond count of -1 borrows from the second, which gives the instant just before the
  // epoch.
  EXPECT_TRUE(Time::Unix(0, -1).Before(Time::Unix(0)));
  // Month 13 of 2023 rolls over into January 2024.
  EXPECT_EQ(Time::Date(2023, 13, 1).Format(), "2024-01-01T00:00:00Z");
  EXPECT_EQ(Time::Date(2024, 3, 1, 0, 0, 0, 0, -3600).Year(), 2024);
  // Fields are read in the value's own offset: 00:30 at +01:00 is still 29 February in UTC, yet
  // the day is 1.
  EXPECT_EQ(Time::Date(2024, 3, 1, 0, 30, 0, 0, 3600).Day(), 1);
  // A time point carries no offset, so the +02:00 of a is gone and the result equals the UTC value
  // even under the strict ==.
  EXPECT_EQ(Time::FromTimePoint(a.TimePoint()), Time::Unix(1704164645));
}

TEST(TimeValue, StrictFormatKeepsYearsZeroTo9999) {
  EXPECT_TRUE(Time::Date(0, 1, 1).FormatStrict().ok());
  EXPECT_TRUE(Time::Date(9999, 12, 31, 23, 59, 59).FormatStrict().ok());
  EXPECT_FALSE(Time::Date(10000, 1, 1).FormatStrict().ok());
  EXPECT_FALSE(Time::Date(-1, 12, 31).FormatStrict().ok());
  // the year is that of the time's own offset (in UTC this one is in 10000)
  EXPECT_TRUE(Time::Parse("9999-12-31T23:30:00-01:00")->FormatStrict().ok());
}

}  // namespace
