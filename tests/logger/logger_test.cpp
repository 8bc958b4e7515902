/*
 * Drives the logger through its environment settings and reads back what it wrote to temp files
 * and the captured standard streams. LoggerEnv sets the two variables and rebuilds the
 * process-wide logger, so a test creates it before logging and the next test starts from an unset
 * environment. The written lines are then split and parsed as JSON to check their keys, level,
 * call ID and number. Path splitting, time, caller and message formatting are tested directly,
 * without a logger.
 */
#include "utils/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace {

using namespace veskv2::utils::logger;

// The newline that ends the text adds no empty entry, so the size of the result is the number of
// log lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Sets VESK_LOG and VESK_DEBUG (nullptr unsets) and rebuilds the logger; both are
// unset and the logger rebuilt again at the end.
class LoggerEnv {
 public:
  LoggerEnv(const char* log, const char* debug) {
    set("VESK_LOG", log);
    set("VESK_DEBUG", debug);
    // Runs only once both variables are in place, as the logger takes its outputs and level from
    // them here.
    Setup();
  }
  ~LoggerEnv() {
    unsetenv("VESK_LOG");
    unsetenv("VESK_DEBUG");
    Setup();
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
};

TEST(LoggerOutputs, PathsFromVeskLog) {
  // Blanks are removed around a comma but not at the start of the whole value: "a ,\tb" gives "a"
  // and "b", while " a" keeps its blank. An unset variable means stdout, whereas an empty one
  // gives a single empty path.
  struct Case {
    const char* value;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, {"stdout"}},
      {"stdout, /tmp/fs.log", {"stdout", "/tmp/fs.log"}},
      {"a ,\tb , c", {"a", "b", "c"}},
      {" a", {" a"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetOutputPaths(c.value), c.want) << (c.value ? c.value : "(unset)");
}

TEST(LoggerLine, KeysInOrderWithCallerAndCallId) {
  testsupport::TempDir dir;
  std::string file = dir.path() + "/fs.log";
  std::string log = "stdout, " + file;
  // Declared after dir and so destroyed before it: the logger is rebuilt without this file before
  // the folder's object goes. The other tests keep the same order.
  LoggerEnv env(log.c_str(), "1");
  Context ctx = CallContext(Context{});
  testing::internal::CaptureStdout();
  Debug(ctx, "read %d bytes of %q", 10, "a.bam");
  // Has to stay directly below the Debug call, whose line number the caller field is compared
  // with.
  int line = __LINE__ - 1;
  std::string out = testing::internal::GetCapturedStdout();

  auto got = lines(out);
  ASSERT_EQ(got.size(), 1u) << out;
  EXPECT_EQ(lines(testsupport::ReadFile(file)), got);
  // The ordered variant keeps the keys as written; plain nlohmann::json would sort them and hide a
  // wrong order.
  auto j = nlohmann::ordered_json::parse(got[0]);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "ts", "caller", "msg", "callId"}));
  EXPECT_EQ(j["level"], "debug");
  EXPECT_EQ(j["caller"], "logger/logger_test.cpp:" + std::to_string(line));
  EXPECT_EQ(j["msg"], "read 10 bytes of \"a.bam\"");
  ASSERT_TRUE(j["callId"].is_number_unsigned());
  EXPECT_EQ(j["callId"].get<uint64_t>(), GetCallId(ctx));
  // "Mar  5 14:03:07.000000123" shape.
  std::string ts = j["ts"];
  // Fifteen characters up to the seconds, the point at index 15, then nine digits of nanoseconds
  // make 25.
  ASSERT_EQ(ts.size(), 25u) << ts;
  EXPECT_EQ(ts[3], ' ');
  EXPECT_EQ(ts[15], '.');
}

TEST(LoggerLine, AppendsToExistingFileAndEscapesMessage) {
  testsupport::TempDir dir;
  std::string file = dir.path() + "/fs.log";
  testsupport::WriteFile(file, "earlier\n");
  LoggerEnv env(file.c_str(), "2");
  Context ctx = CallContext(Context{});
  // The newline inside the message has to come out as \n, or one record would take two lines and
  // the count below would be 3. Unlike quotes, < and & are written as they are.
  Warn(ctx, "quote \" and <tag> & newline\n");
  auto got = lines(testsupport::ReadFile(file));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "earlier");
  EXPECT_NE(got[1].find("\"level\":\"warn\""), std::string::npos) << got[1];
  EXPECT_NE(got[1].find("\"msg\":\"quote \\\" and <tag> & newline\\n\""), std::string::npos) << got[1];
}

