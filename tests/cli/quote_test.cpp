/*
 * Checks how Quote turns a byte string, and QuoteRune a single code point, into an escaped literal
 * in the style of Go. Printable characters stay as they are, while control characters, invisible
 * characters and invalid bytes become escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/cli/cli.h"

namespace {

using support::cli::Quote;
using support::cli::QuoteRune;

TEST(Quote, EscapesLikeGoStrings) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc def", R"("abc def")"},
      {"a\"b\\c'd", R"("a\"b\\c'd")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // U+FFFD itself is printable
      {"\xff", R"("\xff")"},                          // not UTF-8
      {"a\xe2\x82", R"("a\xe2\x82")"},                // cut sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                    // no-break space
      {"\xc2\xad", R"("\u00ad")"},                    // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},                // zero width space
      {"\xe2\x80\xa8", R"("\u2028")"},                // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},                // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},                // private use
      {"\xef\xbf\xbf", R"("\uffff")"},                // non-character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},        // language tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.out;
}

// Here the single quote is escaped and the double quote is not, the reverse of Quote.
TEST(Quote, SingleCharacters) {
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune('\\'), R"('\\')");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0x01), R"('\x01')");
  // Taken as the code point U+00FF, which is c3 bf in UTF-8, and not as a stray byte as in Quote.
  EXPECT_EQ(QuoteRune(0xff), "'\xc3\xbf'");
  // A surrogate is not a character on its own, so U+FFFD takes its place.
  EXPECT_EQ(QuoteRune(0xd800), "'\xef\xbf\xbd'");
}

}  // namespace
