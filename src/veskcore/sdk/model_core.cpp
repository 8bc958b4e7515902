#include "sdk/model_core.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/common/ascii.h"
#include "support/common/utf8.h"

namespace veskv2::sdk {
namespace detail {

using OrderedJson = nlohmann::ordered_json;

struct JsonValue {
  const OrderedJson& j;
};

struct ReadState {
  std::string_view top;                   // the name of the record being read
  std::vector<std::string_view> path;     // JSON keys from the top record down
  std::optional<support::Error> typeErr;  // the first skipped value
};

const TypeDesc kStringType{Kind::String};
const TypeDesc kInt32Type{Kind::Int32};
const TypeDesc kInt64Type{Kind::Int64};
const TypeDesc kBoolType{Kind::Bool};
const TypeDesc kTimeType{Kind::Time};

namespace {

constexpr int kMaxDepth = 512;

int hexAt(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Rewrites what the parser would refuse although a reply may carry it, and
// checks the nesting depth. Returns the text to parse (a copy only when changed).
support::Result<std::string_view> prepare(std::string_view s, std::string& fixed) {
  size_t copied = 0;
  auto replace = [&](size_t from, size_t len, std::string_view with) {
    fixed.append(s.substr(copied, from - copied));
    fixed.append(with);
    copied = from + len;
  };
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t cp;
      size_t n = support::DecodeUtf8(s, i, cp);
      if (n == 0) {
        replace(i, 1, "\xEF\xBF\xBD");
        n = 1;
      }
      i += n;
      continue;
    }
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && i + 1 < s.size()) {
        if (s[i + 1] == 'u') {
          int cp = hexAt(s, i + 2);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            int low = i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' ? hexAt(s, i + 8) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              i += 12;
              continue;
            }
            replace(i, 6, "\\ufffd");
            i += 6;
            continue;
          }
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            replace(i, 6, "\\ufffd");
            i += 6;
            continue;
          }
        }
        i += 2;
        continue;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) {
        return support::Error("json: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
    ++i;
  }
  if (copied == 0) return s;
  fixed.append(s.substr(copied));
  return std::string_view(fixed);
}

std::string jsonKind(const OrderedJson& j) {
  switch (j.type()) {
    case OrderedJson::value_t::string:
      return "string";
    case OrderedJson::value_t::boolean:
      return "bool";
    case OrderedJson::value_t::object:
      return "object";
    case OrderedJson::value_t::array:
      return "array";
    case OrderedJson::value_t::null:
      return "null";
    default:
      return "number " + j.dump();
  }
}

std::string typeName(const TypeDesc& t) {
  switch (t.kind) {
    case Kind::String:
      return "string";
    case Kind::Int32:
      return "int32";
    case Kind::Int64:
      return "int64";
    case Kind::Bool:
      return "bool";
    case Kind::Time:
      return "date-time";
    case Kind::Record:
      return std::string(t.record().name);
    case Kind::List:
      return "list of " + typeName(*t.elem());
    case Kind::Map:
      return "map of string to " + typeName(*t.elem());
  }
  return "";
}

std::string where(const ReadState& st) {
  std::string w(st.top);
  for (auto k : st.path) {
    w += '.';
    w += k;
  }
  return w;
}

void mismatch(ReadState& st, const OrderedJson& j, const TypeDesc& t) {
  if (st.typeErr) return;
  st.typeErr =
      support::Error("json: cannot unmarshal " + jsonKind(j) + " into field " + where(st) + " of type " + typeName(t));
}

template <class I>
bool readInt(const OrderedJson& j, void* v) {
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<I>::max())) return false;
    *static_cast<I*>(v) = static_cast<I>(u);
    return true;
  }
  if (j.is_number_integer()) {
    auto i = j.get<int64_t>();
    if (i < std::numeric_limits<I>::min() || i > std::numeric_limits<I>::max()) return false;
    *static_cast<I*>(v) = static_cast<I>(i);
    return true;
  }
  return false;
}

support::Err readValue(const TypeDesc& t, void* v, const OrderedJson& j, ReadState& st);

