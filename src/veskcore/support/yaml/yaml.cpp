/*
 * Writes a Node tree as block-style YAML, choosing for each string a style that should read back
 * as the same string. ResolvesAsNonString catches text a reader would take for null, a boolean, a
 * number or a time; analyze then tells appendString which styles can carry the rest. Emitter walks
 * maps and sequences recursively and appends to one buffer. Emit runs it over a whole document,
 * while SequenceWriter feeds it item by item and lets the caller drain the buffer between items
 * with Take.
 */
#include "support/yaml/yaml.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "support/common/ascii.h"
#include "support/common/number.h"
#include "support/common/utf8.h"

namespace support::yaml {
namespace {

constexpr int kIndent = 4;
// YAML's length limit for a key without "? ". It is compared with a byte count, so a key in
// non-ASCII text reaches it with fewer characters.
constexpr size_t kMaxImplicitKey = 1024;
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool oneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

// Consumes one or more characters of the class at s[i]; returns the count.
template <class Pred>
size_t run(std::string_view s, size_t& i, Pred pred) {
  // When nothing matches, i stays put and the count is 0, which callers use to tell a missing part
  // from a present one.
  size_t start = i;
  while (i < s.size() && pred(s[i])) ++i;
  return i - start;
}

bool isIntText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // A prefix needs at least one digit of its base up to the end: "0x1F" passes, "0x" and "0b12" do
  // not. Text such as "017" has no prefix letter and goes on to the decimal test.
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    size_t j = i + 2;
    if (p == 'x' || p == 'X')
      return run(s, j, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }) > 0 && j == s.size();
    if (p == 'o' || p == 'O') return run(s, j, [](char c) { return c >= '0' && c <= '7'; }) > 0 && j == s.size();
    if (p == 'b' || p == 'B') return run(s, j, [](char c) { return c == '0' || c == '1'; }) > 0 && j == s.size();
  }
  return run(s, i, IsDigitAscii) > 0 && i == s.size();
}

bool isFloatText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (oneOf(rest, {".inf", ".Inf", ".INF"})) return true;
  // i is 0 just when there was no sign: infinity may carry one, not-a-number may not.
  if (i == 0 && oneOf(rest, {".nan", ".NaN", ".NAN"})) return true;
  size_t intDigits = run(s, i, IsDigitAscii);
  size_t fracDigits = 0;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    fracDigits = run(s, i, IsDigitAscii);
  }
  // Digits are needed on at least one side of the dot: "5." and ".5" pass, "." and "+" do not.
  if (intDigits == 0 && fracDigits == 0) return false;
  if (intDigits == 0 && !dot) return false;
  // An exponent needs no dot before it but must have digits: "1e3" is a float, "1e" is not.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (run(s, i, IsDigitAscii) == 0) return false;
  }
  return i == s.size();
}

// Sexagesimal numbers of the older schema, such as 190:20:30 or 1:20.5.
bool isBase60Text(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigitAscii(s[i])) return false;
  run(s, i, [](char c) { return IsDigitAscii(c) || c == '_'; });
  size_t groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    size_t n = run(s, i, IsDigitAscii);
    // i is already past the group, so s[i - 2] is the tens digit of a two-digit group: "1:59"
    // passes, "1:60" does not.
    if (n == 0 || n > 2 || (n == 2 && s[i - 2] > '5')) return false;
    ++groups;
  }
  // Without a colon this is an ordinary number, left to the integer and float tests.
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    run(s, i, [](char c) { return IsDigitAscii(c) || c == '_'; });
  }
  return i == s.size();
}

