/*
 * Turns log calls into one-line JSON entries and writes them to the outputs named by VESK_LOG.
 * Write builds the message from a printf-like template, lets the sampler drop repeats, and sends
 * the same finished line to each output in turn. All of it works on one process-wide State that
 * Setup fills; before that there is no output and Write returns at once. Setup replaces the
 * outputs and the level without a lock that readers take, so it must not run while other threads
 * are logging.
 */
#include "utils/logger/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "support/common/escape.h"
#include "support/common/utf8.h"
#include "support/common/write_all.h"
#include "support/json/json.h"
#include "support/term/term.h"
#include "utils/format.h"
#include "utils/helpers.h"

namespace veskv2::utils::logger {

namespace {

// Within each second, of the entries with the same level and message, the
// first 100 are written and after that every 100th.
constexpr uint64_t kSampleFirst = 100;
constexpr uint64_t kSampleThereafter = 100;
// A fixed table per level bounds the memory however many different messages occur. Messages whose
// hashes fall on the same slot share one count.
constexpr size_t kSampleSlots = 4096;

struct Output {
  std::string name;
  int fd = -1;
  // True only for descriptors that Setup opened itself; closeOutputs leaves stdout and stderr open
  // for the rest of the program.
  bool owned = false;
};

struct SampleSlot {
  // -1 matches no current clock second, so the first entry in a slot starts a fresh count.
  int64_t second = -1;
  uint64_t count = 0;
};

struct SampleSlots {
  std::array<SampleSlot, kSampleSlots> debug;
  std::array<SampleSlot, kSampleSlots> warn;
  std::array<SampleSlot, kSampleSlots> error;
};

struct State {
  std::vector<Output> outputs;
  int level = 2;  // -1 debug, 2 error
  // Held while a line goes to all outputs, so that lines of different threads do not mix.
  // sampleMutex guards the slots separately, so counting does not wait for slow writes.
  std::mutex writeMutex;
  std::mutex sampleMutex;
  // Made at the first entry written: a run that logs nothing never touches them.
  std::unique_ptr<SampleSlots> slots;
};

State& state() {
  // Built at the first call, and only once even if several threads arrive together.
  static State s;
  return s;
}

void closeOutputs(State& s) {
  for (auto& o : s.outputs) {
    if (o.owned) ::close(o.fd);
  }
  s.outputs.clear();
}

void writeAll(int fd, std::string_view text) {
  // A failed write is reported on the terminal and goes no further: the logging caller does not
  // learn of it, and the remaining outputs still get the line.
  if (!support::WriteAll(fd, text)) support::term::LogPrintln("log write error: " + std::string(std::strerror(errno)));
}

bool sampled(State& s, detail::Level level, std::string_view msg, int64_t second) {
  size_t slot = std::hash<std::string_view>{}(msg) % kSampleSlots;
  std::lock_guard lock(s.sampleMutex);
  if (!s.slots) s.slots = std::make_unique<SampleSlots>();
  auto& slots = level == detail::Level::Debug  ? s.slots->debug
                : level == detail::Level::Warn ? s.slots->warn
                                               : s.slots->error;
  SampleSlot& sl = slots[slot];
  // Any change of second restarts the count, also when the clock is set back.
  if (sl.second != second) {
    sl.second = second;
    sl.count = 0;
  }
  uint64_t n = ++sl.count;
  if (n <= kSampleFirst) return true;
  // Entry 101 leaves 1 and is dropped; entries 200, 300 and so on leave 0 and are written.
  return (n - kSampleFirst) % kSampleThereafter == 0;
}

uint64_t randomId() {
  // Each thread seeds its own generator once, so drawing an id needs no lock.
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  return gen();
}

// Text forms of one argument.
std::string typeName(const Arg& a) {
  // These names appear only in the "%!" markers for unsuitable verbs and surplus arguments.
  switch (a.kind()) {
    case Arg::Kind::Int:
      return "int";
    case Arg::Kind::Uint:
      return "uint";
    case Arg::Kind::Float:
      return "float64";
    case Arg::Kind::Bool:
      return "bool";
    case Arg::Kind::String:
      return "string";
  }
  return "?";
}

std::string defaultText(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Int:
      return std::to_string(a.i());
    case Arg::Kind::Uint:
      return std::to_string(a.u());
    case Arg::Kind::Float:
      return FormatNumber(a.f());
    case Arg::Kind::Bool:
      return a.b() ? "true" : "false";
    case Arg::Kind::String:
      return std::string(a.s());
  }
  return {};
}

// %q: the text in double quotes, its quotes and backslashes escaped, its C0
// controls and DEL as C writes them; other bytes as they are.
std::string quote(std::string_view s) {
  static constexpr support::EscapeRules quoted{.letters = "\a\b\t\n\v\f\r",
                                               .c0 = support::EscapeForm::Hex,
                                               .del = support::EscapeForm::Hex,
                                               .quoteAndBackslash = true};
  std::string out = "\"";
  support::AppendEscaped(out, s, quoted);
  out += '"';
  return out;
}

// One parsed conversion. -1 means not given, which differs from 0: "%.0s" prints nothing, "%s" the
// whole text.
struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
};

