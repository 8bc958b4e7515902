/*
 * Checks how control characters, invalid UTF-8 and special characters are written as escapes. The
 * first tests call the shared escaping function directly, with one rule switched on at a time, and
 * go through the table of control letters. The last one sends the same characters through the JSON
 * writer, the logger and the terminal filter, which build on those rules but must each keep their
 * own output.
 */
#include "support/common/escape.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "support/json/json.h"
#include "support/term/term.h"
#include "utils/logger/logger.h"

namespace {

using support::EscapeForm;
using support::EscapeRules;
using support::InvalidUtf8;
using namespace std::string_literals;

// The text is appended after an opening bracket, so a function that replaced the output instead of
// adding to it would fail.
std::string escaped(std::string_view text, const EscapeRules& rules) {
  std::string out = "[";
  support::AppendEscaped(out, text, rules);
  return out + "]";
}

// Each rule changes only what it names.
TEST(Escape, EachRuleWritesItsForm) {
  struct Case {
    const char* what;
    EscapeRules rules;
    std::string text, want;
  };
  // C0 characters must be set to Keep here: rules that leave this field out write them by byte, as
  // the "C0 by byte" case shows.
  const EscapeRules none{.letters = "", .c0 = EscapeForm::Keep};
  // Invalid bytes are handled one at a time: the surrogate ED A0 80 gives three replacements, and
  // after the cut-off E6 97 the "!" is kept. The pair C2 9B is the single character U+009B and is
  // escaped as one, while U+00A0 lies just past the C1 range and stays.
  const Case cases[] = {
      {"nothing to escape", none, "\x01\x7f\"\\<\xc2\x80\xff\xe2\x80\xa8", "[\x01\x7f\"\\<\xc2\x80\xff\xe2\x80\xa8]"},
      {"letters, only those named", {.letters = "\n\t", .c0 = EscapeForm::Hex}, "\n\t\r\a", "[\\n\\t\\x0d\\x07]"},
      {"every letter", {.letters = "\a\b\t\n\v\f\r"}, "\a\b\t\n\v\f\r", "[\\a\\b\\t\\n\\v\\f\\r]"},
      {"C0 by byte", {.letters = ""}, "a\0b\x1b\x1f"s, "[a\\x00b\\x1b\\x1f]"},
      {"C0 by code point", {.letters = "", .c0 = EscapeForm::Unicode}, "\x1b\n", "[\\u001b\\u000a]"},
      {"DEL by byte", {.letters = "", .del = EscapeForm::Hex}, "\x7f", "[\\x7f]"},
      {"DEL by code point", {.letters = "", .del = EscapeForm::Unicode}, "\x7f", "[\\u007f]"},
      {"C1 by code point",
       {.letters = "", .c1 = EscapeForm::Unicode},
       "\xc2\x9b\xc2\x80\xc2\xa0",
       "[\\u009b\\u0080\xc2\xa0]"},
      {"C1 by code point value", {.letters = "", .c1 = EscapeForm::Hex}, "\xc2\x9b", "[\\x9b]"},
      {"invalid bytes by value", {.letters = "", .invalid = InvalidUtf8::Hex}, "\x9b\xe6\x97!", "[\\x9b\\xe6\\x97!]"},
      {"invalid bytes replaced",
       {.letters = "", .invalid = InvalidUtf8::Replacement},
       "\xed\xa0\x80",
       "[\\ufffd\\ufffd\\ufffd]"},
      {"quote and backslash", {.letters = "", .quoteAndBackslash = true}, "a\"b\\c'", "[a\\\"b\\\\c']"},
      {"html", {.letters = "", .html = true}, "<a>&b", "[\\u003ca\\u003e\\u0026b]"},
      {"line separators",
       {.letters = "", .lineSeparators = true},
       "\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xaa",
       "[\\u2028|\\u2029|\xe2\x80\xaa]"},
      {"other text kept whole",
       {.letters = "", .c1 = EscapeForm::Unicode, .invalid = InvalidUtf8::Hex},
       "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "[caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80]"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text, c.rules), c.want) << c.what;
}

TEST(Escape, ControlLetters) {
  const std::string letters = "abtnvfr";
  for (char32_t c = 0; c < 0x100; ++c) {
    // The seven letters follow the codes 0x07 to 0x0D in order, so a newline, 0x0A, is at index 3,
    // which is "n". Every other code below 0x100 gives 0.
    const char want = c >= 0x07 && c <= 0x0D ? letters[c - 0x07] : 0;
    EXPECT_EQ(support::ControlLetter(c), want) << unsigned(c);
  }
}

// The three writers share the table and keep their own forms: one character
// of each kind through each of them.
TEST(Escape, EachWriterKeepsItsForms) {
  auto json = [](std::string_view s) {
    std::string out;
    support::json::AppendQuoted(out, s, true);
    return out;
  };
  auto logged = [](std::string_view s) {
    const veskv2::utils::logger::Arg args[] = {veskv2::utils::logger::Arg(s)};
    return veskv2::utils::logger::GetMessage("%q", std::span(args));
  };
  struct Case {
    std::string text, json, logged, terminal;
  };
  // The byte FF shows the difference best: JSON replaces it, the logger passes it through and the
  // terminal filter writes its value. The terminal filter also adds no quotes and leaves quotes
  // and backslashes alone.
  const Case cases[] = {
      {"\n", "\"\\n\"", "\"\\n\"", "\\n"},
      {"\a", "\"\\u0007\"", "\"\\a\"", "\\a"},
      {"\x1b", "\"\\u001b\"", "\"\\x1b\"", "\\x1b"},
      {"\x7f", "\"\x7f\"", "\"\\x7f\"", "\\x7f"},
      {"\xc2\x9b", "\"\xc2\x9b\"", "\"\xc2\x9b\"", "\\u009b"},
      {"\xff", "\"\\ufffd\"", "\"\xff\"", "\\xff"},
      {"\"\\", "\"\\\"\\\\\"", "\"\\\"\\\\\"", "\"\\"},
      {"<&>", "\"\\u003c\\u0026\\u003e\"", "\"<&>\"", "<&>"},
      {"\xe2\x80\xa8", "\"\\u2028\"", "\"\xe2\x80\xa8\"", "\xe2\x80\xa8"},
  };
  for (const auto& c : cases) {
    // The terminal form labels a failure because its control characters are already escaped.
    EXPECT_EQ(json(c.text), c.json) << c.terminal;
    EXPECT_EQ(logged(c.text), c.logged) << c.terminal;
    EXPECT_EQ(support::term::EscapeControls(c.text), c.terminal) << c.terminal;
  }
}

}  // namespace
