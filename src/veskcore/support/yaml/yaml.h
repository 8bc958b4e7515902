#pragma once
// YAML writing from a small document tree. Records and the registries build a
// Node; Emit renders it in block style.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/common/error.h"

namespace support::yaml {

struct MapEntry;

struct Node {
  // Time is a date-time already rendered as RFC 3339 text (in s); it is
  // written plain, as it is.
  enum class Kind { Null, Bool, Int, Uint, Float, String, Map, Seq, Time };

  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;              // String
  std::vector<MapEntry> map;  // Map, in the order entries are to be written
  std::vector<Node> seq;      // Seq

  static Node Null();
  static Node Bool(bool v);
  static Node Int(int64_t v);
  static Node Uint(uint64_t v);
  static Node Float(double v);
  static Node Str(std::string v);
  static Node Time(std::string rfc3339);
  static Node Map();
  static Node Seq();

  Node& Add(std::string key, Node value);
  Node& Push(Node value);
};

// One entry of a mapping, with the member names of a pair. A type of its own:
// clang does not take a std::pair member that holds the incomplete Node. What
// builds or destroys a Node is defined below, once MapEntry is complete.
struct MapEntry {
  MapEntry(std::string k, Node v) : first(std::move(k)), second(std::move(v)) {}
  std::string first;
  Node second;
};

inline Node Node::Null() { return Node{}; }
inline Node Node::Bool(bool v) {
  Node n;
  n.kind = Kind::Bool;
  n.b = v;
  return n;
}
inline Node Node::Int(int64_t v) {
  Node n;
  n.kind = Kind::Int;
  n.i = v;
  return n;
}
inline Node Node::Uint(uint64_t v) {
  Node n;
  n.kind = Kind::Uint;
  n.u = v;
  return n;
}
inline Node Node::Float(double v) {
  Node n;
  n.kind = Kind::Float;
  n.f = v;
  return n;
}
inline Node Node::Str(std::string v) {
  Node n;
  n.kind = Kind::String;
  n.s = std::move(v);
  return n;
}
inline Node Node::Time(std::string rfc3339) {
  Node n;
  n.kind = Kind::Time;
  n.s = std::move(rfc3339);
  return n;
}
inline Node Node::Map() {
  Node n;
  n.kind = Kind::Map;
  return n;
}
inline Node Node::Seq() {
  Node n;
  n.kind = Kind::Seq;
  return n;
}
inline Node& Node::Add(std::string key, Node value) {
  map.emplace_back(std::move(key), std::move(value));
  return map.back().second;
}
inline Node& Node::Push(Node value) {
  seq.push_back(std::move(value));
  return seq.back();
}

// Renders one document: block mappings and sequences (an empty one as "{}" or
// "[]"), indented by four columns; a mapping inside a sequence item continues
// two columns after the dash. Scalars: lower-case null, true/false, decimal
// integers, floats in their shortest round-trip form (".inf", "-.inf", ".nan";
// an integral float keeps a ".0"). Strings are plain unless they would read
// back as another type (then double-quoted) or plain style cannot carry them
// (then single-quoted); strings with line breaks use a literal block, and
// strings with control characters or invalid UTF-8 (written as U+FFFD) are
// double-quoted with escapes. Map entries are written in the node's order; the
// caller sorts where sorted keys are wanted. Ends in a newline.
std::string Emit(const Node& doc);

// Writes the document that maps one key to a sequence, an item at a time, in
// exactly the bytes Emit writes for the whole tree: a long listing is written
// as it is made, without a tree of all its items. The text made so far is
// taken with Take, in pieces of whatever size the caller likes.
class SequenceWriter {
 public:
  explicit SequenceWriter(const std::string& key);
  ~SequenceWriter();
  SequenceWriter(const SequenceWriter&) = delete;
  SequenceWriter& operator=(const SequenceWriter&) = delete;

  void Add(const Node& item);
  // Ends the document ("key: []" when no item came).
  void Finish();
  // The text written since the last Take.
  size_t Pending() const;
  std::string Take();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads one YAML document into a tree. Plain scalars are typed by the core
// schema (null, true/false, integers incl. 0x/0o/0b, floats incl. .inf/.nan);
// everything else, quoted scalars included, is a String. An empty text is Null.
// Escapes read as the UTF-8 of the character they name; a byte that is not
// valid UTF-8 reads as U+FFFD. Refused: aliases (never expanded), nesting more
// than 500 levels deep, more than 262144 nodes, mapping keys that are no scalar.
Result<Node> Parse(std::string_view text);

// True when the plain text would read back as something other than a string
// (null, a boolean incl. yes/no/on/off, a number, a date or date-time).
bool ResolvesAsNonString(std::string_view s);

}  // namespace support::yaml
