#pragma once
// The structured logger: one JSON object per line
//   {"level":"debug","ts":"Mar  5 14:03:07.000000123","caller":"dir/file.cpp:42","msg":"...","callId":123}
// written to the outputs named in VESK_LOG (standard output when it is absent).
// Lines below the level in force (error, or debug with VESK_DEBUG "1" or "2")
// are dropped before anything is formatted: by default only Error writes.
#include <cstdint>
#include <ctime>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veskv2::utils::logger {

// A call context: carries the identifier that ties the lines of one operation together.
class Context {
 public:
  Context() = default;
  bool HasCallId() const { return callId_.has_value(); }

 private:
  friend Context CallContext(const Context& ctx);
  friend uint64_t GetCallId(const Context& ctx);
  std::optional<uint64_t> callId_;
};

// ctx itself when it carries a call identifier, else a child with a new random one.
Context CallContext(const Context& ctx);
// The context's call identifier (0 when it has none).
uint64_t GetCallId(const Context& ctx);

// One argument of a message template.
class Arg {
 public:
  enum class Kind { Int, Uint, Float, Bool, String };

  template <class T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) Arg(T v)
      : kind_(Kind::Int), i_(v) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) Arg(T v)
      : kind_(Kind::Uint), u_(v) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  requires std::is_floating_point_v<T> Arg(T v)
      : kind_(Kind::Float), f_(static_cast<double>(v)) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  requires std::is_same_v<T, bool>                             // no pointer-to-bool conversions
  Arg(T v) : kind_(Kind::Bool), b_(v) {}                       // NOLINT(google-explicit-constructor)
  Arg(char v) : kind_(Kind::Int), i_(v) {}                     // NOLINT(google-explicit-constructor)
  Arg(std::string_view v) : kind_(Kind::String), s_(v) {}      // NOLINT(google-explicit-constructor)
  Arg(const char* v) : kind_(Kind::String), s_(v ? v : "") {}  // NOLINT(google-explicit-constructor)
  Arg(const std::string& v) : kind_(Kind::String), s_(v) {}    // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  bool b() const { return b_; }
  std::string_view s() const { return s_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool b_ = false;
  std::string_view s_;
};

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang++ before 15 cannot build libstdc++'s std::source_location; this keeps
// the file and line of the call, from builtins that both compilers have.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

// A message template together with the place of the call that logs it.
struct Template {
  Template(const char* text, SourceLocation where = SourceLocation::current())  // NOLINT
      : text(text ? text : ""), where(where) {}
  Template(std::string_view text, SourceLocation where = SourceLocation::current())  // NOLINT
      : text(text), where(where) {}
  Template(const std::string& text, SourceLocation where = SourceLocation::current())  // NOLINT
      : text(text), where(where) {}
  std::string_view text;
  SourceLocation where;
};

// Builds the logger from the environment: outputs from VESK_LOG, level from
// VESK_DEBUG. Called once at start-up. An output that cannot be opened gives
// one warning on standard error; the others are used.
void Setup();

// The outputs named by a VESK_LOG value: split at commas and the white space
// around them; absent gives standard output alone.
std::vector<std::string> GetOutputPaths(const char* veskLog);

// True when the level in force is debug.
bool DebugEnabled();
// The level in force: -1 (debug) or 2 (error).
int LogLevel();

// The message of a template and its arguments: the template as it is without
// arguments; printf-style filling (%v %s %d %q %x %t %f %g ... ) with them; for
// an empty template the arguments in their default text forms.
std::string GetMessage(std::string_view tmpl, std::span<const Arg> args);

// "Mar  5 14:03:07.000000123": local time of the entry.
std::string FormatTime(std::time_t seconds, long nanoseconds);

// "dir/file.cpp:42" of a full source path.
std::string FormatCaller(std::string_view file, unsigned line);

namespace detail {
enum class Level { Debug = -1, Warn = 1, Error = 2 };
bool Enabled(Level level);
void Write(Level level, const Context& ctx, const Template& tmpl, std::span<const Arg> args);
}  // namespace detail

template <class... A>
void Debug(const Context& ctx, Template tmpl, const A&... args) {
  if (!detail::Enabled(detail::Level::Debug)) return;
  const Arg list[sizeof...(A) + 1] = {Arg(args)..., Arg(false)};
  detail::Write(detail::Level::Debug, ctx, tmpl, std::span<const Arg>(list, sizeof...(A)));
}

template <class... A>
void Warn(const Context& ctx, Template tmpl, const A&... args) {
  if (!detail::Enabled(detail::Level::Warn)) return;
  const Arg list[sizeof...(A) + 1] = {Arg(args)..., Arg(false)};
  detail::Write(detail::Level::Warn, ctx, tmpl, std::span<const Arg>(list, sizeof...(A)));
}

// A failure that would otherwise go unseen: written at every level.
template <class... A>
void Error(const Context& ctx, Template tmpl, const A&... args) {
  if (!detail::Enabled(detail::Level::Error)) return;
  const Arg list[sizeof...(A) + 1] = {Arg(args)..., Arg(false)};
  detail::Write(detail::Level::Error, ctx, tmpl, std::span<const Arg>(list, sizeof...(A)));
}

}  // namespace veskv2::utils::logger
