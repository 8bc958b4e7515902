#include "sdk/model_core.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/common/ascii.h"
#include "support/common/excerpt.h"
#include "support/common/utf8.h"

// Replies are read by a SAX reader straight into the records: the text is
// read twice, once to check it (so that invalid text leaves the record as it
// was) and to learn the lengths of its long arrays (so that a list is given
// its room once, not grown by doubling), then once into the fields. No tree
// of the document is built.

namespace veskv2::sdk {
namespace detail {

const TypeDesc kStringType{Kind::String};
const TypeDesc kInt32Type{Kind::Int32};
const TypeDesc kInt64Type{Kind::Int64};
const TypeDesc kBoolType{Kind::Bool};
const TypeDesc kTimeType{Kind::Time};

namespace {

constexpr int kMaxDepth = 512;
// A list of at least this many elements is given its room before it is read.
constexpr uint64_t kReservedLength = 64;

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number literal that begins s[i], 0 when none does.
size_t numberLength(std::string_view s, size_t i) {
  const size_t start = i;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !isDigit(s[i])) return 0;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (i + 1 >= s.size() || !isDigit(s[i + 1])) return 0;
    for (++i; i < s.size() && isDigit(s[i]);) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j >= s.size() || !isDigit(s[j])) return 0;
    while (j < s.size() && isDigit(s[j])) ++j;
    i = j;
  }
  return i - start;
}

// Whether a number literal lies beyond a double's range (its magnitude, not
// its precision: one too small to hold reads as 0).
bool beyondDoubleRange(std::string_view lit) {
  // Up to 308 digits and no exponent always fit.
  if (lit.size() <= 308 && lit.find_first_of("eE") == std::string_view::npos) return false;
  double v;
  if (std::from_chars(lit.data(), lit.data() + lit.size(), v).ec != std::errc::result_out_of_range) return false;
  // Out of range, too large or too small: the power of ten of its first
  // significant digit tells which.
  size_t i = lit[0] == '-' ? 1 : 0;
  int64_t power = 0;
  bool seen = false;
  for (; i < lit.size() && isDigit(lit[i]); ++i) {
    seen = seen || lit[i] != '0';
    if (seen) ++power;
  }
  if (i < lit.size() && lit[i] == '.') {
    for (++i; i < lit.size() && isDigit(lit[i]); ++i) {
      if (seen) break;
      seen = lit[i] != '0';
      --power;
    }
    while (i < lit.size() && isDigit(lit[i])) ++i;
  }
  if (!seen) return false;
  int64_t exp = 0;
  bool negative = false;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) negative = lit[i++] == '-';
    for (; i < lit.size(); ++i) exp = std::min<int64_t>(exp * 10 + (lit[i] - '0'), 1'000'000);
  }
  return power + (negative ? -exp : exp) > 0;
}

// A number literal beyond a double's range, which the parser refuses, is
// read as this one in its place; a literal of this very text in the reply
// is read as an equal one.
constexpr std::string_view kBeyondRange = "-0E-0000";
constexpr std::string_view kBeyondRangeTwin = "-0E-000";