TEST(LoggerLevel, OnlyErrorsWithoutDebugSetting) {
  struct Case {
    const char* debug;
    bool enabled;
  } cases[] = {{nullptr, false}, {"0", false}, {"3", false}, {"1", true}, {"2", true}};
  // Only "1" and "2" turn debugging on; "0" and "3" act like an unset variable. The level is then
  // 2 and just the error gets through, one line instead of three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug ? c.debug : "(unset)");
    testsupport::TempDir dir;
    std::string file = dir.path() + "/fs.log";
    LoggerEnv env(file.c_str(), c.debug);
    EXPECT_EQ(DebugEnabled(), c.enabled);
    EXPECT_EQ(LogLevel(), c.enabled ? -1 : 2);
    Context ctx = CallContext(Context{});
    Warn(ctx, "w");
    Debug(ctx, "d");
    Error(ctx, "upload of %s failed", "a.bam");
    auto got = lines(testsupport::ReadFile(file));
    ASSERT_EQ(got.size(), c.enabled ? 3u : 1u);
    // The error is logged last, so back() finds it in both cases.
    auto j = nlohmann::json::parse(got.back());
    EXPECT_EQ(j["level"], "error");
    EXPECT_EQ(j["msg"], "upload of a.bam failed");
    EXPECT_EQ(j["callId"], GetCallId(ctx));
  }
}

TEST(LoggerOutputs, UnopenableOutputWarnsOnceOthersGoOn) {
  testsupport::TempDir dir;
  std::string good = dir.path() + "/good.log";
  std::string bad = dir.path() + "/missing/dir/x.log";
  std::string log = bad + "," + good;
  // Capturing begins before the logger is built, so a warning given during Setup is counted as
  // well as one given at the first write.
  testing::internal::CaptureStderr();
  LoggerEnv env(log.c_str(), "1");
  Context ctx = CallContext(Context{});
  Debug(ctx, "one");
  Debug(ctx, "two");
  std::string err = testing::internal::GetCapturedStderr();
  auto errLines = lines(err);
  ASSERT_EQ(errLines.size(), 1u) << err;
  EXPECT_NE(errLines[0].find(bad), std::string::npos);
  EXPECT_EQ(lines(testsupport::ReadFile(good)).size(), 2u);
}

TEST(LoggerOutputs, EmptyVeskLogWarnsAndWritesNothing) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    // The inner scope ends env before the captures are read, so anything the rebuild in its
    // destructor prints would count too.
    LoggerEnv env("", "1");
    Debug(CallContext(Context{}), "lost");
  }
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(lines(err).size(), 1u) << err;
}

TEST(CallContext, SharedWithinOneOperation) {
  Context fresh;
  EXPECT_FALSE(fresh.HasCallId());
  Context a = CallContext(fresh);
  Context nested = CallContext(a);
  // A context that already has an ID passes it on, so nested calls log under one ID. fresh itself
  // gains none, which is why b gets a new one.
  Context b = CallContext(fresh);
  EXPECT_TRUE(a.HasCallId());
  EXPECT_EQ(GetCallId(nested), GetCallId(a));
  EXPECT_NE(GetCallId(a), GetCallId(b));

  testsupport::TempDir dir;
  std::string file = dir.path() + "/fs.log";
  LoggerEnv env(file.c_str(), "1");
  Debug(a, "first");
  Debug(nested, "second");
  auto got = lines(testsupport::ReadFile(file));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(got[0])["callId"], nlohmann::json::parse(got[1])["callId"]);
}

