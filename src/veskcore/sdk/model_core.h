#pragma once
// The generic core of the REST records. Each record is declared by one table
// of fields (type, name, presence word); the macros below expand the table into
// storage and accessors, and a runtime descriptor of the fields drives JSON
// writing, JSON reading and the YAML form in model_core.cpp.
//
// Presence words and what they store:
//   required           T               always written (an absent list or map as null)
//   required_nullable  Nullable<T>     always written, null when it holds nothing
//   optional           std::optional<T> written when it holds a value
//   optional_nullable  Nullable<T>     written when set: the value or null
//   optional_list      List<E>/Map<E>  written when the list is present
// A field whose type is a record holds it out of line (Box<T> in place of T
// and of std::optional<T>), so that a nested record costs a pointer until it
// holds something: records nest deeply, and a listing holds many of them.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/model_time.h"
#include "support/common/encodable.h"
#include "support/common/error.h"
#include "support/json/json.h"
#include "support/yaml/yaml.h"

namespace veskv2::sdk {

class Model;

// What a GetXOk accessor answers: the value (nullptr for none) and whether
// the field holds one (for a nullable field: whether it is set). A plain
// aggregate rather than std::pair, which is costly to compile at every accessor.
template <class T>
struct FieldOk {
  const T* first;
  bool second;
  bool operator==(const FieldOk&) const = default;
};

// A list that is either absent (none at all) or present, possibly empty.
// Beware: `List<E>{}` and a bare `{}` argument are the absent list; use
// List<E>::Empty() or a std::vector for an empty one.
template <class E>
class List {
 public:
  List() = default;
  List(std::vector<E> items) : items_(std::move(items)), present_(true) {}  // NOLINT(google-explicit-constructor)
  List(std::initializer_list<E> items) : items_(items), present_(true) {}
  static List Empty() { return List(std::vector<E>{}); }

