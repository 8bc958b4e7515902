#pragma once
// JSON text writing: a streaming writer with the record escaping rules, and
// re-indenting / compacting of JSON text. Parsing is nlohmann's job (kept out
// of this header so it stays light).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/error.h"

namespace support::json {

// Appends s as a JSON string literal. Quote, backslash and control characters
// are escaped (\n \r \t, others as \u00XX), U+2028 and U+2029 as \u2028 and
// \u2029, invalid UTF-8 bytes become \ufffd; with escapeHtml "<", ">" and "&"
// are written as \u003c, \u003e and \u0026.
void AppendQuoted(std::string& out, std::string_view s, bool escapeHtml = true);

// The shortest text that reads back to the same double, with an exponent only
// below 1e-6 or from 1e21 up ("1e-07" is written "1e-7"). bits32 formats as a float.
std::string FormatFloat(double v, bool bits32 = false);

// Builds compact JSON text. Commas and colons are placed by the writer; the
// caller emits keys in the order wanted (records sort theirs).
class Writer {
 public:
  explicit Writer(bool escapeHtml = true) : escapeHtml_(escapeHtml) {}
  // A writer that keeps nothing, for walking a value only to learn whether
  // its encoding fails.
  static Writer Discarding() {
    Writer w;
    w.discard_ = true;
    return w;
  }

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view k);
  Writer& String(std::string_view s);
  Writer& Int(int64_t v);
  Writer& Uint(uint64_t v);
  Writer& Double(double v, bool bits32 = false);
  Writer& Bool(bool v);
  Writer& Null();
  // Inserts already encoded JSON text as one value.
  Writer& Raw(std::string_view jsonText);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue();
  std::string out_;
  // One entry per open container: true once it holds an element.
  std::vector<bool> hasElem_;
  bool afterKey_ = false;
  bool escapeHtml_;
  bool discard_ = false;
};

// Re-indents JSON text: every line after the first begins with prefix and one
// indent per nesting level; keys are followed by ": "; empty objects and lists
// stay "{}" and "[]"; trailing white space of the input is kept as it is.
// Fails on text that is not valid JSON.
Result<std::string> Indent(std::string_view text, std::string_view prefix, std::string_view indent);

// Removes insignificant white space. Fails on text that is not valid JSON.
Result<std::string> Compact(std::string_view text);

// True when text is one valid JSON value (surrounding white space allowed).
bool Valid(std::string_view text);

}  // namespace support::json