// Dates (2001-12-14) and date-times (2001-12-14T21:59:43.10-05:00,
// 2001-12-14 21:59:43.10 -5).
bool isTimestampText(std::string_view s) {
  size_t i = 0;
  // Takes the whole run of digits and then judges its length, so a five-digit year fails instead
  // of leaving a digit behind.
  auto digits = [&](size_t lo, size_t hi) {
    size_t n = run(s, i, IsDigitAscii);
    return n >= lo && n <= hi;
  };
  auto ch = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // The shape is checked, not the calendar: a month of 99 passes too. For a string this merely
  // means quotes it could have done without.
  if (!digits(4, 4) || !ch('-') || !digits(1, 2) || !ch('-') || !digits(1, 2)) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (run(s, i, [](char c) { return c == ' ' || c == '\t'; }) == 0) {
    return false;
  }
  if (!digits(1, 2) || !ch(':') || !digits(2, 2) || !ch(':') || !digits(2, 2)) return false;
  if (ch('.')) run(s, i, IsDigitAscii);
  // Blanks may stand before the zone, and the zone itself may be missing.
  run(s, i, [](char c) { return c == ' ' || c == '\t'; });
  if (i == s.size()) return true;
  if (ch('Z')) return i == s.size();
  if (!ch('+') && !ch('-')) return false;
  if (!digits(1, 2)) return false;
  // Minutes of the zone need a colon: "+5" and "+05:30" pass, while "+0530" fails above as a run
  // of four digits.
  if (ch(':') && !digits(2, 2)) return false;
  return i == s.size();
}

// The older schema allows underscores inside numbers, so "1_000" has to be tested as "1000".
std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

bool isNullText(std::string_view s) { return s.empty() || oneOf(s, {"~", "null", "Null", "NULL"}); }

bool isBoolText(std::string_view s) { return oneOf(s, {"true", "True", "TRUE", "false", "False", "FALSE"}); }

