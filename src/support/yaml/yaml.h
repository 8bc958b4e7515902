#pragma once
// YAML writing from a small document tree. Records and the registries build a
// Node; Emit renders it in block style.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace support::yaml {

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Map, Seq };

  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;                                  // String
  std::vector<std::pair<std::string, Node>> map;  // Map, in the order entries are to be written
  std::vector<Node> seq;                          // Seq

  static Node Null() { return Node{}; }
  static Node Bool(bool v) { Node n; n.kind = Kind::Bool; n.b = v; return n; }
  static Node Int(int64_t v) { Node n; n.kind = Kind::Int; n.i = v; return n; }
  static Node Uint(uint64_t v) { Node n; n.kind = Kind::Uint; n.u = v; return n; }
  static Node Float(double v) { Node n; n.kind = Kind::Float; n.f = v; return n; }
  static Node Str(std::string v) { Node n; n.kind = Kind::String; n.s = std::move(v); return n; }
  static Node Map() { Node n; n.kind = Kind::Map; return n; }
  static Node Seq() { Node n; n.kind = Kind::Seq; return n; }

  Node& Add(std::string key, Node value) {
    map.emplace_back(std::move(key), std::move(value));
    return map.back().second;
  }
  Node& Push(Node value) {
    seq.push_back(std::move(value));
    return seq.back();
  }
};

// Renders one document: block mappings and sequences (an empty one as "{}" or
// "[]"), lower-case null, plain scalars unless they would read back as another
// type or are not plain-safe (then double-quoted). Map entries are written in
// the node's order; the caller sorts where sorted keys are wanted. Ends in a newline.
std::string Emit(const Node& doc);

}  // namespace support::yaml
