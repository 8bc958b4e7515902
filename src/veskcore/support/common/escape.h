#pragma once
// The escapes of control characters, one table for every writer that shows
// text escaped: JSON strings (support/json), the quoted values of the
// logger's messages (utils/logger), the lines of the terminal (support/term).
// Each writer states its own rules in the terms below; the forms are these:
// a letter (\n), a byte (\x1b) or JSON's code point (\u001b).
#include <string>
#include <string_view>

namespace support {

// How a control character is written when a rule speaks of it.
enum class EscapeForm : unsigned char {
  Keep,     // as it is
  Hex,      // \xhh, the byte (for C1 characters: the code point)
  Unicode,  // \u00hh, the code point
};

// What becomes of each byte that is not part of valid UTF-8 (a cut, overlong
// or surrogate sequence, a lone continuation byte).
enum class InvalidUtf8 : unsigned char {
  Keep,         // as it is
  Hex,          // \xhh
  Replacement,  // \ufffd
};

struct EscapeRules {
  // The C0 controls written by their letter, a subset of "\a\b\t\n\v\f\r"
  // (written \a \b \t \n \v \f \r).
  std::string_view letters;
  EscapeForm c0 = EscapeForm::Hex;    // the other C0 controls (U+0000 to U+001F)
  EscapeForm del = EscapeForm::Keep;  // DEL (U+007F)
  EscapeForm c1 = EscapeForm::Keep;   // U+0080 to U+009F (valid UTF-8 only)
  InvalidUtf8 invalid = InvalidUtf8::Keep;
  bool quoteAndBackslash = false;  // '"' and '\' preceded by '\'
  bool html = false;               // '<', '>' and '&' as \u003c, \u003e and \u0026
  bool lineSeparators = false;     // U+2028 and U+2029 as \u2028 and \u2029
};

// The letter of a C0 control's escape: 'a', 'b', 't', 'n', 'v', 'f', 'r' for
// U+0007 to U+000D; 0 for any other character.
char ControlLetter(char32_t c);

// Appends text with what rules escape written in their forms; everything
// else, non-ASCII text included, is appended as it is.
void AppendEscaped(std::string& out, std::string_view text, const EscapeRules& rules);

}  // namespace support