// Newer readers take these words as strings, but an older one would turn "no" into false, so they
// count as booleans here.
bool isOldBoolText(std::string_view s) {
  return oneOf(s, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF"});
}

// --- scalar styles ---

bool isPrintable(char32_t c) {
  // Tab, carriage return, DEL, U+0080 to U+009F, surrogates and the byte order mark fall outside;
  // text holding one ends up double-quoted.
  return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The style flags start true and analyze clears those that fail. Double quotes have no flag, as
// they are the fallback for what the others cannot carry.
struct Analysis {
  bool plain = true;    // plain style can carry the text
  bool single = true;   // single-quoted style can carry it
  bool literal = true;  // literal block style can carry it
  bool breaks = false;  // holds a line feed
  bool leadingSpace = false;
  bool leadingBreak = false;
};

// The end counts as blank because "a:" reads as a key just as "a: b" does.
bool isBlankOrEnd(std::string_view s, size_t i) {
  return i >= s.size() || s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r';
}

// One pass gathers facts about blanks, breaks and indicator characters; the style flags are
// settled after it, since trailing blanks are known just at the end.
Analysis analyze(std::string_view s) {
  Analysis a;
  // At the start of a line these mark the bounds of a document.
  bool indicators = s.starts_with("---") || s.starts_with("...");
  bool special = false;
  bool trailingSpace = false, trailingBreak = false;
  bool breakSpace = false, spaceBreak = false, prevSpace = false, prevBreak = false;
  bool precededByBlank = true;
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t len = DecodeUtf8(s, i, c);
    bool ok = len > 0;
    // A malformed byte is stepped over singly so that the loop moves on; it marks the text as
    // special below.
    if (!ok) len = 1;
    size_t next = i + len;
    bool first = i == 0, last = next >= s.size();
    bool followedByBlank = isBlankOrEnd(s, next);
    if (first) {
      // The test for c > 0 is needed because strchr also finds the terminating zero of its string.
      if (c > 0 && c < 0x80 && std::strchr("#,[]{}&*!|>'\"%@`", static_cast<char>(c)) != nullptr) indicators = true;
      // These three are indicators just before a blank: "- a" needs quotes, "-a" does not.
      if ((c == '?' || c == ':' || c == '-') && followedByBlank) indicators = true;
    } else {
      // Inside the text the neighbours decide: "a:b" and "a#b" stay plain, "a: b" and "a #b" do
      // not.
      if (c == ':' && followedByBlank) indicators = true;
      if (c == '#' && precededByBlank) indicators = true;
    }
    // The two Unicode separators pass isPrintable, but a reader may treat them as line breaks, so
    // they are escaped.
    if (!ok || !isPrintable(c) || c == 0x2028 || c == 0x2029) special = true;
    if (c == ' ') {
      if (first) a.leadingSpace = true;
      if (last) trailingSpace = true;
      // breakSpace is a space right after a line feed, spaceBreak one right before it. "a\n b" can
      // still be a literal block; "a \nb" leaves just double quotes.
      if (prevBreak) breakSpace = true;
      prevSpace = true, prevBreak = false;
    } else if (c == '\n') {
      a.breaks = true;
      if (first) a.leadingBreak = true;
      if (last) trailingBreak = true;
      if (prevSpace) spaceBreak = true;
      prevBreak = true, prevSpace = false;
    } else {
      prevSpace = prevBreak = false;
    }
    precededByBlank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    i = next;
  }
  if (a.leadingSpace || a.leadingBreak || trailingSpace || trailingBreak || a.breaks || indicators) a.plain = false;
  if (trailingSpace) a.literal = false;
  if (breakSpace) a.plain = a.single = false;
  if (spaceBreak || special) a.plain = a.single = a.literal = false;
  return a;
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t len = DecodeUtf8(s, i, c);
    if (len == 0) {
      // One replacement character is written per malformed byte, so the original byte cannot be
      // recovered from the output.
      out += "\\uFFFD";
      ++i;
      continue;
    }
    const char* esc = nullptr;
    switch (c) {
      case 0x00:
        esc = "\\0";
        break;
      case 0x07:
        esc = "\\a";
        break;
      case 0x08:
        esc = "\\b";
        break;
      case 0x09:
        esc = "\\t";
        break;
      case 0x0A:
        esc = "\\n";
        break;
      case 0x0B:
        esc = "\\v";
        break;
      case 0x0C:
        esc = "\\f";
        break;
      case 0x0D:
        esc = "\\r";
        break;
      case 0x1B:
        esc = "\\e";
        break;
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case 0x2028:
        esc = "\\L";
        break;
      case 0x2029:
        esc = "\\P";
        break;
      default:
        break;
    }
    if (esc != nullptr) {
      out += esc;
    } else if (!isPrintable(c)) {
      int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
      out += '\\';
      out += digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
      for (int k = digits - 1; k >= 0; --k) out += kHexUpper[(c >> (4 * k)) & 0xF];
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// A quote is escaped by doubling it: it's becomes 'it''s'. Line feeds are not handled, so
// appendString comes here just for text without them.
void appendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void pad(std::string& out, int n) { out.append(static_cast<size_t>(n), ' '); }

// A literal block: header after the indicator position, then the lines at
// contentIndent. parentIndent is the column the block's indentation is
// measured from; it is stated when the text begins with a blank or a break,
// since a reader would otherwise take it from the first non-empty line.
void appendLiteral(std::string& out, std::string_view s, bool statedIndent, int parentIndent, int contentIndent) {
  out += '|';
  // One digit is written, so the difference must lie between 1 and 9; appendString checks the
  // upper bound.
  if (statedIndent) out += static_cast<char>('0' + (contentIndent - parentIndent));
  std::string_view body = s;
  // The mark tells a reader what to do with final line feeds: "a\nb" gets "|-", "a\n" a bare "|",
  // and "a\n\n" gets "|+". One line feed is taken off the body because the loop below ends each
  // line with its own.
  if (!s.ends_with('\n')) {
    out += '-';
  } else {
    body.remove_suffix(1);
    if (body.empty() || body.ends_with('\n')) out += '+';
  }
  out += '\n';
  size_t start = 0;
  while (true) {
    size_t nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Empty lines get no padding, which avoids trailing spaces.
    if (!line.empty()) {
      pad(out, contentIndent);
      out.append(line);
    }
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Writes a string scalar. For a key no block style is possible.
// Returns true when the text ended with its own line break (literal block).
bool appendString(std::string& out, std::string_view s, bool key, int parentIndent, int contentIndent) {
  // This comes before the style analysis because such text may look fit for plain style: the
  // string "true" unquoted would come back as a boolean.
  if (ResolvesAsNonString(s)) {
    appendDoubleQuoted(out, s);
    return false;
  }
  Analysis a = analyze(s);
  if (a.breaks) {
    // The limit of 9 keeps a stated indentation to one digit.
    if (!key && a.literal && contentIndent - parentIndent <= 9) {
      appendLiteral(out, s, a.leadingSpace || a.leadingBreak, parentIndent, contentIndent);
      return true;
    }
    appendDoubleQuoted(out, s);
    return false;
  }
  if (a.plain) {
    out.append(s);
  } else if (a.single) {
    appendSingleQuoted(out, s);
  } else {
    appendDoubleQuoted(out, s);
  }
  return false;
}

std::string formatFloat(double v) {
  // Neither value has digits to print, so both get YAML's own spellings, which isFloatText also
  // recognises.
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  // The default text of a float64, as a YAML encoder writes it: 1, 0.5, 5e+06.
  return support::FormatShortestG(v);
}

}  // namespace

// Outside the anonymous namespace: SequenceWriter::Impl holds one.
class Emitter {
 public:
  std::string out;
  // The last character of the text taken from out so far (a line's end at the start).
  char taken = '\n';

  // Non-empty collections end their own last line; a scalar gets a line feed here unless it was a
  // literal block.
  void document(const Node& n) {
    if (n.kind == Node::Kind::Map && !n.map.empty()) {
      mapBody(n, 0, false);
    } else if (n.kind == Node::Kind::Seq && !n.seq.empty()) {
      seqBody(n, 0, false);
    } else if (!scalar(n, 0, kIndent)) {
      out += '\n';
    }
  }

  // The next multiple of four strictly above indent: 0 gives 4, 4 gives 8, and the in-between 6 of
  // a map inside a sequence also gives 8.
  static int aligned(int indent) { return kIndent * ((indent + kIndent) / kIndent); }

  // Breaks the line just when something stands on it, so it works both after "key:" and after a
  // finished entry. With out drained, taken stands in for its last character.
  void newLine(int indent) {
    if ((out.empty() ? taken : out.back()) != '\n') out += '\n';
    pad(out, indent);
  }

  // Writes a scalar or an empty collection; true when it ended its own line.
  bool scalar(const Node& n, int parentIndent, int contentIndent) {
    switch (n.kind) {
      case Node::Kind::Null:
        out += "null";
        return false;
      case Node::Kind::Bool:
        out += n.b ? "true" : "false";
        return false;
      case Node::Kind::Int:
        out += std::to_string(n.i);
        return false;
      case Node::Kind::Uint:
        out += std::to_string(n.u);
        return false;
      case Node::Kind::Float:
        out += formatFloat(n.f);
        return false;
      case Node::Kind::Time:
        // Written without quotes or checks, so the node must already hold valid timestamp text.
        out += n.s;
        return false;
      case Node::Kind::String:
        return appendString(out, n.s, false, parentIndent, contentIndent);
      case Node::Kind::Map:
        // The callers send non-empty maps and sequences to mapBody and seqBody, so what arrives
        // here is empty.
        out += "{}";
        return false;
      case Node::Kind::Seq:
        out += "[]";
        return false;
    }
    return false;
  }

  static bool isBlockCollection(const Node& n) {
    return (n.kind == Node::Kind::Map && !n.map.empty()) || (n.kind == Node::Kind::Seq && !n.seq.empty());
  }

  // A mapping key and its colon. A key too long for the implicit form is written as an explicit one.
  void key(const std::string& k, int indent) {
    // The key is built apart because its length counts after quoting and decides what goes in
    // front of it. An explicit key puts the colon on a line of its own.
    keyText_.clear();
    appendString(keyText_, k, true, indent, indent);
    if (keyText_.size() > kMaxImplicitKey) {
      out += "? ";
      out += keyText_;
      newLine(indent);
    } else {
      out += keyText_;
    }
    out += ':';
  }

  // The value of a mapping entry, after its key.
  void entryValue(const Node& value, int indent) {
    // No space follows the colon here, since the first line of a collection starts with newLine
    // and a space would be left dangling.
    if (value.kind == Node::Kind::Map && !value.map.empty()) {
      mapBody(value, aligned(indent), false);
    } else if (value.kind == Node::Kind::Seq && !value.seq.empty()) {
      seqBody(value, aligned(indent), false);
    } else {
      out += ' ';
      if (!scalar(value, indent, aligned(indent))) out += '\n';
    }
  }

  // inlineFirst means "- " has just been written and the first key goes on the same line. The
  // indent passed in is then two more than the dash's, so later keys line up under the first.
  void mapBody(const Node& m, int indent, bool inlineFirst) {
    bool first = true;
    for (const auto& [k, value] : m.map) {
      if (!(first && inlineFirst)) newLine(indent);
      first = false;
      key(k, indent);
      entryValue(value, indent);
    }
  }

  // One item of a block sequence.
  void seqItem(const Node& item, int indent, bool inlineFirst) {
    if (!inlineFirst) newLine(indent);
    out += "- ";
    if (isBlockCollection(item)) {
      if (item.kind == Node::Kind::Map) {
        // The two columns are the width of "- ". With the dash at 4 the keys stand at 6, and
        // collections below them at 8.
        mapBody(item, indent + 2, true);
      } else {
        seqBody(item, indent + 2, true);
      }
    } else if (!scalar(item, indent, indent + 2)) {
      out += '\n';
    }
  }

  void seqBody(const Node& s, int indent, bool inlineFirst) {
    bool first = true;
    for (const auto& item : s.seq) {
      seqItem(item, indent, first && inlineFirst);
      first = false;
    }
  }

 private:
  // A member so that its storage is reused from key to key.
  std::string keyText_;
};

bool ResolvesAsNonString(std::string_view s) {
  if (s.empty()) return true;
  // The first character rules out most text cheaply: a letter can begin just the listed words, and
  // other characters that are no digit, sign or dot end the search at once.
  char c = s.front();
  switch (c) {
    case '~':
    case 'n':
    case 'N':
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'y':
    case 'Y':
    case 'o':
    case 'O':
      return isNullText(s) || isBoolText(s) || isOldBoolText(s);
    case '<':
      // The merge key, which a reader may act on instead of taking it as text.
      return s == "<<";
    case '+':
    case '-':
    case '.':
      break;
    default:
      if (!IsDigitAscii(c)) return false;
  }
  // These two see the raw text: isBase60Text deals with underscores itself, and a timestamp has
  // none.
  if (isTimestampText(s) || isBase60Text(s)) return true;
  std::string bare = withoutUnderscores(s);
  return isIntText(bare) || isFloatText(bare);
}

std::string Emit(const Node& doc) {
  Emitter e;
  e.document(doc);
  return std::move(e.out);
}

// The document {key: [items]} as Emitter::document writes it: the key at the
// left margin, each item on a line of its own four columns in.
class SequenceWriter::Impl {
 public:
  Emitter e;
  // Stays true until the first Add, so Finish knows whether the key still lacks a value.
  bool empty = true;
  bool finished = false;
};

SequenceWriter::SequenceWriter(const std::string& key) : impl_(std::make_unique<Impl>()) {
  // Leaves the line open after the colon: the first Add breaks it, or Finish completes it with
  // "[]".
  impl_->e.newLine(0);
  impl_->e.key(key, 0);
}

// Defined here because destroying impl_ needs the complete Impl type.
SequenceWriter::~SequenceWriter() = default;

// Has to come before Finish: once an empty sequence is closed as "[]", no item can follow it.
void SequenceWriter::Add(const Node& item) {
  impl_->empty = false;
  impl_->e.seqItem(item, Emitter::aligned(0), false);
}

// Items end their own lines, so just an empty sequence needs text here. A second call does
// nothing; Take is still needed afterwards to fetch what remains.
void SequenceWriter::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  if (impl_->empty) impl_->e.entryValue(Node::Seq(), 0);
}

size_t SequenceWriter::Pending() const { return impl_->e.out.size(); }

std::string SequenceWriter::Take() {
  Emitter& e = impl_->e;
  // Must be read before the move. If the text taken is just "key:", the next item sees ':' and
  // starts a new line; if nothing was pending, the earlier character still holds.
  if (!e.out.empty()) e.taken = e.out.back();
  std::string text = std::move(e.out);
  // A moved-from string has unspecified content, so it is cleared before the Emitter appends
  // again.
  e.out.clear();
  return text;
}

}  // namespace support::yaml
