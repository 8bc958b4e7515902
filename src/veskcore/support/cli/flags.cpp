/*
 * Defines typed command-line flags: it turns argument text into strings, booleans, integers and
 * string lists, and keeps the flags of one set. The typed FlagSet methods store the default in the
 * caller's variable, or in storage inside the value object, and then pass a FlagValue to Var,
 * which checks the definition and takes ownership. Flag::Set later sends text to that value, whose
 * parser either writes through its pointer or returns an error. The default must be in place
 * before the Flag is built, because the constructor records the value's text at that moment. Bad
 * definitions end the process, while bad input comes back as an Err.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/cli/cli.h"
#include "support/cli/internal.h"
#include "support/common/ascii.h"

namespace support::cli {
namespace {

// Accepts an underscore only between digits or between a base prefix and a digit. saw holds the
// class of the previous character: '^' for the start, '0' for a digit or prefix, '_' for an
// underscore, '!' for anything else. So "1_000" and "0x_1f" pass, while "_1", "1__0" and "1_"
// fail.
bool underscoreOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (ToLowerAscii(s[1]) == 'b' || ToLowerAscii(s[1]) == 'o' || ToLowerAscii(s[1]) == 'x')) {
    i = 2;
    // Counting the prefix as a digit is what lets an underscore follow it directly.
    saw = '0';
    hex = ToLowerAscii(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Callers pass the full text, sign included, so the message shows what was typed rather than the
// part left after stripping.
Error numError(std::string_view func, std::string_view text, std::string_view what) {
  return Error("strconv." + std::string(func) + ": parsing " + Quote(text) + ": " + std::string(what));
}

// Unsigned magnitude of s (no sign); 0 ok, 1 syntax error, 2 out of range.
int parseMagnitude(std::string_view s, int bitSize, std::uint64_t* out) {
  // The prefix picks the base: "0x1F" is 31, "0b101" is 5, and a bare leading zero means octal, so
  // "010" is 8 and "08" is a syntax error. A prefix with no digits, such as "0x", falls to the
  // octal branch and fails on the letter. A lone "0" leaves nothing for the loop and gives 0. *out
  // is written only on success.
  if (s.empty()) return 1;
  const std::string_view whole = s;
  int base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && ToLowerAscii(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLowerAscii(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && ToLowerAscii(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit value by 64 is undefined, so the full width gets its own case.
  const std::uint64_t maxVal =
      bitSize == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bitSize) - 1;
  // The smallest n for which n * base no longer fits in 64 bits. For base 10 it is
  // 1844674407370955162, and ten times that exceeds 18446744073709551615.
  const std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max() / base + 1;
  std::uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'z') {
      d = ToLowerAscii(c) - 'a' + 10;
    } else {
      return 1;
    }
    if (d >= base) return 1;
    // This must come before the multiplication, since a wrapped product can look valid. Returning
    // here also means that characters after the overflow are not examined.
    if (n >= cutoff) return 2;
    n *= base;
    std::uint64_t n1 = n + d;
    // The first test catches a wrap in the addition, the second a result too wide for bitSize.
    if (n1 < n || n1 > maxVal) return 2;
    n = n1;
  }
  // The loop skips underscores wherever they stand; their placement is checked here on the text
  // with its prefix, because "0x_1" is valid but "_1" is not.
  if (underscores && !underscoreOK(whole)) return 1;
  *out = n;
  return 0;
}

// Quotes one list element in CSV style so that its commas cannot be read as separators: a,b
// becomes "a,b", and a quote inside a quoted field is doubled. Leading blanks and line breaks also
// force quotes.
std::string csvField(const std::string& field) {
  bool needsQuotes = !field.empty() && (field == "\\." || field.find_first_of(",\"\r\n") != std::string::npos ||
                                        field[0] == ' ' || field[0] == '\t');
  if (!needsQuotes) return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Writes through a pointer it does not own, as the other value classes here do, so the target must
// outlive the flag.
class StringValue : public FlagValue {
 public:
  explicit StringValue(std::string* target) : target_(target) {}
  Err Set(std::string_view text) override {
    target_->assign(text);
    return {};
  }
  std::string String() const override { return *target_; }
  std::string_view Type() const override { return "string"; }

 private:
  std::string* target_;
};

// Parses before it writes, so rejected text leaves the target as it was.
class BoolValue : public FlagValue {
 public:
  explicit BoolValue(bool* target) : target_(target) {}
  Err Set(std::string_view text) override {
    auto v = ParseBool(text);
    if (!v) return v.error();
    *target_ = *v;
    return {};
  }
  std::string String() const override { return *target_ ? "true" : "false"; }
  std::string_view Type() const override { return "bool"; }

 private:
  bool* target_;
};

// Passes the width of T to ParseInt, so an accepted number fits and the cast loses nothing: a
// 32-bit target rejects "2147483648". type_ is a view, so the name given must outlive the object;
// the callers here use literals.
template <class T>
class IntValue : public FlagValue {
 public:
  IntValue(T* target, std::string_view type) : target_(target), type_(type) {}
  Err Set(std::string_view text) override {
    auto v = ParseInt(text, sizeof(T) * 8);
    if (!v) return v.error();
    *target_ = static_cast<T>(*v);
    return {};
  }
  std::string String() const override { return std::to_string(*target_); }
  std::string_view Type() const override { return type_; }

 private:
  T* target_;
  std::string_view type_;
};

// Collects one element per Set call and keeps the text whole, so "a,b" stays a single element.
// set_ is needed because the target's contents cannot tell a default from values already given.
class StringArrayValue : public FlagValue {
 public:
  explicit StringArrayValue(std::vector<std::string>* target) : target_(target) {}
  Err Set(std::string_view text) override {
    // The first occurrence replaces the default.
    if (!set_) {
      target_->clear();
      set_ = true;
    }
    target_->emplace_back(text);
    return {};
  }
  std::string String() const override {
    std::string out = "[";
    for (std::size_t i = 0; i < target_->size(); ++i) {
      if (i) out += ',';
      out += csvField((*target_)[i]);
    }
    out += ']';
    return out;
  }
  std::string_view Type() const override { return "stringArray"; }
  std::vector<std::string> Values() const override { return *target_; }

 private:
  std::vector<std::string>* target_;
  bool set_ = false;
};

// A value that keeps its own storage, declared before the value that points to it.
template <class T>
struct Storage {
  T stored{};
};

// Bases are constructed in the order listed, so stored exists before V receives its address, and
// it is destroyed after V. A copied object would still point at the storage of its source, so
// instances are created on the heap and handled through unique_ptr.
template <class V, class T>
class Owned : public Storage<T>, public V {
 public:
  template <class... A>
  explicit Owned(const T& initial, A&&... args) : Storage<T>{initial}, V(&this->stored, std::forward<A>(args)...) {}
};

// For mistakes in the program's own flag definitions, which no user input can cause or cure.
[[noreturn]] void definitionError(const std::string& what) {
  std::fprintf(stderr, "command framework: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// Strips at most one sign and leaves the rest to parseMagnitude, so "+-5" and "-" are syntax
// errors. bitSize must lie between 1 and 64.
Result<std::int64_t> ParseInt(std::string_view text, int bitSize) {
  if (text.empty()) return numError("ParseInt", text, "invalid syntax");
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  int rc = parseMagnitude(s, bitSize, &magnitude);
  if (rc == 1) return numError("ParseInt", text, "invalid syntax");
  // The negative side reaches one further than the positive. With 32 bits cutoff is 2147483648, so
  // "-2147483648" is accepted and "2147483648" is out of range.
  const std::uint64_t cutoff = std::uint64_t{1} << (bitSize - 1);
  if (rc == 2 || (!negative && magnitude >= cutoff) || (negative && magnitude > cutoff)) {
    return numError("ParseInt", text, "value out of range");
  }
  // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude has
  // no positive int64 counterpart.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// Matches these exact spellings only; "tRUE", "yes" and empty text are errors.
Result<bool> ParseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return numError("ParseBool", text, "invalid syntax");
}

// ---------------------------------------------------------------- Flag

Flag::Flag(std::string name, std::string shorthand, std::string usage, std::unique_ptr<FlagValue> value,
           std::string noOptDefault)
    : name_(std::move(name)),
      shorthand_(std::move(shorthand)),
      usage_(std::move(usage)),
      noOptDefault_(std::move(noOptDefault)),
      value_(std::move(value)) {
  // Records the default as text for the help output, before any Set can change the value.
  default_ = value_->String();
}

std::string Flag::DisplayName() const {
  if (!shorthand_.empty()) return "-" + shorthand_ + ", --" + name_;
  return "--" + name_;
}

// Marks the flag as changed only after the value accepted the text. A failure is wrapped with the
// argument and the flag's display name, and the parser's own message follows.
Err Flag::Set(std::string_view text) {
  if (Err e = value_->Set(text)) {
    return Error("invalid argument " + Quote(text) + " for " + Quote(DisplayName()) + " flag: " + e->Text());
  }
  changed_ = true;
  return {};
}

// ---------------------------------------------------------------- FlagSet

FlagSet::FlagSet() = default;
FlagSet::~FlagSet() = default;

// Every typed definition method ends here. Names must be unique and non-empty, and a shorthand is
// either empty or one unused character; a breach aborts.
Flag& FlagSet::Var(std::unique_ptr<FlagValue> value, std::string_view name, std::string_view shorthand,
                   std::string_view usage, std::string_view noOptDefault) {
  if (name.empty()) definitionError("a flag needs a name");
  if (Lookup(name) != nullptr) definitionError("flag redefined: " + std::string(name));
  if (shorthand.size() > 1) definitionError("shorthand of --" + std::string(name) + " is more than one letter");
  if (shorthand.size() == 1 && ShorthandLookup(shorthand[0]) != nullptr) {
    definitionError("shorthand -" + std::string(shorthand) + " of --" + std::string(name) + " is already used");
  }
  // flags_ owns the objects and order_ keeps plain pointers in definition order. Each Flag has its
  // own allocation, so pointers and the returned reference stay valid when the vectors grow.
  flags_.push_back(std::make_unique<Flag>(std::string(name), std::string(shorthand), std::string(usage),
                                          std::move(value), std::string(noOptDefault)));
  order_.push_back(flags_.back().get());
  return *flags_.back();
}

Flag& FlagSet::StringVar(std::string* target, std::string_view name, std::string_view defaultValue,
                         std::string_view usage) {
  return StringVarP(target, name, "", defaultValue, usage);
}

Flag& FlagSet::StringVarP(std::string* target, std::string_view name, std::string_view shorthand,
                          std::string_view defaultValue, std::string_view usage) {
  // Overwrites whatever the caller's variable held, and must precede Var so that the Flag records
  // this default.
  target->assign(defaultValue);
  return Var(std::make_unique<StringValue>(target), name, shorthand, usage);
}

Flag& FlagSet::BoolVar(bool* target, std::string_view name, bool defaultValue, std::string_view usage) {
  return BoolVarP(target, name, "", defaultValue, usage);
}

Flag& FlagSet::BoolVarP(bool* target, std::string_view name, std::string_view shorthand, bool defaultValue,
                        std::string_view usage) {
  *target = defaultValue;
  // Registers "true" as the no-option default, which FlagUsages leaves out of the help for
  // booleans.
  return Var(std::make_unique<BoolValue>(target), name, shorthand, usage, "true");
}

Flag& FlagSet::IntVar(std::int64_t* target, std::string_view name, std::int64_t defaultValue, std::string_view usage) {
  return IntVarP(target, name, "", defaultValue, usage);
}

Flag& FlagSet::IntVarP(std::int64_t* target, std::string_view name, std::string_view shorthand,
                       std::int64_t defaultValue, std::string_view usage) {
  *target = defaultValue;
  return Var(std::make_unique<IntValue<std::int64_t>>(target, "int"), name, shorthand, usage);
}

Flag& FlagSet::Int64Var(std::int64_t* target, std::string_view name, std::int64_t defaultValue,
                        std::string_view usage) {
  *target = defaultValue;
  // Differs from IntVar in the type name alone; range and storage are the same.
  return Var(std::make_unique<IntValue<std::int64_t>>(target, "int64"), name, "", usage);
}

Flag& FlagSet::Int32Var(std::int32_t* target, std::string_view name, std::int32_t defaultValue,
                        std::string_view usage) {
  return Int32VarP(target, name, "", defaultValue, usage);
}

Flag& FlagSet::Int32VarP(std::int32_t* target, std::string_view name, std::string_view shorthand,
                         std::int32_t defaultValue, std::string_view usage) {
  *target = defaultValue;
  return Var(std::make_unique<IntValue<std::int32_t>>(target, "int32"), name, shorthand, usage);
}

Flag& FlagSet::StringArrayVar(std::vector<std::string>* target, std::string_view name,
                              const std::vector<std::string>& defaultValue, std::string_view usage) {
  return StringArrayVarP(target, name, "", defaultValue, usage);
}

Flag& FlagSet::StringArrayVarP(std::vector<std::string>* target, std::string_view name, std::string_view shorthand,
                               const std::vector<std::string>& defaultValue, std::string_view usage) {
  *target = defaultValue;
  return Var(std::make_unique<StringArrayValue>(target), name, shorthand, usage);
}

// This and the following methods take no target: Owned keeps the value inside the flag, so it
// lives as long as the flag does.
Flag& FlagSet::String(std::string_view name, std::string_view shorthand, std::string_view defaultValue,
                      std::string_view usage) {
  return Var(std::make_unique<Owned<StringValue, std::string>>(std::string(defaultValue)), name, shorthand, usage);
}

Flag& FlagSet::Bool(std::string_view name, std::string_view shorthand, bool defaultValue, std::string_view usage) {
  return Var(std::make_unique<Owned<BoolValue, bool>>(defaultValue), name, shorthand, usage, "true");
}

Flag& FlagSet::Int(std::string_view name, std::string_view shorthand, std::int64_t defaultValue,
                   std::string_view usage) {
  return Var(std::make_unique<Owned<IntValue<std::int64_t>, std::int64_t>>(defaultValue, "int"), name, shorthand,
             usage);
}

Flag& FlagSet::Int32(std::string_view name, std::string_view shorthand, std::int32_t defaultValue,
                     std::string_view usage) {
  return Var(std::make_unique<Owned<IntValue<std::int32_t>, std::int32_t>>(defaultValue, "int32"), name, shorthand,
             usage);
}

Flag& FlagSet::StringArray(std::string_view name, std::string_view shorthand,
                           const std::vector<std::string>& defaultValue, std::string_view usage) {
  return Var(std::make_unique<Owned<StringArrayValue, std::vector<std::string>>>(defaultValue), name, shorthand, usage);
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (Flag* f : order_) {
    if (f->Name() == name) return f;
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(char shorthand) const {
  for (Flag* f : order_) {
    // The size test keeps flags without a shorthand from being indexed.
    if (f->Shorthand().size() == 1 && f->Shorthand()[0] == shorthand) return f;
  }
  return nullptr;
}

// Sorts a copy of the pointers, leaving order_ in definition order.
std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> out = order_;
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });
  return out;
}

// Unlike a bad definition, an unknown name is returned as an error here, so the caller has to
// check the result. The flag must be defined first.
Err FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Error("flag " + Quote(name) + " does not exist");
  f->SetHidden(true);
  return {};
}

Err FlagSet::MarkRequired(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Error("flag " + Quote(name) + " does not exist");
  f->SetRequired(true);
  return {};
}

}  // namespace support::cli
