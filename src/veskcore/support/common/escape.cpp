/*
 * Copies text while rewriting the characters that the caller's EscapeRules single out.
 * AppendEscaped moves stretches that need no change in one piece and stops at each byte that may
 * need an escape. ASCII bytes go to appendAscii; higher bytes are decoded first, then handled as
 * invalid bytes, C1 characters, line separators or ordinary text.
 */
#include "support/common/escape.h"

#include "support/common/utf8.h"

namespace support {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex2(std::string& out, const char* prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

void appendU4(std::string& out, unsigned value) {
  out += "\\u";
  out += kHex[(value >> 12) & 0xF];
  out += kHex[(value >> 8) & 0xF];
  out += kHex[(value >> 4) & 0xF];
  out += kHex[value & 0xF];
}

// raw: the character as it stands in the text (one byte, or a C1 character's two).
void appendForm(std::string& out, EscapeForm form, unsigned value, std::string_view raw) {
  switch (form) {
    case EscapeForm::Keep:
      out += raw;
      return;
    case EscapeForm::Hex:
      appendHex2(out, "\\x", value);
      return;
    case EscapeForm::Unicode:
      appendU4(out, value);
      return;
  }
}

bool quoteOrBackslash(unsigned char b) { return b == '"' || b == '\\'; }
bool htmlSpecial(unsigned char b) { return b == '<' || b == '>' || b == '&'; }

// The first matching rule wins. The quote, HTML and control sets do not overlap, so each byte has
// one possible treatment.
void appendAscii(std::string& out, unsigned char b, const EscapeRules& rules) {
  const std::string_view raw(reinterpret_cast<const char*>(&b), 1);
  if (rules.quoteAndBackslash && quoteOrBackslash(b)) {
    out += '\\';
    out += static_cast<char>(b);
  } else if (rules.html && htmlSpecial(b)) {
    appendU4(out, b);
  } else if (b == 0x7F) {
    appendForm(out, rules.del, b, raw);
  } else if (b < 0x20) {
    const char letter = ControlLetter(b);
    // A letter needs both a table entry and the caller's consent: with letters "\n", 0x0A becomes
    // \n, while 0x0D takes the c0 form.
    if (letter != 0 && rules.letters.find(static_cast<char>(b)) != std::string_view::npos) {
      out += '\\';
      out += letter;
    } else {
      appendForm(out, rules.c0, b, raw);
    }
  } else {
    out += static_cast<char>(b);
  }
}

}  // namespace

char ControlLetter(char32_t c) {
  static constexpr char letters[] = "abtnvfr";
  // The table follows code point order from 0x07, so 0x0A picks index 3, 'n'.
  return c >= 0x07 && c <= 0x0D ? letters[c - 0x07] : 0;
}

void AppendEscaped(std::string& out, std::string_view text, const EscapeRules& rules) {
  // Bytes of 0x80 and above need a look only when a rule speaks of them.
  const bool highKept = rules.c1 == EscapeForm::Keep && rules.invalid == InvalidUtf8::Keep && !rules.lineSeparators;
  // Must return false for every byte that a rule could change, because bytes it accepts are copied
  // without another look. A new rule in EscapeRules has to be reflected here too.
  auto plain = [&](unsigned char b) {
    if (b >= 0x80) return highKept;
    if (b < 0x20 || b == 0x7F) return false;
    return !(rules.quoteAndBackslash && quoteOrBackslash(b)) && !(rules.html && htmlSpecial(b));
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t run = i;
    while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
    // Flushes the stretch before the byte that stopped the scan; it is empty when two such bytes
    // are adjacent.
    out.append(text.data() + run, i - run);
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      appendAscii(out, b, rules);
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t len = DecodeUtf8(text, i, c);
    if (len == 0) {
      switch (rules.invalid) {
        case InvalidUtf8::Keep:
          out += static_cast<char>(b);
          break;
        case InvalidUtf8::Hex:
          appendHex2(out, "\\x", b);
          break;
        case InvalidUtf8::Replacement:
          out += "\\ufffd";
          break;
      }
      // Only the offending byte is consumed, so a cut sequence is treated byte by byte and a valid
      // character right after it is still recognised.
      ++i;
      continue;
    }
    const std::string_view raw = text.substr(i, len);
    // ASCII was dealt with above, so this leaves U+0080 to U+009F. U+0085 is stored as C2 85, but
    // the Hex form writes its code point, \x85.
    if (c < 0xA0) {
      appendForm(out, rules.c1, static_cast<unsigned>(c), raw);
    } else if (rules.lineSeparators && (c == 0x2028 || c == 0x2029)) {
      appendU4(out, static_cast<unsigned>(c));
    } else {
      out += raw;
    }
    i += len;
  }
}

}  // namespace support