// Rewrites what the parser would refuse although a reply may carry it, and
// checks the nesting depth. Returns the text to parse (a copy only when
// changed); beyondRange receives the number literals beyond a double's range,
// in their order, each read as kBeyondRange.
support::Result<std::string_view> prepare(std::string_view s, std::string& fixed,
                                          std::vector<std::string_view>& beyondRange) {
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
    } else if (c == '-' || isDigit(static_cast<char>(c))) {
      // The run of characters a number is made of; one that is no number is
      // left to the parser to refuse.
      size_t end = s.find_first_not_of("0123456789+-.eE", i);
      if (end == std::string_view::npos) end = s.size();
      const std::string_view lit = s.substr(i, end - i);
      if (numberLength(lit, 0) == lit.size()) {
        if (lit == kBeyondRange) {
          replace(i, lit.size(), kBeyondRangeTwin);
        } else if (beyondDoubleRange(lit)) {
          replace(i, lit.size(), kBeyondRange);
          beyondRange.push_back(lit);
        }
      }
      i = end;
      continue;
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

// What the first reading of a text found.
struct Scan {
  std::optional<std::string> error;  // the parser's, when the text is no JSON
  bool topNull = false;              // the text is JSON null
  // The arrays of kReservedLength elements or more: the order in which each
  // opened among all arrays, and its length; by that order.
  std::vector<std::pair<uint64_t, uint64_t>> longArrays;
  // The number literals beyond a double's range, as they came (see prepare).
  std::vector<std::string_view> beyondRange;
};

// The parser's message, quoting the text it read last by its first bytes only.
std::string parseErrorText(const nlohmann::detail::exception& e, const std::string& lastRead) {
  std::string msg = e.what();
  if (lastRead.size() > support::ExcerptBytes) {
    if (const size_t at = msg.find(lastRead); at != std::string::npos) {
      msg.replace(at, lastRead.size(), support::Excerpt(lastRead));
    }
  }
  return msg;
}

// The first reading: checks the text and counts array elements.
class ScanHandler {
 public:
  explicit ScanHandler(Scan& out) : out_(out) {}

  bool null() { return value(true); }
  bool boolean(bool) { return value(); }
  bool number_integer(int64_t) { return value(); }
  bool number_unsigned(uint64_t) { return value(); }
  bool number_float(double, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(nlohmann::json::binary_t&) { return value(); }
  bool start_object(std::size_t) {
    value();
    open_.push_back({kObject, 0});
    return true;
  }
  bool key(std::string&) { return true; }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    value();
    open_.push_back({arrays_++, 0});
    return true;
  }
  bool end_array() {
    auto [ordinal, length] = open_.back();
    open_.pop_back();
    if (length >= kReservedLength) out_.longArrays.emplace_back(ordinal, length);
    return true;
  }
  bool parse_error(std::size_t, const std::string& lastRead, const nlohmann::detail::exception& e) {
    out_.error = parseErrorText(e, lastRead);
    return false;
  }

 private:
  static constexpr uint64_t kObject = std::numeric_limits<uint64_t>::max();
  bool value(bool isNull = false) {
    if (first_) out_.topNull = isNull;
    first_ = false;
    if (!open_.empty() && open_.back().first != kObject) ++open_.back().second;
    return true;
  }
  Scan& out_;
  bool first_ = true;
  uint64_t arrays_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> open_;  // per open container: array order (kObject) and length
};

// Checks a reply as it is read: invalid UTF-8 is read as U+FFFD, lone UTF-16
// surrogate escapes as U+FFFD, nesting deeper than 512 levels is refused, and
// the text must be one JSON value. in is the text to read then (held in fixed
// when it was rewritten).
support::Err scanJson(std::string_view text, std::string& fixed, std::string_view& in, Scan& scan) {
  auto prepared = prepare(text, fixed, scan.beyondRange);
  if (!prepared) return prepared.error();
  in = *prepared;
  if (in.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return support::Error("unexpected end of JSON input");
  }
  ScanHandler handler(scan);
  nlohmann::json::sax_parse(in.data(), in.data() + in.size(), &handler);
  if (scan.error) {
    std::string msg = std::move(*scan.error);
    if (auto p = msg.find("] "); p != std::string::npos && msg[0] == '[') msg.erase(0, p + 2);
    return support::Error("invalid JSON: " + msg);
  }
  std::sort(scan.longArrays.begin(), scan.longArrays.end());
  return std::nullopt;
}

// One value as the reader meets it: a scalar, or the start of an object or an array.
struct Event {
  enum class Kind : uint8_t { Null, Bool, Int, Uint, Float, String, Object, Array };
  explicit Event(Kind k = Kind::Null) : kind(k) {}
  Kind kind;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  const std::string* s = nullptr;  // String: the parser's text
  std::string_view raw;            // Float: its text as it came
  bool beyondRange = false;        // Float: a literal beyond a double's range (f holds none)

  bool IsContainer() const { return kind == Kind::Object || kind == Kind::Array; }
};

std::string kindText(const Event& ev) {
  switch (ev.kind) {
    case Event::Kind::String:
      return "string";
    case Event::Kind::Bool:
      return "bool";
    case Event::Kind::Object:
      return "object";
    case Event::Kind::Array:
      return "array";
    case Event::Kind::Null:
      return "null";
    case Event::Kind::Int:
      return "number " + std::to_string(ev.i);
    case Event::Kind::Uint:
      return "number " + std::to_string(ev.u);
    case Event::Kind::Float:
      return "number " + (ev.beyondRange ? support::Excerpt(ev.raw) : nlohmann::json(ev.f).dump());
  }
  return "";
}

template <class I>
bool readInt(const Event& ev, void* v) {
  if (ev.kind == Event::Kind::Uint) {
    if (ev.u > static_cast<uint64_t>(std::numeric_limits<I>::max())) return false;
    *static_cast<I*>(v) = static_cast<I>(ev.u);
    return true;
  }
  if (ev.kind == Event::Kind::Int) {
    if (ev.i < std::numeric_limits<I>::min() || ev.i > std::numeric_limits<I>::max()) return false;
    *static_cast<I*>(v) = static_cast<I>(ev.i);
    return true;
  }
  return false;
}

// What an open object or array is read into.
struct Frame {
  enum class Kind : uint8_t { Record, List, Map, Skip, Capture };
  explicit Frame(Kind k) : kind(k) {}
  Kind kind;
  bool popPath = false;   // a record field's value: its key leaves the path at the end
  bool nullable = false;  // a nullable field's value: a type error inside it stops the read at the end
  std::optional<support::Error> outerTypeErr;  // nullable: the type error from before it
  Model* model = nullptr;                      // Record, Capture
  const RecordDesc* desc = nullptr;            // Record
  int field = -1;                              // Record: the field of the key just read; -1 skips its value
  const TypeDesc* type = nullptr;              // List, Map
  void* value = nullptr;                       // List, Map
  std::string key;                             // Map: the key just read
  int depth = 0;                               // Skip, Capture: the containers open inside
};

// Where a read starts: a record's object, or the value of a nullable wrapper.
struct Root {
  Model* model = nullptr;
  const TypeDesc* type = nullptr;
  const SlotOps* ops = nullptr;
  void* slot = nullptr;
};

// The second reading, into the fields, by the rules of Model::UnmarshalJSON:
// a value of the wrong type is skipped (the first one is named at the end); a
// bad date-time, a wrong value inside a nullable wrapper or a record that
// reads its own JSON and fails stop the read at once.
class Reader {
 public:
  Reader(Root root, std::string_view top, const Scan& scan) : root_(root), top_(top), scan_(scan) {}

  bool null() { return value(Event()); }
  bool boolean(bool v) {
    Event ev{Event::Kind::Bool};
    ev.b = v;
    return value(ev);
  }
  bool number_integer(int64_t v) {
    Event ev{Event::Kind::Int};
    ev.i = v;
    return value(ev);
  }
  bool number_unsigned(uint64_t v) {
    Event ev{Event::Kind::Uint};
    ev.u = v;
    return value(ev);
  }
  bool number_float(double v, const std::string& raw) {
    Event ev{Event::Kind::Float};
    ev.f = v;
    ev.raw = raw;
    if (raw == kBeyondRange && nextBeyond_ < scan_.beyondRange.size()) {
      ev.raw = scan_.beyondRange[nextBeyond_++];
      ev.beyondRange = true;
    }
    return value(ev);
  }
  bool string(std::string& v) {
    Event ev{Event::Kind::String};
    ev.s = &v;
    return value(ev);
  }
  bool binary(nlohmann::json::binary_t&) { return true; }  // not in JSON text
  bool start_object(std::size_t) { return value(Event(Event::Kind::Object)); }
  bool start_array(std::size_t) {
    ordinal_ = arrays_++;
    return value(Event(Event::Kind::Array));
  }
  bool key(std::string& k);
  bool end_object() { return end(false); }
  bool end_array() { return end(true); }
  bool parse_error(std::size_t, const std::string& lastRead, const nlohmann::detail::exception& e) {
    stopErr_ = support::Error("invalid JSON: " + parseErrorText(e, lastRead));  // the first reading passed it
    return false;
  }

  support::Err Result() {
    if (stopErr_) return std::move(stopErr_);
    return std::move(typeErr_);
  }

 private:
  bool value(Event ev);
  bool field(const FieldDesc& f, void* slot, Event& ev);
  bool nullable(const TypeDesc& t, const SlotOps& ops, void* slot, Event& ev);
  bool read(const TypeDesc& t, void* v, Event& ev);
  bool end(bool array);
  void capture(const Event& ev);
  void mismatch(const Event& ev, const TypeDesc& t);
  bool stop(support::Error e) {
    stopErr_ = std::move(e);
    return false;
  }
  void push(Frame f) { frames_.push_back(std::move(f)); }
  std::string where() const {
    std::string w(top_);
    for (auto k : path_) {
      w += '.';
      w += k;
    }
    return w;
  }

  Root root_;
  std::string_view top_;  // the name of what is read
  const Scan& scan_;
  size_t nextLong_ = 0;    // the first of scan_.longArrays not yet passed
  size_t nextBeyond_ = 0;  // the first of scan_.beyondRange not yet read
  uint64_t arrays_ = 0;    // arrays opened so far
  uint64_t ordinal_ = 0;   // the order of the array opened last
  std::vector<Frame> frames_;
  std::vector<std::string_view> path_;     // JSON keys from the top record down
  std::optional<support::Error> typeErr_;  // the first skipped value
  support::Err stopErr_;
  support::json::Writer capture_{false};  // the text of a value read by its record itself
};

bool Reader::key(std::string& k) {
  Frame& top = frames_.back();
  switch (top.kind) {
    case Frame::Kind::Record: {
      const RecordDesc& d = *top.desc;
      top.field = -1;
      for (size_t i = 0; i < d.fields.size(); ++i) {
        if (d.jsonKeys[i] == k) {
          top.field = static_cast<int>(i);
          return true;
        }
      }
      for (size_t i = 0; i < d.fields.size(); ++i) {
        if (support::EqualFoldAscii(d.jsonKeys[i], k)) {
          top.field = static_cast<int>(i);
          return true;
        }
      }
      return true;
    }
    case Frame::Kind::Map:
      top.key = k;
      return true;
    case Frame::Kind::Capture:
      capture_.Key(k);
      return true;
    case Frame::Kind::List:
    case Frame::Kind::Skip:
      return true;
  }
  return true;
}

void Reader::capture(const Event& ev) {
  switch (ev.kind) {
    case Event::Kind::Null:
      capture_.Null();
      return;
    case Event::Kind::Bool:
      capture_.Bool(ev.b);
      return;
    case Event::Kind::Int:
      capture_.Int(ev.i);
      return;
    case Event::Kind::Uint:
      capture_.Uint(ev.u);
      return;
    case Event::Kind::Float:
      capture_.Raw(ev.raw);
      return;
    case Event::Kind::String:
      capture_.String(*ev.s);
      return;
    case Event::Kind::Object:
      capture_.BeginObject();
      return;
    case Event::Kind::Array:
      capture_.BeginArray();
      return;
  }
}

bool Reader::value(Event ev) {
  if (frames_.empty()) {
    if (root_.model == nullptr) return nullable(*root_.type, *root_.ops, root_.slot, ev);
    if (ev.kind == Event::Kind::Null) return true;
    if (ev.kind != Event::Kind::Object) {
      return stop(support::Error("json: cannot unmarshal " + kindText(ev) + " into value of type " +
                                 std::string(root_.model->describe().name)));
    }
    Frame f{Frame::Kind::Record};
    f.model = root_.model;
    f.desc = &root_.model->describe();
    push(std::move(f));
    return true;
  }
  Frame& top = frames_.back();
  switch (top.kind) {
    case Frame::Kind::Skip:
      if (ev.IsContainer()) ++top.depth;
      return true;
    case Frame::Kind::Capture:
      capture(ev);
      if (ev.IsContainer()) ++top.depth;
      return true;
    case Frame::Kind::Record: {
      if (top.field < 0) {
        if (ev.IsContainer()) push(Frame(Frame::Kind::Skip));
        return true;
      }
      const auto idx = static_cast<size_t>(top.field);
      top.field = -1;
      const FieldDesc& f = top.desc->fields[idx];
      void* slot = f.member(*top.model);
      path_.push_back(top.desc->jsonKeys[idx]);
      const size_t open = frames_.size();
      if (!field(f, slot, ev)) return false;
      if (frames_.size() > open) {
        frames_.back().popPath = true;
      } else {
        path_.pop_back();
      }
      return true;
    }
    case Frame::Kind::List: {
      const TypeDesc& list = *top.type;
      return read(*list.elem(), list.append(top.value), ev);
    }
    case Frame::Kind::Map: {
      const TypeDesc& map = *top.type;
      return read(*map.elem(), map.insert(top.value, top.key), ev);
    }
  }
  return true;
}

bool Reader::field(const FieldDesc& f, void* slot, Event& ev) {
  const TypeDesc& t = *f.type();
  switch (f.presence) {
    case Presence::Required:
      if (f.slot == nullptr) return read(t, slot, ev);
      // A record in its box: null leaves it as it is.
      if (ev.kind == Event::Kind::Null) return true;
      return read(t, f.slot->emplace(slot), ev);
    case Presence::OptionalList:
      return read(t, slot, ev);
    case Presence::Optional:
      if (ev.kind == Event::Kind::Null) {
        f.slot->reset(slot);
        return true;
      }
      return read(t, f.slot->emplace(slot), ev);
    case Presence::RequiredNullable:
    case Presence::OptionalNullable:
      return nullable(t, *f.slot, slot, ev);
  }
  return true;
}

// A nullable value is read on its own, as its wrapper reads it: a type error
// inside it stops the read of the record that holds it.
bool Reader::nullable(const TypeDesc& t, const SlotOps& ops, void* slot, Event& ev) {
  ops.mark(slot);
  if (ev.kind == Event::Kind::Null) {
    ops.reset(slot);
    return true;
  }
  std::optional<support::Error> outer = std::move(typeErr_);
  typeErr_.reset();
  const size_t open = frames_.size();
  if (!read(t, ops.emplace(slot), ev)) return false;
  if (frames_.size() > open) {
    Frame& f = frames_.back();
    f.nullable = true;
    f.outerTypeErr = std::move(outer);
    return true;
  }
  if (typeErr_) return stop(std::move(*typeErr_));
  typeErr_ = std::move(outer);
  return true;
}

void Reader::mismatch(const Event& ev, const TypeDesc& t) {
  if (!typeErr_) {
    typeErr_ =
        support::Error("json: cannot unmarshal " + kindText(ev) + " into field " + where() + " of type " + typeName(t));
  }
  if (ev.IsContainer()) push(Frame(Frame::Kind::Skip));
}

bool Reader::read(const TypeDesc& t, void* v, Event& ev) {
  if (ev.kind == Event::Kind::Null) {
    // Null leaves plain values and records as they are and makes lists and maps absent.
    if (t.kind == Kind::List || t.kind == Kind::Map) t.assign(v, false);
    return true;
  }
  switch (t.kind) {
    case Kind::String:
      if (ev.kind == Event::Kind::String) {
        // A copy, not the parser's buffer, which has grown by doubling: the
        // copy holds no more than the text.
        static_cast<std::string*>(v)->assign(*ev.s);
      } else {
        mismatch(ev, t);
      }
      return true;
    case Kind::Int32:
      if (!readInt<int32_t>(ev, v)) mismatch(ev, t);
      return true;
    case Kind::Int64:
      if (!readInt<int64_t>(ev, v)) mismatch(ev, t);
      return true;
    case Kind::Bool:
      if (ev.kind == Event::Kind::Bool) {
        *static_cast<bool*>(v) = ev.b;
      } else {
        mismatch(ev, t);
      }
      return true;
    case Kind::Time: {
      if (ev.kind != Event::Kind::String) {
        return stop(
            support::Error("json: cannot unmarshal " + kindText(ev) + " into field " + where() + " of type date-time"));
      }
      auto parsed = Time::Parse(*ev.s);
      if (!parsed) return stop(support::Error(where() + ": " + parsed.error().Text()));
      *static_cast<Time*>(v) = *parsed;
      return true;
    }
    case Kind::Record: {
      if (ev.kind != Event::Kind::Object) {
        mismatch(ev, t);
        return true;
      }
      Model* m = t.model(v);
      if (m->readsOwnJson()) {
        capture_ = support::json::Writer(false);
        capture_.BeginObject();
        Frame f{Frame::Kind::Capture};
        f.model = m;
        push(std::move(f));
        return true;
      }
      Frame f{Frame::Kind::Record};
      f.model = m;
      f.desc = &m->describe();
      push(std::move(f));
      return true;
    }
    case Kind::List: {
      if (ev.kind != Event::Kind::Array) {
        mismatch(ev, t);
        return true;
      }
      t.assign(v, true);
      const auto& longArrays = scan_.longArrays;
      while (nextLong_ < longArrays.size() && longArrays[nextLong_].first < ordinal_) ++nextLong_;
      if (nextLong_ < longArrays.size() && longArrays[nextLong_].first == ordinal_) {
        t.reserve(v, static_cast<size_t>(longArrays[nextLong_].second));
      }
      Frame f{Frame::Kind::List};
      f.type = &t;
      f.value = v;
      push(std::move(f));
      return true;
    }
    case Kind::Map: {
      if (ev.kind != Event::Kind::Object) {
        mismatch(ev, t);
        return true;
      }
      if (!t.present(v)) t.assign(v, true);
      Frame f{Frame::Kind::Map};
      f.type = &t;
      f.value = v;
      push(std::move(f));
      return true;
    }
  }
  return true;
}

bool Reader::end(bool array) {
  Frame& top = frames_.back();
  if ((top.kind == Frame::Kind::Skip || top.kind == Frame::Kind::Capture) && top.depth > 0) {
    --top.depth;
    if (top.kind == Frame::Kind::Capture) {
      if (array) {
        capture_.EndArray();
      } else {
        capture_.EndObject();
      }
    }
    return true;
  }
  Frame f = std::move(top);
  frames_.pop_back();
  if (f.popPath) path_.pop_back();
  if (f.kind == Frame::Kind::Capture) {
    capture_.EndObject();
    const std::string text = capture_.Take();
    if (auto e = f.model->UnmarshalJSON(text)) return stop(std::move(*e));
  }
  if (f.nullable) {
    if (typeErr_) return stop(std::move(*typeErr_));
    typeErr_ = std::move(f.outerTypeErr);
  }
  return true;
}

// Reads text (checked by scanJson) into the root.
support::Err readInto(Root root, std::string_view top, std::string_view text, const Scan& scan) {
  Reader reader(root, top, scan);
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader);
  return reader.Result();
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

// The value a field holds, nullptr for none; a required record that no box
// holds is the zero record.
const void* heldValue(const FieldDesc& f, const void* slot) {
  if (f.slot == nullptr) return slot;
  const void* v = f.slot->get(slot);
  if (v == nullptr && f.presence == Presence::Required) return f.type()->zero();
  return v;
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

support::Result<bool> ParseIsNull(std::string_view json) {
  std::string fixed;
  std::string_view in;
  Scan scan;
  if (auto e = scanJson(json, fixed, in, scan)) return *e;
  return scan.topNull;
}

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
  std::string fixed;
  std::string_view in;
  Scan scan;
  if (auto e = scanJson(json, fixed, in, scan)) return e;
  const std::string top = typeName(*type);
  return readInto(Root{nullptr, type, ops, slot}, top, in, scan);
}

}  // namespace detail

