// Reading YAML text through yaml-cpp's event parser into the document tree.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "support/common/ascii.h"
#include "support/common/utf8.h"
#include "support/yaml/yaml.h"

namespace support::yaml {
namespace {

bool isHexLetter(char c) {
  char l = ToLowerAscii(c);
  return l >= 'a' && l <= 'f';
}

// Parses an integer in the core schema (sign, decimal, 0x, 0o, 0b, with
// underscores between digits) into a node; false when the text is no integer.
bool parseInt(const std::string& text, Node& out) {
  std::string s;
  for (char c : text) {
    if (c != '_') s += c;
  }
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    char p = ToLowerAscii(s[i + 1]);
    if (p == 'x') base = 16;
    if (p == 'o') base = 8;
    if (p == 'b') base = 2;
    if (base != 10) i += 2;
  }
  if (i >= s.size()) return false;
  unsigned long long mag = 0;
  for (size_t k = i; k < s.size(); ++k) {
    int d;
    char c = s[k];
    if (IsDigitAscii(c)) {
      d = c - '0';
    } else if (base == 16 && isHexLetter(c)) {
      d = ToLowerAscii(c) - 'a' + 10;
    } else {
      return false;
    }
    if (d >= base) return false;
    if (mag >
        (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
      return false;  // too large for 64 bits: read as a float
    }
    mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  constexpr auto kMaxInt = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (mag > kMaxInt + 1) return false;
    out = Node::Int(mag == kMaxInt + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag));
  } else if (mag > kMaxInt) {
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
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out = Node::Float(std::numeric_limits<double>::quiet_NaN());
    return true;
  }
  // The shape was checked by the caller's resolution; strtod reads it.
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  out = Node::Float(d);
  return true;
}

Node resolvePlain(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Node::Null();
  if (s == "true" || s == "True" || s == "TRUE") return Node::Bool(true);
  if (s == "false" || s == "False" || s == "FALSE") return Node::Bool(false);
  char c = s.front();
  if (!(IsDigitAscii(c) || c == '+' || c == '-' || c == '.')) return Node::Str(s);
  Node n;
  if (parseInt(s, n)) return n;
  // Only texts of the float shape become floats ("1e3", ".5", "-.inf"),
  // never hex floats or "infinity", which strtod would also take.
  bool floatShape = true;
  for (char ch : s) {
    if (!(IsDigitAscii(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-' || ch == '_'))
      floatShape = false;
  }
  std::string lower = ToLowerAscii(s);
  if (lower == ".inf" || lower == "+.inf" || lower == "-.inf" || lower == ".nan") floatShape = true;
  if (floatShape && ResolvesAsNonString(s) && parseFloat(s, n)) return n;
  return Node::Str(s);
}

// The text with every byte that is no part of valid UTF-8 replaced by U+FFFD,
// as the emitter writes it.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      EncodeUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// yaml-cpp decodes the escapes "\N" and "\_" to the single bytes 0x85 and
// 0xA0 (their Latin-1 form) and every other escape to UTF-8. The text it
// reads is valid UTF-8 (see Parse), so a byte of a scalar that starts no
// valid sequence is one of those two escapes: it becomes U+0085 or U+00A0.
std::string scalarText(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && static_cast<unsigned char>(value[i]) < 0x80) ++i;
  if (i == value.size()) return value;
  std::string out = value.substr(0, i);
  while (i < value.size()) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(value, i, cp);
    if (len == 0) {
      auto byte = static_cast<unsigned char>(value[i]);
      EncodeUtf8(out, byte == 0x85 || byte == 0xA0 ? byte : 0xFFFD);
      ++i;
    } else {
      out.append(value, i, len);
      i += len;
    }
  }
  return out;
}

// A refusal of the document; ends the parse from inside an event.
struct Refusal {
  std::string text;
};

// In the form of yaml-cpp's own errors, without its name.
std::string errorAt(const YAML::Mark& mark, const std::string& what) {
  return "error at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": " + what;
}

[[noreturn]] void refuse(const YAML::Mark& mark, const std::string& what) { throw Refusal{errorAt(mark, what)}; }

// Our files hold a few keys and short lists: a document of more nodes than
// this is refused rather than held in memory.
constexpr size_t kMaxNodes = size_t{1} << 18;

// Builds the tree from the parser's events, without recursion. An alias is
// refused: expanded, a few hundred bytes of nested aliases make billions of
// nodes, and an alias of its own container makes a cycle.
class TreeBuilder : public YAML::EventHandler {
 public:
  Result<Node> Take() {
    if (badKey_) refuse(*badKey_, "a mapping key is not a scalar");
    return std::move(root_);
  }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
    if (atKey()) {
      key_ = std::string();
      return;
    }
    add(mark, Node::Null());
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse(mark, "aliases are not accepted"); }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t, const std::string& value) override {
    std::string text = scalarText(value);
    if (atKey()) {
      key_ = std::move(text);
      return;
    }
    add(mark, tag == "?" ? resolvePlain(text) : Node::Str(std::move(text)));
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(mark, Node::Seq());
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    open(mark, Node::Map());
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    Node node;
    std::string key;  // of the entry whose value comes next
    YAML::Mark mark;
    bool isKey;  // the container is a mapping key
  };

  // The next event of an open mapping is a key when no key is pending.
  bool atKey() const { return !open_.empty() && open_.back().node.kind == Node::Kind::Map && !key_; }

  void count(const YAML::Mark& mark) {
    if (++nodes_ > kMaxNodes) refuse(mark, "more than " + std::to_string(kMaxNodes) + " nodes");
  }

  void add(const YAML::Mark& mark, Node value) {
    count(mark);
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& top = open_.back();
    if (top.node.kind == Node::Kind::Map) {
      top.node.Add(std::move(*key_), std::move(value));
      key_.reset();
    } else {
      top.node.Push(std::move(value));
    }
  }

  // A container as a mapping key is built and dropped; the refusal waits for
  // the end of the document, so that a syntax error further on, which the
  // parser reports, comes first.
  void open(const YAML::Mark& mark, Node container) {
    Open o{std::move(container), std::string(), mark, atKey()};
    if (o.isKey && !badKey_) badKey_ = mark;
    if (key_) o.key = std::move(*key_);
    key_.reset();
    open_.push_back(std::move(o));
  }

  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    if (done.isKey) {
      count(done.mark);
      key_ = std::string();
      return;
    }
    if (!open_.empty() && open_.back().node.kind == Node::Kind::Map) key_ = std::move(done.key);
    add(done.mark, std::move(done.node));
  }

  Node root_;
  std::vector<Open> open_;
  std::optional<std::string> key_;
  std::optional<YAML::Mark> badKey_;
  size_t nodes_ = 0;
};

}  // namespace

Result<Node> Parse(std::string_view text) {
  std::istringstream in(validUtf8(text));
  TreeBuilder builder;
  try {
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(builder)) return Node::Null();
    return builder.Take();
  } catch (const Refusal& r) {
    return Error(r.text);
  } catch (const YAML::DeepRecursion& e) {
    return Error(errorAt(e.mark, "nested more than " + std::to_string(e.depth()) + " levels deep"));
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
}

}  // namespace support::yaml
