// Reading YAML text through yaml-cpp into the document tree.
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/yaml/yaml.h"

namespace support::yaml {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parses an integer in the core schema (sign, decimal, 0x, 0o, 0b, with
// underscores between digits) into a node; false when the text is no integer.
bool parseInt(const std::string& text, Node& out) {
  std::string s;
  for (char c : text) {
    // "1_000" is read as "1000".
    if (c != '_') s += c;
  }
  size_t i = 0;
  bool neg = false;
  // Steps over either sign, but only "-" sets neg.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    // Setting bit 0x20 folds the letter to lower case, so "0X1F" works like "0x1f". A leading zero
    // alone does not change the base: "012" is 12.
    char p = static_cast<char>(s[i + 1] | 0x20);
    if (p == 'x') base = 16;
    if (p == 'o') base = 8;
    if (p == 'b') base = 2;
    if (base != 10) i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", is no integer.
  if (i >= s.size()) return false;
  unsigned long long mag = 0;
  for (size_t k = i; k < s.size(); ++k) {
    int d;
    char c = s[k];
    if (isDigit(c)) {
      d = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      // "F" and "f" both give 15.
      d = (c | 0x20) - 'a' + 10;
    } else {
      return false;
    }
    // Refuses digits outside the base, such as the 8 in "0o8" or the 2 in "0b2".
    if (d >= base) return false;
    // Tests before multiplying, so mag cannot wrap around. For 18446744073709551615 the last step
    // compares 1844674407370955161 with (max - 5) / 10, which is equal and passes; a final 6
    // lowers the limit by one and fails.
    if (mag >
        (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      return false;  // too large for 64 bits: read as a float
    }
    mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  constexpr auto kMaxInt = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (mag > kMaxInt + 1) return false;
    // The lowest int64_t has no positive counterpart, so -9223372036854775808 is set directly and
    // not by negation.
    out = Node::Int(mag == kMaxInt + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag));
  } else if (mag > kMaxInt) {
    // Only values above the signed range become Uint, so 9223372036854775807 is Int and the next
    // number is Uint.
    out = Node::Uint(mag);
  } else {
    out = Node::Int(static_cast<int64_t>(mag));
  }
  return true;
}

bool parseFloat(const std::string& text, Node& out) {
  std::string s;
  for (char c : text) {
    if (c != '_') s += c;
  }
  std::string_view v = s;
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v == ".inf" || v == ".Inf" || v == ".INF") {
    out = Node::Float(neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    return true;
  }
  // Compares the whole text, so NaN is accepted without a sign only.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out = Node::Float(std::numeric_limits<double>::quiet_NaN());
    return true;
  }
  // The shape was checked by the caller's resolution; strtod reads it.
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // All of the text must be used: "1.2.3" stops after "1.2" and is refused.
  if (end != s.c_str() + s.size()) return false;
  out = Node::Float(d);
  return true;
}

// Gives an unquoted scalar its type, trying null, booleans, integers and floats in that order and
// falling back to a string. Integers come before floats because "42" would pass as both.
Node resolvePlain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Node::Null();
  if (s == "true" || s == "True" || s == "TRUE") return Node::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Node::Bool(false);
  char c = s.front();
  // Numbers start with one of these characters, so ordinary words leave here without being parsed.
  if (!(isDigit(c) || c == '+' || c == '-' || c == '.')) return Node::Str(s);
  Node n;
  if (parseInt(s, n)) return n;
  // Only texts of the float shape become floats ("1e3", ".5", "-.inf"),
  // never hex floats or "infinity", which strtod would also take.
  bool floatShape = true;
  for (char ch : s) {
    if (!(isDigit(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-' || ch == '_'))
      floatShape = false;
  }
  std::string lower;
  for (char ch : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == ".inf" || lower == "+.inf" || lower == "-.inf" || lower == ".nan") floatShape = true;
  // The character test is loose: "1.2.3" passes it, and the strict read in parseFloat then leaves
  // it a string.
  if (floatShape && ResolvesAsNonString(s) && parseFloat(s, n)) return n;
  return Node::Str(s);
}

// Copies a yaml-cpp node and everything below it, one recursive call per level. The first error in
// a child ends the whole conversion.
Result<Node> convert(const YAML::Node& y) {
  switch (y.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return Node::Null();
    case YAML::NodeType::Scalar: {
      const std::string& tag = y.Tag();
      // yaml-cpp tags a plain scalar "?" and a quoted one "!", so 42 becomes a number while "42"
      // in quotes stays a string. A scalar with an explicit tag keeps its text as well.
      if (tag == "?") return resolvePlain(y.Scalar());
      return Node::Str(y.Scalar());
    }
    case YAML::NodeType::Sequence: {
      Node n = Node::Seq();
      n.seq.reserve(y.size());
      for (const auto& item : y) {
        auto v = convert(item);
        if (!v) return v.error();
        n.seq.push_back(std::move(v.value()));
      }
      return n;
    }
    case YAML::NodeType::Map: {
      Node n = Node::Map();
      for (const auto& kv : y) {
        // Keys are plain strings in Node, so a sequence or mapping as a key is refused. A null key
        // becomes an empty string, and other keys keep their text without being typed: the key 1
        // is "1".
        if (!kv.first.IsScalar() && !kv.first.IsNull()) return Error("a mapping key is not a scalar");
        auto v = convert(kv.second);
        if (!v) return v.error();
        n.map.emplace_back(kv.first.IsNull() ? std::string() : kv.first.Scalar(), std::move(v.value()));
      }
      return n;
    }
  }
  return Node::Null();
}

}  // namespace

// Turns yaml-cpp's exceptions into an error result, those thrown during convert included. Empty
// text loads as a null node, and of several documents only the first is read.
Result<Node> Parse(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    return convert(root);
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
}

}  // namespace support::yaml
