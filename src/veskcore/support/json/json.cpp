/*
 * Produces JSON text and checks, compacts or re-indents text that already exists. Writer appends
 * to its own buffer and places commas from a stack of open containers, with AppendQuoted for
 * strings and FormatFloat for doubles. Indent, Compact and Valid each run one Scanner over the
 * input: the scanner decides what is valid, its sink decides what is written. The scanner stops
 * right after the first value, so these three then skip white space and compare its position with
 * the end of the text. Tokens reach the sinks as slices of the input, so escapes and number
 * spellings are copied unchanged.
 */
#include "support/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/common/escape.h"

namespace support::json {
namespace {

// A string's escapes: the short forms of JSON, \u00XX for the other controls,
// \ufffd for bytes that are no UTF-8, and the line separators, which some
// readers of JSON text take for line ends.
constexpr support::EscapeRules kString{.letters = "\n\r\t",
                                       .c0 = support::EscapeForm::Unicode,
                                       .invalid = support::InvalidUtf8::Replacement,
                                       .quoteAndBackslash = true,
                                       .lineSeparators = true};
// The shared fields are taken from kString so that the two rule sets differ in html alone.
constexpr support::EscapeRules kHtmlString{.letters = kString.letters,
                                           .c0 = kString.c0,
                                           .invalid = kString.invalid,
                                           .quoteAndBackslash = true,
                                           .html = true,
                                           .lineSeparators = true};

// Minimal validating scanner used by Indent, Compact and Valid. It walks the
// text once and hands each structural event to a sink.
struct Scanner {
  std::string_view s;
  size_t i = 0;
  // Counts the values being scanned, scalars included. A failed scan returns without lowering it,
  // which is fine because a scanner is not used again after a failure.
  int depth = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // Moves i on a full match alone and does not look at what follows: in "truex" the literal
  // matches, and the caller then fails on the "x".
  bool lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  // Leaves i just after the closing quote. Checks the form of the string: raw control bytes and
  // unknown escapes fail, while bytes from 0x80 up are passed over without decoding.
  bool str() {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (++i >= s.size()) return false;
        char e = s[i];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
          }
          // i stands on the "u", so 5 steps over it and its four hex digits.
          i += 5;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
      }
      ++i;
    }
    return false;
  }
  bool num() {
    size_t st = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    // A leading zero ends the integer part: "01" gives the token "0", and the caller then fails on
    // the "1".
    if (s[i] == '0') {
      ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    } else {
      return false;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t d = i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      // The dot needs a digit after it, so "1." fails; the exponent below follows the same rule.
      if (i == d) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t d = i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i == d) return false;
    }
    return i > st;
  }

  // Emits: 'v' scalar token [from,to), '{' '}' '[' ']' ',' ':'
  template <class Sink>
  bool value(Sink& sink) {
    ws();
    if (i >= s.size()) return false;
    // Each nesting level is a recursive call, so this limit bounds the stack that hostile or
    // broken input can use up.
    if (++depth > 10000) return false;
    char c = s[i];
    bool ok = true;
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      sink.open(c);
      ++i;
      ws();
      // Emptiness is settled before the loop, because inside it a value (or a key) is required
      // each time round. That is also why "[1,]" fails: after the comma, "]" starts no value.
      if (i < s.size() && s[i] == close) {
        ++i;
        sink.close(close, true);
      } else {
        for (;;) {
          if (c == '{') {
            ws();
            size_t st = i;
            if (!str()) return false;
            sink.token(s.substr(st, i - st));
            ws();
            if (i >= s.size() || s[i] != ':') return false;
            ++i;
            sink.colon();
          }
          if (!value(sink)) return false;
          ws();
          if (i < s.size() && s[i] == ',') {
            ++i;
            sink.comma();
            continue;
          }
          if (i < s.size() && s[i] == close) {
            ++i;
            sink.close(close, false);
            break;
          }
          return false;
        }
      }
    } else {
      size_t st = i;
      if (c == '"') {
        ok = str();
      } else if (c == 't') {
        ok = lit("true");
      } else if (c == 'f') {
        ok = lit("false");
      } else if (c == 'n') {
        ok = lit("null");
      } else {
        ok = num();
      }
      if (ok) sink.token(s.substr(st, i - st));
    }
    --depth;
    return ok;
  }
};

struct NullSink {
  void open(char) {}
  void close(char, bool) {}
  void token(std::string_view) {}
  void colon() {}
  void comma() {}
};

// The scanner drops white space between tokens before a sink sees anything, so joining the events
// is enough.
struct CompactSink {
  std::string out;
  void open(char c) { out += c; }
  void close(char c, bool) { out += c; }
  void token(std::string_view t) { out += t; }
  void colon() { out += ':'; }
  void comma() { out += ','; }
};

// Delays the line break after an opening bracket until an element arrives, so that empty
// containers stay on one line. For [1,2]: open writes "[" and sets pendingOpen, the token 1 breaks
// the line and is written, the comma breaks the line at once, the token 2 follows directly, and
// close breaks the line before "]".
struct IndentSink {
  std::string out;
  std::string_view prefix, indent;
  int level = 0;
  void newline() {
    out += '\n';
    out += prefix;
    for (int k = 0; k < level; ++k) out += indent;
  }
  void open(char c) {
    out += c;
    ++level;
    pendingOpen = true;
  }
  void close(char c, bool empty) {
    // Lowered before the line break, so that the closing bracket lines up with the line its
    // container was opened on.
    --level;
    if (!empty) newline();
    out += c;
    pendingOpen = false;
  }
  void token(std::string_view t) {
    if (pendingOpen) newline();
    pendingOpen = false;
    out += t;
  }
  void colon() {
    out += ": ";
    afterColon = true;
  }
  void comma() {
    out += ',';
    newline();
  }
  // An opened container's first element starts a new line; empty ones do not.
  bool pendingOpen = false;
  bool afterColon = false;
};