TEST(LoggerTime, LocalTimeText) {
  const char* old = std::getenv("TZ");
  // Copied, because the setenv below may invalidate the pointer. old is still tested against null
  // later, to tell an unset TZ from an empty one.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ; it is called again after the old value is
  // restored.
  tzset();
  struct Case {
    std::time_t sec;
    long nsec;
    std::string want;
  } cases[] = {
      {1741183387, 123, "Mar  5 14:03:07.000000123"},  // 2025-03-05T14:03:07Z
      {1735689599, 999999999, "Dec 31 23:59:59.999999999"},
      {0, 0, "Jan  1 00:00:00.000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.sec, c.nsec), c.want);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(LoggerCaller, DirectoryAndFile) {
  // Only the last folder and the file name are kept. With no folder before it, the name stands
  // alone, or keeps its leading slash.
  EXPECT_EQ(FormatCaller("/work/src/veskfs/node.cpp", 42), "veskfs/node.cpp:42");
  EXPECT_EQ(FormatCaller("node.cpp", 7), "node.cpp:7");
  EXPECT_EQ(FormatCaller("/node.cpp", 7), "/node.cpp:7");
}

TEST(LoggerMessage, TemplatesAndOperands) {
  auto msg = [](std::string_view tmpl, std::initializer_list<Arg> args) {
    return GetMessage(tmpl, std::span<const Arg>(args.begin(), args.size()));
  };
  // An empty template joins the operands, with a space only between two that are both not strings:
  // "a", 1, 2, "b" gives "a1 2b". Without operands the template is taken literally, so the % in
  // "100% sure" is no verb. Operands that are missing, left over or of the wrong type are reported
  // inside the text instead of failing the call.
  EXPECT_EQ(msg("count %d", {10}), "count 10");
  EXPECT_EQ(msg("", {"done"}), "done");
  EXPECT_EQ(msg("", {1, 2}), "1 2");
  EXPECT_EQ(msg("", {"a", 1, 2, "b"}), "a1 2b");
  EXPECT_EQ(msg("100% sure", {}), "100% sure");
  EXPECT_EQ(msg("%s=%v ok=%t", {"size", 5000000.0, true}), "size=5e+06 ok=true");
  EXPECT_EQ(msg("%q", {"a\"b\n"}), "\"a\\\"b\\n\"");
  EXPECT_EQ(msg("%x %X %05d %-3d|", {255, 255u, 42, 7}), "ff FF 00042 7  |");
  EXPECT_EQ(msg("%.2f %d%%", {3.14159, 50}), "3.14 50%");
  EXPECT_EQ(msg("%d %d", {1}), "1 %!d(MISSING)");
  EXPECT_EQ(msg("%d", {1, "x"}), "1%!(EXTRA string=x)");
  EXPECT_EQ(msg("%d", {"x"}), "%!d(string=x)");
  EXPECT_EQ(msg("%v", {-1.5e-7}), "-1.5e-07");
  EXPECT_EQ(msg("%v", {static_cast<uint64_t>(18446744073709551615ull)}), "18446744073709551615");
}

// %c writes the UTF-8 form of a code point; what is no character becomes U+FFFD.
TEST(LoggerMessage, CharacterVerb) {
  auto msg = [](std::initializer_list<Arg> args) {
    return GetMessage("%c", std::span<const Arg>(args.begin(), args.size()));
  };
  EXPECT_EQ(msg({0x41}), "A");
  EXPECT_EQ(msg({0xE9}), "\u00e9");
  EXPECT_EQ(msg({0x20AC}), "\u20ac");
  EXPECT_EQ(msg({0x1F600}), "\U0001F600");
  // The range has to be checked on the full 64 bits: cut to 32 bits, 1 << 40 would be 0, a valid
  // code point. 0xD800 is a surrogate and 0x110000 lies just past the last code point.
  for (int64_t none : {int64_t{-1}, int64_t{0xD800}, int64_t{0x110000}, int64_t{1} << 40}) {
    EXPECT_EQ(msg({none}), "\uFFFD") << none;
  }
}

TEST(LoggerSampling, RepeatedMessageIsThinned) {
  testsupport::TempDir dir;
  std::string file = dir.path() + "/fs.log";
  LoggerEnv env(file.c_str(), "1");
  Context ctx = CallContext(Context{});
  for (int i = 0; i < 250; ++i) Debug(ctx, "same message");
  for (int i = 0; i < 5; ++i) Debug(ctx, "other %d", i);
  auto got = lines(testsupport::ReadFile(file));
  size_t same = 0;
  for (const auto& l : got) same += l.find("same message") != std::string::npos;
  // 100 + every 100th within a second; a second boundary in between allows a few more.
  EXPECT_GE(same, 101u);
  EXPECT_LE(same, 202u);
  // Five lines stay far below the limit of 100, so none may be missing.
  EXPECT_EQ(got.size() - same, 5u);
}

TEST(LoggerSampling, SetupStartsTheCountAgain) {
  testsupport::TempDir dir;
  std::string first = dir.path() + "/first.log", second = dir.path() + "/second.log";
  auto count = [](const std::string& file) {
    size_t n = 0;
    for (const auto& l : lines(testsupport::ReadFile(file))) n += l.find("same message") != std::string::npos;
    return n;
  };
  {
    LoggerEnv env(first.c_str(), "1");
    // Goes past 100 so that thinning is already under way when the logger is rebuilt. Had the
    // count carried on from 150, the next 100 calls in the same second would write only the 200th.
    for (int i = 0; i < 150; ++i) Debug(Context{}, "same message");
  }
  LoggerEnv env(second.c_str(), "1");
  for (int i = 0; i < 100; ++i) Debug(Context{}, "same message");
  // Just an upper bound, as the exact number depends on where a second begins.
  EXPECT_LE(count(first), 150u);
  // Counts of the earlier setup no longer thin this one's lines.
  EXPECT_EQ(count(second), 100u);
}

TEST(LoggerConcurrency, LinesStayWhole) {
  testsupport::TempDir dir;
  std::string file = dir.path() + "/fs.log";
  LoggerEnv env(file.c_str(), "1");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      Context ctx = CallContext(Context{});
      // The numbers make each message distinct, so sampling, which goes by the finished text and
      // not the template, drops none of the 8 * 50 = 400. The 200 added characters make the lines
      // long, so that mixed writes from two threads would show up as broken JSON.
      for (int i = 0; i < 50; ++i) Debug(ctx, "thread %d line %d %s", t, i, std::string(200, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  auto got = lines(testsupport::ReadFile(file));
  ASSERT_EQ(got.size(), 400u);
  for (const auto& l : got) ASSERT_TRUE(nlohmann::json::accept(l)) << l;
}

}  // namespace