// Rebuilds a conversion for snprintf: flag "-", width 8, precision 2 and 'f' give "%-8.2f". The
// length modifier must fit the type handed to cformat, such as "ll" for long long.
std::string cspec(const Spec& sp, const char* length, char conv) {
  std::string f(1, '%');
  f.append(sp.flags);
  if (sp.width >= 0) f.append(std::to_string(sp.width));
  if (sp.precision >= 0) f.append(1, '.').append(std::to_string(sp.precision));
  f += length;
  f += conv;
  return f;
}

template <class T>
std::string cformat(const std::string& spec, T v) {
  char buf[128];
  // snprintf returns the full length even when the buffer is too small. A result of 128 or more,
  // as "%200d" gives, is formatted again into a string with one extra byte for the terminating
  // NUL, which is then cut off.
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), v);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), v);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Fills with blanks up to a width counted in bytes, in front of the text unless the flags hold
// "-". Longer text is never cut.
std::string padded(const Spec& sp, std::string text) {
  if (sp.width < 0 || text.size() >= static_cast<size_t>(sp.width)) return text;
  size_t fill = static_cast<size_t>(sp.width) - text.size();
  if (sp.flags.find('-') != std::string::npos) return text + std::string(fill, ' ');
  return std::string(fill, ' ') + text;
}

// A verb that does not suit its argument shows up in the message instead of failing: %d with the
// string x gives "%!d(string=x)".
std::string badVerb(char verb, const Arg& a) {
  return std::string("%!") + verb + "(" + typeName(a) + "=" + defaultText(a) + ")";
}

// The argument's kind decides first and the verb second, so snprintf only ever gets a conversion
// that fits the value's type.
std::string formatOne(char verb, const Spec& sp, const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Int:
      switch (verb) {
        case 'v':
        case 'd':
          return cformat(cspec(sp, "ll", 'd'), static_cast<long long>(a.i()));
        case 'x':
        case 'X':
        case 'o': {
          bool neg = a.i() < 0;
          // C prints hex and octal from unsigned values only, so the magnitude is formatted and
          // the sign put in front: -255 with %x gives "-ff". Subtracting from an unsigned zero
          // also holds for the lowest int64, whose plain negation would overflow.
          unsigned long long mag =
              neg ? 0ull - static_cast<unsigned long long>(a.i()) : static_cast<unsigned long long>(a.i());
          // The width is left out here and applied by padded once the sign is in place, so that
          // the sign counts towards it.
          std::string t = cformat(cspec(Spec{"", -1, sp.precision}, "ll", verb), mag);
          return padded(sp, neg ? "-" + t : t);
        }
        case 'c': {
          // No character (negative, a surrogate, beyond U+10FFFF) prints as U+FFFD.
          const int64_t v = a.i();
          const bool valid = v >= 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
          std::string t;
          support::EncodeUtf8(t, valid ? static_cast<char32_t>(v) : char32_t{0xFFFD});
          return padded(sp, t);
        }
        default:
          return badVerb(verb, a);
      }
    case Arg::Kind::Uint:
      switch (verb) {
        case 'v':
        case 'd':
          return cformat(cspec(sp, "ll", 'u'), static_cast<unsigned long long>(a.u()));
        case 'x':
        case 'X':
        case 'o':
          return cformat(cspec(sp, "ll", verb), static_cast<unsigned long long>(a.u()));
        default:
          return badVerb(verb, a);
      }
    case Arg::Kind::Float:
      switch (verb) {
        case 'v':
          if (sp.precision < 0) return padded(sp, FormatNumber(a.f()));
          return cformat(cspec(sp, "", 'g'), a.f());
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
          // Without a precision, %g means the shortest exact form, not C's six digits: 1234567
          // gives "1.234567e+06" where C would print "1.23457e+06".
          if ((verb == 'g' || verb == 'G') && sp.precision < 0) return padded(sp, FormatNumber(a.f()));
          Spec s = sp;
          if (s.precision < 0) s.precision = 6;
          return cformat(cspec(s, "", verb), a.f());
        }
        default:
          return badVerb(verb, a);
      }
    case Arg::Kind::Bool:
      if (verb == 'v' || verb == 't') return padded(sp, a.b() ? "true" : "false");
      return badVerb(verb, a);
    case Arg::Kind::String:
      switch (verb) {
        case 'v':
        case 's': {
          std::string t(a.s());
          // For strings the precision is an upper limit in bytes: "%.3s" of "abcdef" gives "abc".
          if (sp.precision >= 0 && t.size() > static_cast<size_t>(sp.precision))
            t.resize(static_cast<size_t>(sp.precision));
          return padded(sp, std::move(t));
        }
        case 'q':
          return padded(sp, quote(a.s()));
        case 'x':
        case 'X': {
          std::string t;
          const char* digits = verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
          // The byte must be unsigned, or values from 0x80 up could give a negative index. The
          // high half comes first, so "Hi" gives "4869".
          for (unsigned char c : a.s()) {
            t += digits[c >> 4];
            t += digits[c & 0xF];
          }
          return padded(sp, t);
        }
        default:
          return badVerb(verb, a);
      }
  }
  return {};
}

