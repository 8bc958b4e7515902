#include "support/term/term.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/common/utf8.h"

namespace {

using support::term::DisplayWidth;

TEST(TermWidth, ColumnsOfTexts) {
  struct Case {
    std::string text;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a b\t", 3},                                 // a tab is a control character
      {"caf\xc3\xa9", 4},                           // precomposed e-acute
      {"cafe\xcc\x81", 4},                          // e + combining acute
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},  // three CJK ideographs
      {"\xed\x95\x9c\xea\xb8\x80", 4},              // two Hangul syllables
      {"\xef\xbc\xa1\xef\xbc\xa2", 4},              // fullwidth A B
      {"\xef\xbd\xb1", 1},                          // halfwidth katakana
      {"\xf0\x9f\x98\x80", 2},                      // emoji
      {"\xf0\xa0\x80\x80", 2},                      // supplementary ideograph
      {"a\xe2\x80\x8b"
       "b",
       2},                                              // zero-width space
      {"\x1b[1mHEAD\x1b[0m", 4},                        // bold sequence
      {"\x1b[38;5;196mred\x1b[0m", 3},                  // 256-colour sequence
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},  // hyperlink (OSC)
      {"\x1b[91m\xe6\x97\xa5\x1b[0m", 2},
      {"bad\xff", 4},                   // an invalid byte counts one
      {"\xd0\x96\xd0\xb8", 2},          // Cyrillic
      {"\xe0\xa4\x95\xe0\xa5\x8d", 1},  // Devanagari ka + virama
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.want) << c.text;
}

TEST(TermWidth, CharacterClasses) {
  const std::pair<char32_t, int> cases[] = {
      {U'a', 1},    {0x07, 0},    {0x7F, 0},    {0x9B, 0},     {0xA0, 1},   {0x0300, 0}, {0x036F, 0},
      {0x0370, 1},  {0x1100, 2},  {0x1160, 0},  {0x3000, 2},   {0x303F, 1}, {0x3099, 0}, {0x4E00, 2},
      {0x9FFF, 2},  {0xAC00, 2},  {0xD7A3, 2},  {0xFE0F, 0},   {0xFEFF, 0}, {0xFF01, 2}, {0xFF61, 1},
      {0x1F600, 2}, {0x1F1E6, 1}, {0xE0100, 0}, {0x10FFFF, 1},
  };
  for (auto [c, want] : cases) EXPECT_EQ(support::term::CharWidth(c), want) << std::hex << unsigned(c);
}

TEST(TermColors, OffByEnvironmentOrWithoutTerminal) {
  struct Case {
    const char* noColor;
    const char* term;
    bool tty;
    bool off;
  };
  const Case cases[] = {
      {nullptr, "xterm-256color", true, false},
      {"", "xterm", true, false},  // an empty NO_COLOR does not count
      {"1", "xterm", true, true},
      {nullptr, "dumb", true, true},
      {nullptr, "Dumb", true, false},
      {nullptr, nullptr, true, false},
      {nullptr, "xterm", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::term::ColorsDisabledFor(c.noColor, c.term, c.tty), c.off)
        << (c.noColor ? c.noColor : "-") << " " << (c.term ? c.term : "-") << " " << c.tty;
  }
}

TEST(TermEscape, ControlCharactersAndInvalidBytesAreEscaped) {
  using namespace std::string_literals;
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is the first character after C1
      // The title set, the screen cleared.
      {"a\x1b]0;owned\a\x1b[2Jb", "a\\x1b]0;owned\\a\\x1b[2Jb"},
      {"line\nforged\r\tx\v\f\b", "line\\nforged\\r\\tx\\v\\f\\b"},
      {"nul\0byte"s, "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"c1 \xc2\x9b"
       "31m \xc2\x80 \xc2\x9f",
       "c1 \\u009b31m \\u0080 \\u009f"},
      // Bytes that are no UTF-8: a raw CSI (0x9b), a cut sequence, an overlong form, a surrogate.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::term::EscapeControls(c.text), c.want) << c.text;
}

// Whatever the bytes, what comes out holds no control character and is valid UTF-8.
TEST(TermEscape, NothingRawComesOutOfAnyBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string pairs;
  for (int b = 0x80; b < 0x100; ++b) {
    pairs.push_back('\xc2');
    pairs.push_back(static_cast<char>(b));
    pairs.push_back('\xe0');
  }
  for (const std::string& text : {all, pairs}) {
    const std::string out = support::term::EscapeControls(text);
    for (size_t i = 0; i < out.size();) {
      char32_t c = 0;
      size_t len = support::DecodeUtf8(out, i, c);
      ASSERT_NE(len, 0u) << "invalid UTF-8 at " << i;
      ASSERT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "control U+" << std::hex << unsigned(c);
      i += len;
    }
  }
}

// Sends the logger to a pipe drained by a reader thread.
class LogCapture {
 public:
  LogCapture() {
    EXPECT_EQ(pipe(fds_), 0);
    reader_ = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(fds_[0], buf, sizeof buf)) > 0;) out_.append(buf, static_cast<size_t>(n));
    });
    support::term::SetLogDescriptor(fds_[1]);
  }
  ~LogCapture() {
    if (reader_.joinable()) Take();
    close(fds_[0]);
  }
  std::string Take() {
    support::term::SetLogDescriptor(-1);
    close(fds_[1]);
    reader_.join();
    return out_;
  }

 private:
  int fds_[2];
  std::thread reader_;
  std::string out_;
};

TEST(TermLog, LinesCarryTheDateTimePrefix) {
  LogCapture cap;
  support::term::LogPrintln("open x: no such file");
  support::term::LogPrintln("");
  support::term::LogPrintf("warn: %s %d", "Unable", 7);
  support::term::LogPrintf("ends in break\n");
  std::string out = cap.Take();
  const std::string stamp = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  std::regex want(stamp + "open x: no such file\n" + stamp + "\n" + stamp + "warn: Unable 7\n" + stamp +
                  "ends in break\n");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

TEST(TermLog, ConcurrentLinesStayWhole) {
  LogCapture cap;
  constexpr int kThreads = 8, kLines = 200;
  const std::string payload(300, 'x');
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::string text = "t";
        text += static_cast<char>('0' + t);
        text += ' ';
        text += payload;
        for (int i = 0; i < kLines; ++i) support::term::LogPrintln(text);
      });
    }
  }
  std::string out = cap.Take();
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} t\d x{300})");
  size_t count = 0, start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1, ++count) {
    ASSERT_TRUE(std::regex_match(out.substr(start, nl - start), line)) << out.substr(start, nl - start);
  }
  EXPECT_EQ(count, size_t{kThreads * kLines});
}

}  // namespace