// A nullable field is read on its own (as its wrapper does): any failure
// inside it stops the read of the record that holds it.
support::Err readNullable(const TypeDesc& t, const SlotOps& ops, void* slot, const OrderedJson& j, ReadState& st) {
  ops.mark(slot);
  if (j.is_null()) {
    ops.reset(slot);
    return std::nullopt;
  }
  ReadState inner{st.top, st.path, std::nullopt};
  if (auto e = readValue(t, ops.emplace(slot), j, inner)) return e;
  return inner.typeErr;
}

support::Err readField(const FieldDesc& f, void* slot, const OrderedJson& j, ReadState& st) {
  const TypeDesc& t = *f.type();
  switch (f.presence) {
    case Presence::Required:
    case Presence::OptionalList:
      return readValue(t, slot, j, st);
    case Presence::Optional:
      if (j.is_null()) {
        f.slot->reset(slot);
        return std::nullopt;
      }
      return readValue(t, f.slot->emplace(slot), j, st);
    case Presence::RequiredNullable:
    case Presence::OptionalNullable:
      return readNullable(t, *f.slot, slot, j, st);
  }
  return std::nullopt;
}

support::Err readValue(const TypeDesc& t, void* v, const OrderedJson& j, ReadState& st) {
  if (j.is_null()) {
    // Null leaves plain values and records as they are and makes lists and maps absent.
    if (t.kind == Kind::List || t.kind == Kind::Map) t.assign(v, false);
    return std::nullopt;
  }
  switch (t.kind) {
    case Kind::String:
      if (j.is_string()) {
        *static_cast<std::string*>(v) = j.get_ref<const std::string&>();
      } else {
        mismatch(st, j, t);
      }
      return std::nullopt;
    case Kind::Int32:
      if (!readInt<int32_t>(j, v)) mismatch(st, j, t);
      return std::nullopt;
    case Kind::Int64:
      if (!readInt<int64_t>(j, v)) mismatch(st, j, t);
      return std::nullopt;
    case Kind::Bool:
      if (j.is_boolean()) {
        *static_cast<bool*>(v) = j.get<bool>();
      } else {
        mismatch(st, j, t);
      }
      return std::nullopt;
    case Kind::Time: {
      if (!j.is_string()) {
        return support::Error("json: cannot unmarshal " + jsonKind(j) + " into field " + where(st) +
                              " of type date-time");
      }
      auto parsed = Time::Parse(j.get_ref<const std::string&>());
      if (!parsed) return support::Error(where(st) + ": " + parsed.error().Text());
      *static_cast<Time*>(v) = *parsed;
      return std::nullopt;
    }
    case Kind::Record:
      if (!j.is_object()) {
        mismatch(st, j, t);
        return std::nullopt;
      }
      return t.model(v)->readJson(JsonValue{j}, st);
    case Kind::List: {
      if (!j.is_array()) {
        mismatch(st, j, t);
        return std::nullopt;
      }
      t.assign(v, true);
      const TypeDesc& e = *t.elem();
      for (const auto& el : j) {
        if (auto err = readValue(e, t.append(v), el, st)) return err;
      }
      return std::nullopt;
    }
    case Kind::Map: {
      if (!j.is_object()) {
        mismatch(st, j, t);
        return std::nullopt;
      }
      if (!t.present(v)) t.assign(v, true);
      const TypeDesc& e = *t.elem();
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (auto err = readValue(e, t.insert(v, it.key()), it.value(), st)) return err;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

support::Err writeValue(const TypeDesc& t, const void* v, support::json::Writer& w);

struct MapWriteCtx {
  const TypeDesc* elem;
  support::json::Writer* w;
  support::Err err;
};

support::Err writeValue(const TypeDesc& t, const void* v, support::json::Writer& w) {
  switch (t.kind) {
    case Kind::String:
      w.String(*static_cast<const std::string*>(v));
      return std::nullopt;
    case Kind::Int32:
      w.Int(*static_cast<const int32_t*>(v));
      return std::nullopt;
    case Kind::Int64:
      w.Int(*static_cast<const int64_t*>(v));
      return std::nullopt;
    case Kind::Bool:
      w.Bool(*static_cast<const bool*>(v));
      return std::nullopt;
    case Kind::Time: {
      auto text = static_cast<const Time*>(v)->FormatStrict();
      if (!text) return text.error();
      w.String(*text);
      return std::nullopt;
    }
    case Kind::Record:
      return t.cmodel(v)->writeJson(w);
    case Kind::List: {
      if (!t.present(v)) {
        w.Null();
        return std::nullopt;
      }
      const TypeDesc& e = *t.elem();
      w.BeginArray();
      for (size_t i = 0, n = t.size(v); i < n; ++i) {
        if (auto err = writeValue(e, t.at(v, i), w)) return err;
      }
      w.EndArray();
      return std::nullopt;
    }
    case Kind::Map: {
      if (!t.present(v)) {
        w.Null();
        return std::nullopt;
      }
      MapWriteCtx ctx{t.elem(), &w, std::nullopt};
      w.BeginObject();
      t.forEach(v, &ctx, [](void* c, const std::string& key, const void* val) {
        auto& mc = *static_cast<MapWriteCtx*>(c);
        if (mc.err) return;
        mc.w->Key(key);
        mc.err = writeValue(*mc.elem, val, *mc.w);
      });
      if (ctx.err) return ctx.err;
      w.EndObject();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

support::yaml::Node yamlTime(const Time& t) { return support::yaml::Node::Time(t.Format()); }

support::yaml::Node yamlValue(const TypeDesc& t, const void* v) {
  using support::yaml::Node;
  switch (t.kind) {
    case Kind::String:
      return Node::Str(*static_cast<const std::string*>(v));
    case Kind::Int32:
      return Node::Int(*static_cast<const int32_t*>(v));
    case Kind::Int64:
      return Node::Int(*static_cast<const int64_t*>(v));
    case Kind::Bool:
      return Node::Bool(*static_cast<const bool*>(v));
    case Kind::Time:
      return yamlTime(*static_cast<const Time*>(v));
    case Kind::Record:
      return t.cmodel(v)->yamlNode();
    case Kind::List: {
      Node seq = Node::Seq();
      if (!t.present(v)) return seq;
      const TypeDesc& e = *t.elem();
      for (size_t i = 0, n = t.size(v); i < n; ++i) seq.Push(yamlValue(e, t.at(v, i)));
      return seq;
    }
    case Kind::Map: {
      Node map = Node::Map();
      if (!t.present(v)) return map;
      struct Ctx {
        const TypeDesc* elem;
        Node* map;
      } ctx{t.elem(), &map};
      t.forEach(v, &ctx, [](void* c, const std::string& key, const void* val) {
        auto& mc = *static_cast<Ctx*>(c);
        mc.map->Add(key, yamlValue(*mc.elem, val));
      });
      return map;
    }
  }
  return Node::Null();
}

}  // namespace

RecordDesc::RecordDesc(std::string_view n, std::initializer_list<FieldDesc> fs) : name(n), fields(fs) {
  for (const auto& f : fields) {
    std::string key(f.name);
    if (!key.empty()) key[0] = support::ToLowerAscii(key[0]);
    jsonKeys.push_back(key);
    yamlKeys.push_back(support::ToLowerAscii(f.name));
  }
  for (uint16_t i = 0; i < fields.size(); ++i) jsonOrder.push_back(i);
  std::sort(jsonOrder.begin(), jsonOrder.end(), [&](uint16_t a, uint16_t b) { return jsonKeys[a] < jsonKeys[b]; });
}

// Parses a reply: invalid UTF-8 is read as U+FFFD, lone UTF-16 surrogate
// escapes as U+FFFD, and nesting deeper than 512 levels is refused.
support::Result<OrderedJson> parseJson(std::string_view text) {
  std::string fixed;
  auto prepared = prepare(text, fixed);
  if (!prepared) return prepared.error();
  std::string_view in = *prepared;
  if (in.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return support::Error("unexpected end of JSON input");
  }
  try {
    return OrderedJson::parse(in.begin(), in.end());
  } catch (const nlohmann::json::exception& e) {
    std::string msg = e.what();
    if (auto p = msg.find("] "); p != std::string::npos && msg[0] == '[') msg.erase(0, p + 2);
    return support::Error("invalid JSON: " + msg);
  }
}

support::Result<bool> ParseIsNull(std::string_view json) {
  auto parsed = parseJson(json);
  if (!parsed) return parsed.error();
  return parsed->is_null();
}

std::string DumpJson(const JsonValue& j) { return j.j.dump(); }

support::Result<std::string> MarshalNullable(const TypeDesc* type, const void* valueOrNull) {
  support::json::Writer w;
  if (valueOrNull == nullptr) {
    w.Null();
  } else if (auto e = writeValue(*type, valueOrNull, w)) {
    return *e;
  }
  return w.Take();
}

support::Err UnmarshalNullable(const TypeDesc* type, const SlotOps* ops, void* slot, std::string_view json) {
  ops->mark(slot);
  auto parsed = parseJson(json);
  if (!parsed) return parsed.error();
  const std::string top = typeName(*type);
  ReadState st{top, {}, std::nullopt};
  return readNullable(*type, *ops, slot, *parsed, st);
}

}  // namespace detail

using detail::FieldDesc;
using detail::Presence;

support::Result<std::string> Model::MarshalJSON() const {
  support::json::Writer w;
  if (auto e = writeJson(w)) return *e;
  return w.Take();
}

support::Err Model::UnmarshalJSON(std::string_view json) {
  auto parsed = detail::parseJson(json);
  if (!parsed) return parsed.error();
  const auto& j = *parsed;
  if (j.is_null()) return std::nullopt;
  detail::ReadState st{describe().name, {}, std::nullopt};
  if (!j.is_object()) {
    return support::Error("json: cannot unmarshal " + detail::jsonKind(j) + " into value of type " +
                          std::string(describe().name));
  }
  if (auto e = readJson(detail::JsonValue{j}, st)) return e;
  return st.typeErr;
}

support::Err Model::writeJson(support::json::Writer& w) const {
  const auto& d = describe();
  auto& self = const_cast<Model&>(*this);
  w.BeginObject();
  for (uint16_t idx : d.jsonOrder) {
    const FieldDesc& f = d.fields[idx];
    const detail::TypeDesc& t = *f.type();
    const void* slot = f.member(self);
    const void* value = slot;
    switch (f.presence) {
      case Presence::Required:
        break;
      case Presence::RequiredNullable:
        value = f.slot->get(slot);
        break;
      case Presence::Optional:
        value = f.slot->get(slot);
        if (value == nullptr) continue;
        break;
      case Presence::OptionalNullable:
        if (!f.slot->isSet(slot)) continue;
        value = f.slot->get(slot);
        break;
      case Presence::OptionalList:
        if (!t.present(slot)) continue;
        break;
    }
    w.Key(d.jsonKeys[idx]);
    if (value == nullptr) {
      w.Null();
    } else if (auto e = detail::writeValue(t, value, w)) {
      return e;
    }
  }
  w.EndObject();
  return std::nullopt;
}

support::Err Model::readJson(const detail::JsonValue& jv, detail::ReadState& st) {
  const auto& d = describe();
  for (auto it = jv.j.begin(); it != jv.j.end(); ++it) {
    const std::string& key = it.key();
    size_t idx = d.fields.size();
    for (size_t i = 0; i < d.fields.size(); ++i) {
      if (d.jsonKeys[i] == key) {
        idx = i;
        break;
      }
    }
    if (idx == d.fields.size()) {
      for (size_t i = 0; i < d.fields.size(); ++i) {
        if (support::EqualFoldAscii(d.jsonKeys[i], key)) {
          idx = i;
          break;
        }
      }
    }
    if (idx == d.fields.size()) continue;
    const FieldDesc& f = d.fields[idx];
    st.path.push_back(d.jsonKeys[idx]);
    auto e = detail::readField(f, f.member(*this), it.value(), st);
    st.path.pop_back();
    if (e) return e;
  }
  return std::nullopt;
}

support::yaml::Node Model::yamlNode() const {
  using support::yaml::Node;
  const auto& d = describe();
  auto& self = const_cast<Model&>(*this);
  Node map = Node::Map();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDesc& f = d.fields[i];
    const detail::TypeDesc& t = *f.type();
    const void* slot = f.member(self);
    const void* value = f.slot ? f.slot->get(slot) : slot;
    map.Add(d.yamlKeys[i], value ? detail::yamlValue(t, value) : Node::Null());
  }
  return map;
}

}  // namespace veskv2::sdk
