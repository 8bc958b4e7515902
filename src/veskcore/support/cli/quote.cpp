/*
 * Writes text and single characters as quoted literals, with whatever is not printable shown as an
 * escape. Quote decodes its input one character at a time and QuoteRune takes one code point. Both
 * pass the character and their own quote mark to appendEscapedRune, which asks IsPrintable whether
 * it may stand as it is.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "support/cli/cli.h"
#include "support/cli/internal.h"
#include "support/common/escape.h"
#include "support/common/utf8.h"

namespace support::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

struct Range {
  char32_t lo, hi;
};

// Characters shown escaped although they are valid: controls, format
// characters, separators other than the ASCII space, private use,
// non-characters and the large unassigned planes.
constexpr Range kNotPrintable[] = {
    {0x0000, 0x001f},   {0x007f, 0x00a0},    {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},
    {0x06dd, 0x06dd},   {0x070f, 0x070f},    {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x1680, 0x1680},
    {0x180e, 0x180e},   {0x2000, 0x200f},    {0x2028, 0x202f},   {0x205f, 0x2064},   {0x2066, 0x206f},
    {0x3000, 0x3000},   {0xd800, 0xf8ff},    {0xfdd0, 0xfdef},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},
    {0x110bd, 0x110bd}, {0x110cd, 0x110cd},  {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0x323b0, 0xe00ff}, {0xe01f0, 0x10ffff},
};

// Matches the last two code points of each plane: 0x1ffff & 0xfffe is 0xfffe, as is 0x1fffe &
// 0xfffe.
bool isNonCharacter(char32_t r) { return (r & 0xfffe) == 0xfffe; }

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

void appendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    EncodeUtf8(out, r);
    return;
  }
  if (const char letter = ControlLetter(r); letter != 0) {
    out += '\\';
    out += letter;
    return;
  }
  if (r < ' ' || r == 0x7f) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t r) {
  if (r >= 0x20 && r < 0x7f) return true;
  if (isNonCharacter(r)) return false;
  for (const Range& range : kNotPrintable) {
    // The table must stay sorted and free of overlaps: the first range that starts above r ends
    // the search.
    if (r < range.lo) return true;
    if (r <= range.hi) return false;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    std::size_t width = DecodeUtf8(text, i, r);
    if (width == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      // Advances one byte only, so decoding resumes at the next byte and a broken sequence yields
      // one \x escape per undecodable byte.
      ++i;
      continue;
    }
    appendEscapedRune(out, r, '"');
    i += width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t rune) {
  // Surrogates and values past the last code point have no UTF-8 form; they are shown as U+FFFD,
  // which counts as printable.
  if (rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) rune = 0xfffd;
  std::string out = "'";
  appendEscapedRune(out, rune, '\'');
  out += '\'';
  return out;
}

}  // namespace support::cli