using detail::FieldDesc;
using detail::Presence;

support::Result<std::string> Model::MarshalJSON() const {
  support::json::Writer w;
  if (auto e = writeJson(w)) return *e;
  return w.Take();
}

support::Err Model::CheckJson() const {
  auto w = support::json::Writer::Discarding();
  return writeJson(w);
}

support::Err Model::UnmarshalJSON(std::string_view json) {
  std::string fixed;
  std::string_view in;
  detail::Scan scan;
  if (auto e = detail::scanJson(json, fixed, in, scan)) return e;
  if (scan.topNull) return std::nullopt;
  return detail::readInto(detail::Root{this}, describe().name, in, scan);
}

support::Err Model::writeJson(support::json::Writer& w) const {
  const auto& d = describe();
  auto& self = const_cast<Model&>(*this);
  w.BeginObject();
  for (uint16_t idx : d.jsonOrder) {
    const FieldDesc& f = d.fields[idx];
    const detail::TypeDesc& t = *f.type();
    const void* slot = f.member(self);
    const void* value = detail::heldValue(f, slot);
    switch (f.presence) {
      case Presence::Required:
      case Presence::RequiredNullable:
        break;
      case Presence::Optional:
        if (value == nullptr) continue;
        break;
      case Presence::OptionalNullable:
        if (!f.slot->isSet(slot)) continue;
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

support::yaml::Node Model::yamlNode() const {
  using support::yaml::Node;
  const auto& d = describe();
  auto& self = const_cast<Model&>(*this);
  Node map = Node::Map();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDesc& f = d.fields[i];
    const detail::TypeDesc& t = *f.type();
    const void* value = detail::heldValue(f, f.member(self));
    map.Add(d.yamlKeys[i], value ? detail::yamlValue(t, value) : Node::Null());
  }
  return map;
}

}  // namespace veskv2::sdk