  bool IsPresent() const { return present_; }
  const std::vector<E>& Items() const { return items_; }
  // The items for changing them; makes the list present.
  std::vector<E>& MutableItems() {
    present_ = true;
    return items_;
  }
  void PushBack(E e) {
    present_ = true;
    items_.push_back(std::move(e));
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const E& operator[](size_t i) const { return items_[i]; }
  E& operator[](size_t i) { return items_[i]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  std::vector<E> items_;
  bool present_ = false;
};

// A map from text to E, absent or present; keys are kept in byte order.
template <class E>
class Map {
 public:
  Map() = default;
  Map(std::map<std::string, E> entries) : entries_(std::move(entries)), present_(true) {}  // NOLINT
  static Map Empty() { return Map(std::map<std::string, E>{}); }

  bool IsPresent() const { return present_; }
  const std::map<std::string, E>& Entries() const { return entries_; }
  std::map<std::string, E>& MutableEntries() {
    present_ = true;
    return entries_;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::map<std::string, E> entries_;
  bool present_ = false;
};

// A record held out of line, or nothing: one pointer until it holds a
// record. Copies are deep, as copies of the record itself would be.
template <class T>
class Box {
 public:
  Box() = default;
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  // Holds a copy of v.
  Box& operator=(T v) {
    if (p_) {
      *p_ = std::move(v);
    } else {
      p_ = std::make_unique<T>(std::move(v));
    }
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* get() const { return p_.get(); }
  T* get() { return p_.get(); }
  // The record, a zero one when there was none.
  T& emplace() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

namespace detail {
struct SlotAccess;
struct RecordDesc;
struct TypeDesc;
struct SlotOps;
template <class T>
const TypeDesc* TypeOf();
template <class S>
const SlotOps* SlotOf();
support::Result<std::string> MarshalNullable(const TypeDesc* type, const void* valueOrNull);
support::Err UnmarshalNullable(const TypeDesc* type, const SlotOps* ops, void* slot, std::string_view json);
// Checks text as a reply is read (see Model::UnmarshalJSON); true when it is JSON null.
support::Result<bool> ParseIsNull(std::string_view json);

template <class T>
inline constexpr bool IsRecord = std::is_base_of_v<Model, T>;
// How a field of type T holds its value: records out of line.
template <class T>
using Held = std::conditional_t<IsRecord<T>, Box<T>, T>;
template <class T>
using HeldOptional = std::conditional_t<IsRecord<T>, Box<T>, std::optional<T>>;
}  // namespace detail

// A value that may be null, and that tells whether it was set at all:
// unset (absent), set holding nothing (null), or set holding a value.
template <class T>
class Nullable {
 public:
  Nullable() = default;

  const T* Get() const { return state_ == State::Value ? ptr(value_) : nullptr; }
  T* Get() { return state_ == State::Value ? ptr(value_) : nullptr; }
  // Holds v (nothing for std::nullopt) and is set.
  void Set(std::optional<T> v) {
    if (v) {
      value_ = std::move(*v);
      state_ = State::Value;
    } else {
      clear();
      state_ = State::Null;
    }
  }
  bool IsSet() const { return state_ != State::Unset; }
  void Unset() {
    clear();
    state_ = State::Unset;
  }

  // The JSON of the value, or null when it holds nothing (set or not).
  support::Result<std::string> MarshalJSON() const { return detail::MarshalNullable(detail::TypeOf<T>(), Get()); }
  // Marks the wrapper set, then reads the value (null holds nothing). A reading
  // error is returned and leaves the wrapper set.
  support::Err UnmarshalJSON(std::string_view json) {
    return detail::UnmarshalNullable(detail::TypeOf<T>(), detail::SlotOf<Nullable<T>>(), this, json);
  }

 private:
  friend struct detail::SlotAccess;
  enum class State : uint8_t { Unset, Null, Value };
  static const T* ptr(const T& v) { return &v; }
  static T* ptr(T& v) { return &v; }
  static const T* ptr(const Box<T>& v) { return v.get(); }
  static T* ptr(Box<T>& v) { return v.get(); }
  // Holds nothing: a plain value its zero, a record none.
  void clear() {
    if constexpr (detail::IsRecord<T>) {
      value_.reset();
    } else {
      value_ = T{};
    }
  }
  // Holds a value, a zero one when it held none; set.
  T* emplace() {
    if (state_ != State::Value) {
      clear();
      state_ = State::Value;
    }
    if constexpr (detail::IsRecord<T>) {
      return &value_.emplace();
    } else {
      return &value_;
    }
  }

  // Only a value that is held counts; a plain one is kept zero otherwise.
  detail::Held<T> value_{};
  State state_ = State::Unset;
};

template <class T>
Nullable<T> NewNullable(std::optional<T> v) {
  Nullable<T> n;
  n.Set(std::move(v));
  return n;
}

using NullableBool = Nullable<bool>;
using NullableInt64 = Nullable<int64_t>;
using NullableString = Nullable<std::string>;
using NullableTime = Nullable<Time>;
inline NullableBool NewNullableBool(std::optional<bool> v) { return NewNullable(v); }
inline NullableInt64 NewNullableInt64(std::optional<int64_t> v) { return NewNullable(v); }
inline NullableString NewNullableString(std::optional<std::string> v) { return NewNullable(std::move(v)); }
inline NullableTime NewNullableTime(std::optional<Time> v) { return NewNullable(v); }

// The zero value of a type, for getters of fields that hold nothing.
template <class T>
const T& Zero() {
  static const T zero{};
  return zero;
}

namespace detail {
// The value a required field holds: a record that is held by no box is the zero record.
template <class T>
const T& HeldValue(const T& v) {
  return v;
}
template <class T>
const T& HeldValue(const Box<T>& b) {
  return b ? *b : Zero<T>();
}
}  // namespace detail

// The base of every record: JSON with sorted keys, JSON reading by the
// generic rules, and the YAML form (field names in lower case, declaration order).
class Model : public support::Encodable {
 public:
  // Compact JSON, keys in byte order, "<", ">" and "&" escaped.
  virtual support::Result<std::string> MarshalJSON() const;
  // Reads JSON text into the record. Invalid JSON, or JSON nested deeper than
  // 512 levels, fails and leaves the record untouched; keys match exactly,
  // else ignoring letter case; unknown keys are ignored. A value of the wrong
  // type is skipped and the read fails at the end naming the first such field;
  // a bad date-time or a bad value inside a nullable field stops the read.
  virtual support::Err UnmarshalJSON(std::string_view json);

  support::Result<std::string> EncodeJson() const override { return MarshalJSON(); }
  support::Result<support::yaml::Node> EncodeYaml() const override { return yamlNode(); }
  // The encoding walks the record without making its text; the YAML form never fails.
  support::Err CheckJson() const override;
  support::Err CheckYaml() const override { return std::nullopt; }

  // The field table of the record.
  virtual const detail::RecordDesc& describe() const = 0;

  // Hooks of the generic core, overridden by records with a JSON form of their own.
  virtual support::Err writeJson(support::json::Writer& w) const;
  // True for a record that reads its JSON itself: a value it is read from,
  // nested anywhere, is handed to its UnmarshalJSON as compact text.
  virtual bool readsOwnJson() const { return false; }
  virtual support::yaml::Node yamlNode() const;
};

namespace detail {

enum class Kind : uint8_t { String, Int32, Int64, Bool, Time, Record, List, Map };
enum class Presence : uint8_t { Required, RequiredNullable, Optional, OptionalNullable, OptionalList };

// How the core reaches a value of one type through a void pointer.
struct TypeDesc {
  Kind kind;
  const TypeDesc* (*elem)() = nullptr;               // List, Map: the element type
  const RecordDesc& (*record)() = nullptr;           // Record
  const Model* (*cmodel)(const void*) = nullptr;     // Record
  Model* (*model)(void*) = nullptr;                  // Record
  const void* (*zero)() = nullptr;                   // Record: the zero record
  bool (*present)(const void*) = nullptr;            // List, Map
  void (*assign)(void*, bool present) = nullptr;     // List, Map: make empty (present or absent)
  size_t (*size)(const void*) = nullptr;             // List
  const void* (*at)(const void*, size_t) = nullptr;  // List
  void* (*append)(void*) = nullptr;                  // List: a new zero element
  void (*reserve)(void*, size_t) = nullptr;          // List: room for that many elements
  // Map: calls fn for each entry in key order.
  void (*forEach)(const void*, void* ctx, void (*fn)(void* ctx, const std::string& key, const void* value)) = nullptr;
  void* (*insert)(void*, const std::string& key) = nullptr;  // Map: the entry, set to zero
};

extern const TypeDesc kStringType, kInt32Type, kInt64Type, kBoolType, kTimeType;

template <class T>
struct TypeOfImpl;
template <>
struct TypeOfImpl<std::string> {
  static const TypeDesc* get() { return &kStringType; }
};
template <>
struct TypeOfImpl<int32_t> {
  static const TypeDesc* get() { return &kInt32Type; }
};
template <>
struct TypeOfImpl<int64_t> {
  static const TypeDesc* get() { return &kInt64Type; }
};
template <>
struct TypeOfImpl<bool> {
  static const TypeDesc* get() { return &kBoolType; }
};
template <>
struct TypeOfImpl<Time> {
  static const TypeDesc* get() { return &kTimeType; }
};
template <class E>
struct TypeOfImpl<List<E>> {
  static const TypeDesc* get() {
    static const TypeDesc d = [] {
      TypeDesc t{Kind::List};
      t.elem = &TypeOf<E>;
      t.present = [](const void* p) { return static_cast<const List<E>*>(p)->IsPresent(); };
      t.assign = [](void* p, bool present) { *static_cast<List<E>*>(p) = present ? List<E>::Empty() : List<E>(); };
      t.size = [](const void* p) { return static_cast<const List<E>*>(p)->size(); };
      t.at = [](const void* p, size_t i) -> const void* { return &(*static_cast<const List<E>*>(p))[i]; };
      t.append = [](void* p) -> void* {
        auto& items = static_cast<List<E>*>(p)->MutableItems();
        items.emplace_back();
        return &items.back();
      };
      t.reserve = [](void* p, size_t n) { static_cast<List<E>*>(p)->MutableItems().reserve(n); };
      return t;
    }();
    return &d;
  }
};
template <class E>
struct TypeOfImpl<Map<E>> {
  static const TypeDesc* get() {
    static const TypeDesc d = [] {
      TypeDesc t{Kind::Map};
      t.elem = &TypeOf<E>;
      t.present = [](const void* p) { return static_cast<const Map<E>*>(p)->IsPresent(); };
      t.assign = [](void* p, bool present) { *static_cast<Map<E>*>(p) = present ? Map<E>::Empty() : Map<E>(); };
      t.forEach = [](const void* p, void* ctx, void (*fn)(void*, const std::string&, const void*)) {
        for (const auto& [k, v] : *static_cast<const Map<E>*>(p)) fn(ctx, k, &v);
      };
      t.insert = [](void* p, const std::string& key) -> void* {
        auto& e = static_cast<Map<E>*>(p)->MutableEntries()[key];
        e = E{};
        return &e;
      };
      return t;
    }();
    return &d;
  }
};
template <class T>
requires std::is_base_of_v<Model, T>
struct TypeOfImpl<T> {
  static const TypeDesc* get() {
    static const TypeDesc d = [] {
      TypeDesc t{Kind::Record};
      t.record = &T::Describe;
      t.cmodel = [](const void* p) -> const Model* { return static_cast<const T*>(p); };
      t.model = [](void* p) -> Model* { return static_cast<T*>(p); };
      t.zero = []() -> const void* { return &Zero<T>(); };
      return t;
    }();
    return &d;
  }
};

template <class T>
const TypeDesc* TypeOf() {
  return TypeOfImpl<T>::get();
}

// How the core reaches the value inside a field that may hold none.
struct SlotOps {
  const void* (*get)(const void* slot);  // the value, or nullptr
  void* (*emplace)(void* slot);          // the value, made zero when there was none
  void (*reset)(void* slot);             // hold nothing
  bool (*isSet)(const void* slot);       // Nullable only
  void (*mark)(void* slot);              // Nullable only: set the flag
};

struct SlotAccess {
  template <class T>
  static const SlotOps* optional() {
    static const SlotOps ops{[](const void* s) -> const void* {
                               auto& o = *static_cast<const std::optional<T>*>(s);
                               return o ? &*o : nullptr;
                             },
                             [](void* s) -> void* {
                               auto& o = *static_cast<std::optional<T>*>(s);
                               if (!o) o.emplace();
                               return &*o;
                             },
                             [](void* s) { static_cast<std::optional<T>*>(s)->reset(); }, nullptr, nullptr};
    return &ops;
  }
  template <class T>
  static const SlotOps* shared() {
    static const SlotOps ops{
        [](const void* s) -> const void* { return static_cast<const std::shared_ptr<T>*>(s)->get(); },
        [](void* s) -> void* {
          auto& o = *static_cast<std::shared_ptr<T>*>(s);
          if (!o) o = std::make_shared<T>();
          return o.get();
        },
        [](void* s) { static_cast<std::shared_ptr<T>*>(s)->reset(); }, nullptr, nullptr};
    return &ops;
  }
  template <class T>
  static const SlotOps* box() {
    static const SlotOps ops{[](const void* s) -> const void* { return static_cast<const Box<T>*>(s)->get(); },
                             [](void* s) -> void* { return &static_cast<Box<T>*>(s)->emplace(); },
                             [](void* s) { static_cast<Box<T>*>(s)->reset(); }, nullptr, nullptr};
    return &ops;
  }
  template <class T>
  static const SlotOps* nullable() {
    using N = Nullable<T>;
    static const SlotOps ops{[](const void* s) -> const void* { return static_cast<const N*>(s)->Get(); },
                             [](void* s) -> void* { return static_cast<N*>(s)->emplace(); },
                             [](void* s) {
                               auto& n = *static_cast<N*>(s);
                               n.clear();
                               if (n.state_ == N::State::Value) n.state_ = N::State::Null;
                             },
                             [](const void* s) { return static_cast<const N*>(s)->IsSet(); },
                             [](void* s) {
                               auto& n = *static_cast<N*>(s);
                               if (n.state_ == N::State::Unset) n.state_ = N::State::Null;
                             }};
    return &ops;
  }
};

template <class S>
struct SlotOfImpl {
  static const SlotOps* get() { return nullptr; }
};
template <class T>
struct SlotOfImpl<std::optional<T>> {
  static const SlotOps* get() { return SlotAccess::optional<T>(); }
};
template <class T>
struct SlotOfImpl<std::shared_ptr<T>> {
  static const SlotOps* get() { return SlotAccess::shared<T>(); }
};
template <class T>
struct SlotOfImpl<Box<T>> {
  static const SlotOps* get() { return SlotAccess::box<T>(); }
};
template <class T>
struct SlotOfImpl<Nullable<T>> {
  static const SlotOps* get() { return SlotAccess::nullable<T>(); }
};
template <class S>
const SlotOps* SlotOf() {
  return SlotOfImpl<S>::get();
}

struct FieldDesc {
  std::string_view name;  // the field's name, e.g. "TimeCreated"
  Presence presence;
  const TypeDesc* (*type)();
  const SlotOps* slot;  // nullptr for required (but a record's box) and optional_list
  void* (*member)(Model&);
};

struct RecordDesc {
  RecordDesc(std::string_view name, std::initializer_list<FieldDesc> fields);

  std::string_view name;
  std::vector<FieldDesc> fields;      // declaration order
  std::vector<std::string> jsonKeys;  // per field: the name with its first letter lowered
  std::vector<std::string> yamlKeys;  // per field: the name in lower case
  std::vector<uint16_t> jsonOrder;    // field indices in byte order of their JSON keys
};

}  // namespace detail
}  // namespace veskv2::sdk

// ---- Table expansion -------------------------------------------------------
// A record's table is a macro VESK_FIELDS_<Record>(F) listing F(type, Name, presence).

#define VESK_STORAGE_required(T) ::veskv2::sdk::detail::Held<T>
#define VESK_STORAGE_required_nullable(T) ::veskv2::sdk::Nullable<T>
#define VESK_STORAGE_optional(T) ::veskv2::sdk::detail::HeldOptional<T>
#define VESK_STORAGE_optional_nullable(T) ::veskv2::sdk::Nullable<T>
#define VESK_STORAGE_optional_list(T) T

#define VESK_PRESENCE_required ::veskv2::sdk::detail::Presence::Required
#define VESK_PRESENCE_required_nullable ::veskv2::sdk::detail::Presence::RequiredNullable
#define VESK_PRESENCE_optional ::veskv2::sdk::detail::Presence::Optional
#define VESK_PRESENCE_optional_nullable ::veskv2::sdk::detail::Presence::OptionalNullable
#define VESK_PRESENCE_optional_list ::veskv2::sdk::detail::Presence::OptionalList

#define VESK_ACCESSORS_required(T, N)                                                                      \
  const T& Get##N() const { return ::veskv2::sdk::detail::HeldValue(N##_); }                               \
  ::veskv2::sdk::FieldOk<T> Get##N##Ok() const { return {&::veskv2::sdk::detail::HeldValue(N##_), true}; } \
  void Set##N(T v) { N##_ = std::move(v); }

#define VESK_ACCESSORS_required_nullable(T, N)                                            \
  const T& Get##N() const { return N##_.Get() ? *N##_.Get() : ::veskv2::sdk::Zero<T>(); } \
  ::veskv2::sdk::FieldOk<T> Get##N##Ok() const { return {N##_.Get(), N##_.IsSet()}; }     \
  void Set##N(T v) { N##_.Set(std::move(v)); }

#define VESK_ACCESSORS_optional(T, N)                                                                  \
  const T& Get##N() const { return N##_ ? *N##_ : ::veskv2::sdk::Zero<T>(); }                          \
  ::veskv2::sdk::FieldOk<T> Get##N##Ok() const {                                                       \
    return N##_ ? ::veskv2::sdk::FieldOk<T>{&*N##_, true} : ::veskv2::sdk::FieldOk<T>{nullptr, false}; \
  }                                                                                                    \
  bool Has##N() const { return N##_.has_value(); }                                                     \
  void Set##N(T v) { N##_ = std::move(v); }

#define VESK_ACCESSORS_optional_nullable(T, N)                                        \
  VESK_ACCESSORS_required_nullable(T, N) bool Has##N() const { return N##_.IsSet(); } \
  void Set##N##Nil() { N##_.Set(std::nullopt); }                                      \
  void Unset##N() { N##_.Unset(); }

#define VESK_ACCESSORS_optional_list(T, N)                                                                        \
  const T& Get##N() const { return N##_; }                                                                        \
  ::veskv2::sdk::FieldOk<T> Get##N##Ok() const {                                                                  \
    return N##_.IsPresent() ? ::veskv2::sdk::FieldOk<T>{&N##_, true} : ::veskv2::sdk::FieldOk<T>{nullptr, false}; \
  }                                                                                                               \
  bool Has##N() const { return N##_.IsPresent(); }                                                                \
  void Set##N(T v) { N##_ = std::move(v); }

#define VESK_FIELD_ACCESSORS(T, N, P) VESK_ACCESSORS_##P(T, N)
#define VESK_FIELD_STORAGE(T, N, P) VESK_STORAGE_##P(T) N##_{};
#define VESK_FIELD_DESC(T, N, P)                                                             \
  ::veskv2::sdk::detail::FieldDesc{#N, VESK_PRESENCE_##P, &::veskv2::sdk::detail::TypeOf<T>, \
                                   ::veskv2::sdk::detail::SlotOf<VESK_STORAGE_##P(T)>(),     \
                                   [](::veskv2::sdk::Model& m) -> void* { return &static_cast<Self&>(m).N##_; }},

// Declares the record class Name from its table VESK_FIELDS_Name.
#define VESK_RECORD(Name)                                                                                \
  class Name : public ::veskv2::sdk::Model {                                                             \
   public:                                                                                               \
    VESK_FIELDS_##Name(VESK_FIELD_ACCESSORS) static const ::veskv2::sdk::detail::RecordDesc& Describe(); \
    const ::veskv2::sdk::detail::RecordDesc& describe() const override { return Describe(); }            \
                                                                                                         \
   private:                                                                                              \
    VESK_FIELDS_##Name(VESK_FIELD_STORAGE)                                                               \
  };

// Defines the field descriptor of the record Name (in one .cpp file).
#define VESK_DEFINE_RECORD(Name)                                                                       \
  const ::veskv2::sdk::detail::RecordDesc& Name::Describe() {                                          \
    using Self = Name;                                                                                 \
    static const ::veskv2::sdk::detail::RecordDesc desc(#Name, {VESK_FIELDS_##Name(VESK_FIELD_DESC)}); \
    return desc;                                                                                       \
  }