std::string printfMessage(std::string_view tmpl, std::span<const Arg> args) {
  std::string out;
  // Index of the first argument not yet used. Only a verb that finds an argument advances it; "%%"
  // does not.
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= tmpl.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    while (i < tmpl.size() && std::strchr("-+# 0", tmpl[i]) != nullptr) sp.flags += tmpl[i++];
    while (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9') {
      // The first digit replaces the -1 and later ones shift it: "12" goes from -1 to 1 to 12. A
      // leading 0 was already taken as a flag, so "%05d" has flag "0" and width 5.
      sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (tmpl[i++] - '0');
    }
    if (i < tmpl.size() && tmpl[i] == '.') {
      ++i;
      // A point without digits after it means precision 0, as in C.
      sp.precision = 0;
      while (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9') sp.precision = sp.precision * 10 + (tmpl[i++] - '0');
    }
    if (i >= tmpl.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // i stays on the verb, and the loop's own increment steps past it, also after a continue.
    char verb = tmpl[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += formatOne(verb, sp, args[next++]);
  }
  // Unused arguments are shown rather than lost: "%d" with 1 and the string x gives "1%!(EXTRA
  // string=x)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += typeName(args[k]) + "=" + defaultText(args[k]);
    }
    out += ")";
  }
  return out;
}

const char* levelName(detail::Level level) {
  switch (level) {
    case detail::Level::Debug:
      return "debug";
    case detail::Level::Warn:
      return "warn";
    case detail::Level::Error:
      return "error";
  }
  return "error";
}

}  // namespace

Context CallContext(const Context& ctx) {
  // An id already present is kept, so nested calls log under the same one. Otherwise the id goes
  // into a copy and the caller's context stays as it was.
  if (ctx.HasCallId()) return ctx;
  Context child = ctx;
  child.callId_ = randomId();
  return child;
}

// 0 stands for a context without an id.
uint64_t GetCallId(const Context& ctx) { return ctx.callId_.value_or(0); }

std::vector<std::string> GetOutputPaths(const char* veskLog) {
  if (veskLog == nullptr) return {"stdout"};
  std::string_view v(veskLog);
  std::vector<std::string> paths;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t start = 0;
  for (;;) {
    size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) {
      // Blanks are trimmed only next to commas: " a , b " gives " a" and "b ". An empty text gives
      // one empty path.
      paths.emplace_back(v.substr(start));
      break;
    }
    size_t end = comma;
    while (end > start && isSpace(v[end - 1])) --end;
    paths.emplace_back(v.substr(start, end - start));
    start = comma + 1;
    while (start < v.size() && isSpace(v[start])) ++start;
  }
  return paths;
}