// IndentSink needs to break the line before a nested container opened as the
// first element too, so open() of a nested container after '[' or '{' goes
// through token-like handling.
struct IndentSink2 : IndentSink {
  // Hides the base version rather than overriding it, as nothing here is virtual. It takes effect
  // because Scanner::value is a template on the sink type; passing the sink as an IndentSink&
  // would lose the break.
  void open(char c) {
    if (pendingOpen) newline();
    IndentSink::open(c);
  }
};

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, bool escapeHtml) {
  out += '"';
  support::AppendEscaped(out, s, escapeHtml ? kHtmlString : kString);
  out += '"';
}

std::string FormatFloat(double v, bool bits32) {
  // JSON has no number for these.
  if (std::isnan(v) || std::isinf(v)) return "null";
  double a = std::fabs(v);
  // Zero is excluded because it lies below 1e-6 and would otherwise be written with an exponent.
  bool expForm = a != 0 && (a < 1e-6 || a >= 1e21);
  if (bits32) {
    auto f = static_cast<float>(v);
    double af = std::fabs(static_cast<double>(f));
    // The limits are floats too: the float nearest to 1e-6 is slightly below the double 1e-6, and
    // against the double limit it would wrongly get an exponent.
    expForm = af != 0 && (af < 1e-6f || af >= 1e21f);
  }
  char buf[64];
  std::to_chars_result r;
  auto fmt = expForm ? std::chars_format::scientific : std::chars_format::fixed;
  if (bits32) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), fmt);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  }
  std::string t(buf, r.ptr);
  if (expForm) {
    // "e-07" -> "e-7", "e+07" -> "e+7"
    auto e = t.find('e');
    // to_chars writes at least two exponent digits. In "1e-07" e is 1 and t[3] is "0", which is
    // removed to give "1e-7"; in "1e+21" t[3] is "2" and the text stays.
    if (e != std::string::npos && e + 3 < t.size() + 1 && t.size() >= e + 4 && t[e + 2] == '0') {
      t.erase(e + 2, 1);
    }
  }
  return t;
}

// Runs before each key and value. A value after a key needs no comma, since the key already placed
// it; otherwise a comma is due when the innermost container has an element. For {"a":1,"b":2}: Key
// a finds false and sets true, Int 1 just clears afterKey_, Key b finds true and writes the comma.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasElem_.empty()) {
    if (hasElem_.back()) out_ += ',';
    hasElem_.back() = true;
  }
}

Writer& Writer::BeginObject() {
  if (discard_) return *this;
  beforeValue();
  out_ += '{';
  hasElem_.push_back(false);
  return *this;
}
// Each End call must match an open Begin: hasElem_ is popped without a check for an empty stack.
Writer& Writer::EndObject() {
  if (discard_) return *this;
  out_ += '}';
  hasElem_.pop_back();
  return *this;
}
Writer& Writer::BeginArray() {
  if (discard_) return *this;
  beforeValue();
  out_ += '[';
  hasElem_.push_back(false);
  return *this;
}
Writer& Writer::EndArray() {
  if (discard_) return *this;
  out_ += ']';
  hasElem_.pop_back();
  return *this;
}
Writer& Writer::Key(std::string_view k) {
  if (discard_) return *this;
  beforeValue();
  AppendQuoted(out_, k, escapeHtml_);
  out_ += ':';
  afterKey_ = true;
  return *this;
}
Writer& Writer::String(std::string_view s) {
  if (discard_) return *this;
  beforeValue();
  AppendQuoted(out_, s, escapeHtml_);
  return *this;
}
Writer& Writer::Int(int64_t v) {
  if (discard_) return *this;
  beforeValue();
  out_ += std::to_string(v);
  return *this;
}
Writer& Writer::Uint(uint64_t v) {
  if (discard_) return *this;
  beforeValue();
  out_ += std::to_string(v);
  return *this;
}
Writer& Writer::Double(double v, bool bits32) {
  if (discard_) return *this;
  beforeValue();
  out_ += FormatFloat(v, bits32);
  return *this;
}
Writer& Writer::Bool(bool v) {
  if (discard_) return *this;
  beforeValue();
  out_ += v ? "true" : "false";
  return *this;
}
Writer& Writer::Null() {
  if (discard_) return *this;
  beforeValue();
  out_ += "null";
  return *this;
}
// The text goes in as it is, without validation, so the caller must pass exactly one complete JSON
// value.
Writer& Writer::Raw(std::string_view jsonText) {
  if (discard_) return *this;
  beforeValue();
  out_ += jsonText;
  return *this;
}

Result<std::string> Indent(std::string_view text, std::string_view prefix, std::string_view indent) {
  Scanner sc{text};
  IndentSink2 sink;
  sink.prefix = prefix;
  sink.indent = indent;
  if (!sc.value(sink)) return Error("invalid character in JSON text");
  // Remembered before ws() moves on, so that the trailing white space can be appended; leading
  // white space is dropped.
  size_t end = sc.i;
  sc.ws();
  if (sc.i != text.size()) return Error("invalid character after top-level value");
  sink.out.append(text.substr(end));
  return std::move(sink.out);
}

Result<std::string> Compact(std::string_view text) {
  Scanner sc{text};
  CompactSink sink;
  if (!sc.value(sink)) return Error("invalid character in JSON text");
  sc.ws();
  if (sc.i != text.size()) return Error("invalid character after top-level value");
  return std::move(sink.out);
}

bool Valid(std::string_view text) {
  Scanner sc{text};
  NullSink sink;
  if (!sc.value(sink)) return false;
  sc.ws();
  return sc.i == text.size();
}

}  // namespace support::json