void Setup() {
  State& s = state();
  // Closing first lets Setup be called again without leaking the files of an earlier call.
  closeOutputs(s);
  for (const std::string& path : GetOutputPaths(std::getenv("VESK_LOG"))) {
    if (path == "stdout") {
      s.outputs.push_back({path, STDOUT_FILENO, false});
    } else if (path == "stderr") {
      s.outputs.push_back({path, STDERR_FILENO, false});
    } else {
      // O_APPEND places each write at the current end of the file, so existing entries are kept
      // when several processes log to it. O_CLOEXEC keeps the descriptor out of programs started
      // later.
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) {
        support::term::LogPrintln("Cannot open log output " + quote(path) + ": " + std::strerror(errno));
        // One output that cannot be opened does not disable the others. If none is left, Write
        // returns early.
        continue;
      }
      s.outputs.push_back({path, fd, true});
    }
  }
  s.level = IsDebug() ? -1 : 2;
  std::lock_guard lock(s.sampleMutex);
  // Counting starts afresh; the next sampled entry allocates new tables.
  s.slots.reset();
}

bool DebugEnabled() { return state().level == -1; }
int LogLevel() { return state().level; }

std::string GetMessage(std::string_view tmpl, std::span<const Arg> args) {
  // Without arguments the template is plain text, so a "%" in it stays as it is and yields no
  // marker.
  if (args.empty()) return std::string(tmpl);
  if (!tmpl.empty()) return printfMessage(tmpl, args);
  if (args.size() == 1 && args[0].kind() == Arg::Kind::String) return std::string(args[0].s());
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Arg::Kind::String;
    // A blank separates two neighbours only when neither is a string: 1, 2, "a", 3 gives "1 2a3".
    if (i > 0 && !isString && args[i - 1].kind() != Arg::Kind::String) out += ' ';
    out += defaultText(args[i]);
  }
  return out;
}

// Local time with the day padded by a blank and nine decimals, such as "Jan  5
// 09:03:07.000000042".
std::string FormatTime(std::time_t seconds, long nanoseconds) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&seconds, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d.%09ld", months[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, nanoseconds);
  return buf;
}

std::string FormatCaller(std::string_view file, unsigned line) {
  size_t last = file.rfind('/');
  // Keeps the file and its directory: "/src/a/b/c.cpp" at 12 gives "b/c.cpp:12". A slash at
  // position 0 is left alone, since last - 1 would wrap around.
  if (last != std::string_view::npos && last > 0) {
    size_t prev = file.rfind('/', last - 1);
    file.remove_prefix(prev == std::string_view::npos ? 0 : prev + 1);
  }
  std::string out(file);
  out += ':';
  out += std::to_string(line);
  return out;
}

namespace detail {

// A level passes when its number is at least the one set, so -1 lets debug entries through and 2
// does not.
bool Enabled(Level level) { return static_cast<int>(level) >= state().level; }

// The level is not tested here; that is what Enabled is for.
void Write(Level level, const Context& ctx, const Template& tmpl, std::span<const Arg> args) {
  State& s = state();
  if (s.outputs.empty()) return;
  std::string msg = GetMessage(tmpl.text, args);
  uint64_t callId = GetCallId(ctx);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The finished message is counted, not the template, so the same template with other arguments
  // counts apart. The same clock reading serves the sampler and the timestamp.
  if (!sampled(s, level, msg, static_cast<int64_t>(now.tv_sec))) return;

  support::json::Writer w(false);
  w.BeginObject();
  w.Key("level").String(levelName(level));
  w.Key("ts").String(FormatTime(now.tv_sec, now.tv_nsec));
  w.Key("caller").String(FormatCaller(tmpl.where.file_name(), tmpl.where.line()));
  w.Key("msg").String(msg);
  w.Key("callId").Uint(callId);
  w.EndObject();
  std::string line = w.Take();
  line += '\n';

  // The lock is taken once the line is complete and held across all outputs, so each of them
  // receives the entries in the same order.
  std::lock_guard lock(s.writeMutex);
  for (const auto& o : s.outputs) writeAll(o.fd, line);
}

}  // namespace detail

}  // namespace veskv2::utils::logger
