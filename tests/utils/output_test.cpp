/*
 * Checks the bytes that utils/output.h writes: records, lists and messages as JSON, YAML or
 * tables, and also error lines, prompts and the escaping of control characters. The fixtures point
 * the shared output at a string stream, and take() hands back what was written since the previous
 * take, so each print is followed by its own check. Output, input, colour settings and StdinString
 * outlive a single test, which is why the fixtures set them back. Small fake records supply fixed
 * JSON and YAML, and the last test uses a stream buffer that refuses its first write.
 */
#include "utils/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/json/json.h"

namespace {

using namespace veskv2::utils;
using support::yaml::Node;

// A record with a fixed JSON text and YAML tree (or an encoding failure).
class FakeRecord : public support::Encodable {
 public:
  // The text is stored unchecked, so a test can pass broken JSON or a bare number to see how the
  // printers take it.
  FakeRecord(std::string json, Node yaml) : json_(std::move(json)), yaml_(std::move(yaml)) {}
  // Both encoders of this record return the error, so its empty text and node are not reached.
  static FakeRecord Failing() {
    FakeRecord r("", Node{});
    r.fail_ = true;
    return r;
  }
  support::Result<std::string> EncodeJson() const override {
    if (fail_) return support::Error("year outside of range [0,9999]");
    return json_;
  }
  support::Result<Node> EncodeYaml() const override {
    if (fail_) return support::Error("year outside of range [0,9999]");
    return yaml_;
  }

 private:
  std::string json_;
  Node yaml_;
  bool fail_ = false;
};

FakeRecord dataRecord() {
  Node y = Node::Map();
  y.Add("name", Node::Str("a&b"));
  return FakeRecord(
      R"({"description":null,"id":"fil.1","name":"a\u0026b","size":5000000,"tags":{"technicalTags":["a","b"],"userTags":[]},"time":1234567,"ratio":0.5,"small":0.00001,"big":999999,"ok":true,"meta":{},"doc":"{ \"k\" : [1, 2] }"})",
      y);
}

class OutputTest : public testing::Test {
 protected:
  // Colours are reset as well as the streams, because a mode of "none" met in one test would
  // otherwise keep colour off in the next.
  void SetUp() override {
    SetOutputStream(&out_);
    SetProcessColors(false);
    ResetColorsForTest();
    SetColorModeSource(nullptr);
    StdinString.clear();
  }
  // The sink must let go of out_ before the fixture is destroyed. The colour source goes too,
  // since some tests give it a lambda that refers to their own locals.
  void TearDown() override {
    SetOutputStream(nullptr);
    SetInputStream(nullptr);
    SetColorModeSource(nullptr);
    ResetColorsForTest();
    StdinString.clear();
  }
  // Emptying the stream makes the next take() return later output alone.
  std::string take() {
    std::string s = out_.str();
    out_.str("");
    return s;
  }
  std::ostringstream out_;
};

TEST_F(OutputTest, JsonOfRecordIsTabIndentedWithRecordEscaping) {
  FakeRecord r(R"({"id":"x","name":"a\u0026b","size":5000000,"tags":{"userTags":[]}})", Node{});
  Print(r, "json");
  EXPECT_EQ(take(),
            "{\n\t\"id\": \"x\",\n\t\"name\": \"a\\u0026b\",\n\t\"size\": 5000000,\n\t\"tags\": {\n\t\t\"userTags\": "
            "[]\n\t}\n}\n");
}

// A message is quoted without escaping "<" or "&", unlike the ampersand in a record's own JSON. A
// failed encoding prints one line in place of the value. In table form a null record, a list or a
// bare number prints nothing.
TEST_F(OutputTest, JsonOfMessageNullAndFailure) {
  struct Case {
    // Wrapped in a function so that printing happens in the loop, right before its take().
    std::function<void()> print;
    std::string want;
  } cases[] = {
      {[] { Print("done <ok> & more", "json"); }, "\"done <ok> & more\"\n"},
      {[] { Print(static_cast<const support::Encodable*>(nullptr), "json"); }, "null\n"},
      {[] { Print(FakeRecord::Failing(), "json"); },
       "Unable to marshal JSON for item 'year outside of range [0,9999]'\n"},
      {[] { Print(FakeRecord::Failing(), "table"); }, "Unable to marshal item\n"},
      {[] { Print(FakeRecord::Failing(), "yaml"); },
       "Unable to marshal YAML for item 'year outside of range [0,9999]'\n"},
      // The format is compared exactly: anything but "json"/"yaml" is the table.
      {[] { Print("hello", "JSON"); }, "hello\n"},
      {[] { Print("hello", ""); }, "hello\n"},
      {[] { Print(static_cast<const support::Encodable*>(nullptr), "table"); }, ""},
      {[] { Print(FakeRecord("[1,2]", Node{}), "table"); }, ""},
      {[] { Print(FakeRecord("42", Node{}), "table"); }, ""},
  };
  for (auto& c : cases) {
    c.print();
    EXPECT_EQ(take(), c.want);
  }
}

// Rows are sorted by key, and null, [] and {} give no row. Numbers switch to an exponent at seven
// digits: 999999 stays, 1234567 becomes 1.234567e+06. A string holding JSON, as in "doc", is shown
// compacted. Keys are padded to the longest one, here 20 characters.
TEST_F(OutputTest, TableFlattensSortsAndFormatsNumbers) {
  Print(dataRecord(), "table");
  EXPECT_EQ(take(),
            "big                  999999\n"
            "doc                  {\"k\":[1,2]}\n"
            "id                   fil.1\n"
            "name                 a&b\n"
            "ok                   true\n"
            "ratio                0.5\n"
            "size                 5e+06\n"
            "small                1e-05\n"
            "tags.technicalTags.0 a\n"
            "tags.technicalTags.1 b\n"
            "time                 1.234567e+06\n");
}

// List positions become parts of the key, so the 2 in [[1,2],[]] lands at items.0.n.0.1, and the
// empty inner list gives no row. Sorting puts capitals first, hence "Z" on top.
TEST_F(OutputTest, TableOfNestedListsAndMaps) {
  FakeRecord r(R"({"items":[{"id":"b","n":[[1,2],[]]},{"id":"a"}],"Z":-0.0,"m":{"k":"v\nw"}})", Node{});
  Print(r, "table");
  EXPECT_EQ(take(),
            "Z             -0\n"
            "items.0.id    b\n"
            "items.0.n.0.0 1\n"
            "items.0.n.0.1 2\n"
            "items.1.id    a\n"
            "m.k           v\\nw\n");
}

// Without rows no header is printed, just the notice. Otherwise a column is as wide as its longest
// cell or header: "bbb" makes the first three wide, "TIME CREATED" the second twelve.
TEST_F(OutputTest, TableWithoutRowsAndItemCount) {
  PrintTable({"id", "name"}, {});
  EXPECT_EQ(take(), "No resources found\n");

  PrintTable({"id", "time_created"}, {{"a", "x"}, {"bbb", "yy"}, {"c", ""}});
  EXPECT_EQ(take(),
            "\x1b[1mID \x1b[0m \t\x1b[1mTIME CREATED\x1b[0m  \n"
            "a  \tx           \t\n"
            "bbb\tyy          \t\n"
            "c  \t            \t\n"
            "No of items :  3\n");
}

TEST_F(OutputTest, TableCellsStayOnOneLineAndShortRows) {
  // The second row has one cell for two columns, and the absent one is filled with blanks. The
  // line break counts as the two characters of its escape, so "t1\nt2" is six wide.
  PrintTable({"name", "tags"}, {{"a", "t1\nt2"}, {"long name"}});
  EXPECT_EQ(take(),
            "\x1b[1mNAME     \x1b[0m \t\x1b[1mTAGS  \x1b[0m  \n"
            "a        \tt1\\nt2\t\n"
            "long name\t      \t\n"
            "No of items :  2\n");
}

// A name that sets the terminal's title and clears its screen, a forged line,
// a NUL and a raw CSI byte: shown escaped, the columns as wide as the escaped text.
TEST_F(OutputTest, TableCellsShowControlCharactersEscaped) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it in the cell. The first cell takes 22 columns
  // once escaped, which sets the width of the name column.
  PrintTable({"name", "id"}, {{"x\x1b]0;owned\a\x1b[2J", "1"}, {"a\nID  2"s, "2"}, {"n\0l\x9b"s, "3"}});
  EXPECT_EQ(take(),
            "\x1b[1mNAME                  \x1b[0m \t\x1b[1mID\x1b[0m  \n"
            "x\\x1b]0;owned\\a\\x1b[2J\t1 \t\n"
            "a\\nID  2              \t2 \t\n"
            "n\\x00l\\x9b            \t3 \t\n"
            "No of items :  3\n");
}

// The key/value table and a message in table format escape; JSON and YAML keep the text exact.
TEST_F(OutputTest, KeyValueTableAndMessagesEscapeJsonAndYamlStayExact) {
  FakeRecord r(R"({"name":"a\u001b]0;t\u0007\nb","user\u001bkey":"v"})", Node::Map());
  Print(r, "table");
  EXPECT_EQ(take(), "name        a\\x1b]0;t\\a\\nb\nuser\\x1bkey v\n");
  Print(r, "json");
  EXPECT_EQ(take(), "{\n\t\"name\": \"a\\u001b]0;t\\u0007\\nb\",\n\t\"user\\u001bkey\": \"v\"\n}\n");
  Print("moved to \x1b[2J\n/x", "table");
  EXPECT_EQ(take(), "moved to \\x1b[2J\\n/x\n");
  Print("moved to \x1b[2J", "json");
  EXPECT_EQ(take(), "\"moved to \\u001b[2J\"\n");
}

// Underscores turn into blanks and the ends are trimmed. In these rows a point stays when a digit
// follows it, as in "v1.2" and ".5", and otherwise turns into a blank: "data.id" gives "DATA ID"
// and "x." loses its point in the trimming.
TEST(FormatHeader, BlanksPointsAndCase) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"time_created", "TIME CREATED"},
      {"v1.2", "V1.2"},
      {"data.id", "DATA ID"},
      {"a. b", "A  B"},
      {"1.x", "1 X"},
      {".5", ".5"},
      {"x.", "X"},
      {"_id_", "ID"},
      {"  Name ", "NAME"},
      {"Mount_Path", "MOUNT PATH"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatHeader(c.in), c.want) << c.in;
}

// An empty list still prints its "items" key with []. A null item is written as null in JSON and
// gives no row in the table, where the other items keep their positions as keys.
TEST_F(OutputTest, ListResultJsonEnvelope) {
  ListResult empty;
  Print(empty, "json");
  EXPECT_EQ(take(), "{\n\t\"items\": []\n}\n");

  std::vector<FakeRecord> records{FakeRecord(R"({"id":"a","l":[[1],[]]})", Node{}),
                                  FakeRecord(R"({"id":"b"})", Node{})};
  ListResult list;
  list.AddAll(records);
  list.Add(std::make_shared<FakeRecord>(R"({"id":"c"})", Node{}));
  list.Add(static_cast<const support::Encodable*>(nullptr));
  Print(list, "json");
  EXPECT_EQ(take(),
            "{\n\t\"items\": [\n\t\t{\n\t\t\t\"id\": \"a\",\n\t\t\t\"l\": [\n\t\t\t\t[\n\t\t\t\t\t1\n\t\t\t\t],\n"
            "\t\t\t\t[]\n\t\t\t]\n\t\t},\n\t\t{\n\t\t\t\"id\": \"b\"\n\t\t},\n\t\t{\n\t\t\t\"id\": \"c\"\n\t\t},\n"
            "\t\tnull\n\t]\n}\n");

  Print(list, "table");
  EXPECT_EQ(take(),
            "items.0.id    a\n"
            "items.0.l.0.0 1\n"
            "items.1.id    b\n"
            "items.2.id    c\n");

  // One item that fails makes the encoding of the whole list fail, in both formats, even though
  // the two before it are sound.
  ListResult failing;
  failing.AddAll(records);
  auto bad = FakeRecord::Failing();
  failing.Add(&bad);
  EXPECT_FALSE(failing.EncodeJson().ok());
  EXPECT_FALSE(failing.EncodeYaml().ok());
}

// The tree is a map with the single key "items" over a sequence. A null item is a Null node, and
// an empty list is a sequence without children, not Null.
TEST_F(OutputTest, ListResultYamlTree) {
  Node a = Node::Map();
  a.Add("id", Node::Str("a"));
  FakeRecord r("{}", a);
  ListResult list;
  list.Add(&r);
  list.Add(static_cast<const support::Encodable*>(nullptr));
  auto node = list.EncodeYaml();
  ASSERT_TRUE(node.ok());
  ASSERT_EQ(node->kind, Node::Kind::Map);
  // Stops the test here when the map is empty, as the next lines index into it.
  ASSERT_EQ(node->map.size(), 1u);
  EXPECT_EQ(node->map[0].first, "items");
  const Node& items = node->map[0].second;
  ASSERT_EQ(items.kind, Node::Kind::Seq);
  ASSERT_EQ(items.seq.size(), 2u);
  EXPECT_EQ(items.seq[0].map[0].second.s, "a");
  EXPECT_EQ(items.seq[1].kind, Node::Kind::Null);

  auto emptyNode = ListResult().EncodeYaml();
  ASSERT_TRUE(emptyNode.ok());
  EXPECT_EQ(emptyNode->map[0].second.kind, Node::Kind::Seq);
  EXPECT_TRUE(emptyNode->map[0].second.seq.empty());
}

// The prefix starts each line but the first, followed by the indent once per level. The text ends
// in a line break.
TEST_F(OutputTest, MarshalIndentPrefixAndIndent) {
  FakeRecord r(R"({"a":{"b":1},"c":[]})", Node{});
  auto text = MarshalIndent(&r, ">", "  ");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{\n>  \"a\": {\n>    \"b\": 1\n>  },\n>  \"c\": []\n>}\n");
  // The record itself encodes without error; it is the cut-off JSON that the indenting refuses.
  FakeRecord broken("{\"a\":", Node{});
  EXPECT_FALSE(MarshalIndent(&broken, "", "\t").ok());
}

// "light", the empty mode and an unknown one share the normal colours, while "dark" takes the
// bright codes. Mode "none" and switched-off process colours both write no colour codes.
TEST_F(OutputTest, ColoursByModeAndProcessSetting) {
  struct Case {
    bool processColors;
    std::string mode;
    std::string wantError;
    std::string wantPrompt;
  } cases[] = {
      {true, "", "\x1b[31mboom\x1b[0m\n", "\x1b[34mQ? \x1b[0m"},
      {true, "light", "\x1b[31mboom\x1b[0m\n", "\x1b[34mQ? \x1b[0m"},
      {true, "dark", "\x1b[91mboom\x1b[0m\n", "\x1b[96mQ? \x1b[0m"},
      {true, "other", "\x1b[31mboom\x1b[0m\n", "\x1b[34mQ? \x1b[0m"},
      {true, "none", "boom\n", "Q? "},
      {false, "dark", "boom\n", "Q? "},
  };
  for (const auto& c : cases) {
    ResetColorsForTest();
    SetProcessColors(c.processColors);
    // Copied so that the source holds its own string and does not refer to the loop's row.
    std::string mode = c.mode;
    SetColorModeSource([mode] { return mode; });
    SetColors();
    PrintlnError("boom");
    EXPECT_EQ(take(), c.wantError) << c.mode;
    // With this value set the prompt is written but no input is read.
    StdinString = "yes";
    EXPECT_EQ(GetStandardInput("Q? "), "yes");
    EXPECT_EQ(take(), c.wantPrompt) << c.mode;
    // Table headers are bold whatever the colours.
    PrintTable({"h"}, {{"v"}});
    EXPECT_EQ(take(), "\x1b[1mH\x1b[0m  \nv\t\nNo of items :  1\n") << c.mode;
  }
}

TEST_F(OutputTest, NoneSwitchesColourOffForTheRestOfTheRun) {
  SetProcessColors(true);
  std::string mode = "none";
  // Captured by reference, so the later change to the empty mode is visible to the source and yet
  // has no effect on error lines.
  SetColorModeSource([&mode] { return mode; });
  PrintlnError("first");
  EXPECT_EQ(take(), "first\n");
  EXPECT_EQ(ColorErrMsg(), 0);
  mode = "";
  PrintlnError("second");
  EXPECT_EQ(take(), "second\n");
  PrintfError("third");
  EXPECT_EQ(take(), "third");
  // The prompt colour is separate: it is switched off by the first prompt only.
  StdinString = "y";
  GetStandardInput("Q? ");
  EXPECT_EQ(take(), "\x1b[34mQ? \x1b[0m");
}

// PrintlnError joins its arguments with blanks and escapes their control characters;
// PrintlnErrorAsIs keeps line breaks and tabs.
TEST_F(OutputTest, ErrorPrintingFormsAndByteCounts) {
  SetProcessColors(true);
  auto n = PrintfError("%s has %d items", "list", 3);
  EXPECT_EQ(take(), "\x1b[31mlist has 3 items\x1b[0m");
  ASSERT_TRUE(n.ok());
  // The count covers the colour codes: 5 bytes before and 4 after the 16 of the text make 25.
  EXPECT_EQ(*n, std::string("\x1b[31mlist has 3 items\x1b[0m").size());
  PrintlnError("Error:", "not", "found");
  EXPECT_EQ(take(), "\x1b[31mError: not found\x1b[0m\n");
  PrintlnError("");
  EXPECT_EQ(take(), "\x1b[31m\x1b[0m\n");
  // An error line stays one line whatever its text holds; the framework's own layout is kept.
  PrintlnError("open /a\nb\x1b[2J: denied");
  EXPECT_EQ(take(), "\x1b[31mopen /a\\nb\\x1b[2J: denied\x1b[0m\n");
  PrintlnError("Skipped", "/d/\x1b]0;t\a:", "denied");
  EXPECT_EQ(take(), "\x1b[31mSkipped /d/\\x1b]0;t\\a: denied\x1b[0m\n");
  PrintfError("open %s: %d", "/a\x1b[2J", 2);
  EXPECT_EQ(take(), "\x1b[31mopen /a\\x1b[2J: 2\x1b[0m");
  PrintlnErrorAsIs("unknown command\n\nDid you mean this?\n\tlist\n");
  EXPECT_EQ(take(), "\x1b[31munknown command\n\nDid you mean this?\n\tlist\n\x1b[0m\n");
}

// Outside text converts to no string and streams nowhere, and a line takes
// no run-time string as its own text: a raw write of either does not compile.
template <class T>
concept Streamable = requires(std::ostream& o, const T& t) {
  // This has to compile, not run; the concept is false when no output operator takes the type.
  o << t;
};
static_assert(!std::is_convertible_v<Outside, std::string> && !std::is_convertible_v<Outside, std::string_view>);
// Convertibility covers implicit conversions alone, so explicit construction is ruled out
// separately.
static_assert(!std::is_constructible_v<std::string, Outside> && !std::is_constructible_v<std::string_view, Outside>);
static_assert(!Streamable<Outside> && !Streamable<Piece>);
static_assert(!std::is_constructible_v<Piece, std::string> && !std::is_constructible_v<Piece, std::string_view>);
// Pieces are made from integers too, so a char or bool could otherwise slip in through a number
// conversion and be shown as one.
static_assert(!std::is_constructible_v<Piece, const char*> && !std::is_constructible_v<Piece, char> &&
              !std::is_constructible_v<Piece, char32_t> && !std::is_constructible_v<Piece, bool>);
// Keeps outside text from being wrapped anew as own text, which would print it unescaped.
static_assert(!std::is_constructible_v<Own, Outside> && !std::is_constructible_v<Outside, Piece>);

TEST_F(OutputTest, LinesShowOwnTextAsItIsAndOutsideTextEscaped) {
  SetProcessColors(true);
  const std::string name = "a\x1b[2J\r\nb\xc2\x9b\x9b\u00e9";
  PrintLine({"\tUploading ", Outside(name), " to ", Outside(std::string_view("/in/")), " in ", Own("1.5s\r")});
  EXPECT_EQ(take(), "\tUploading a\\x1b[2J\\r\\nb\\u009b\\x9b\u00e9 to /in/ in 1.5s\r\n");
  // The ends of the 64-bit ranges show that signed and unsigned values both keep their full width.
  PrintLine({std::numeric_limits<int64_t>::min(), " ", std::numeric_limits<uint64_t>::max(), " ", -1, " ", size_t{0}});
  EXPECT_EQ(take(), "-9223372036854775808 18446744073709551615 -1 0\n");
  // PrintText adds no line end, so the empty PrintText writes nothing and the empty PrintLine
  // supplies the break.
  PrintText({"\rDownloading... ", Own("5 MB"), " complete"});
  PrintText({});
  PrintLine({});
  EXPECT_EQ(take(), "\rDownloading... 5 MB complete\n");
  EXPECT_TRUE(ShownAsIs("eyJhbGciOi.J9-_\u00e9") && ShownAsIs(""));
  // These contain something that would be escaped: control characters, DEL among them, and bytes
  // that are not UTF-8.
  for (const char* text : {"a\x1b", "a\n", "\x7f", "\xc2\x9b", "\x9b", "\xff"}) EXPECT_FALSE(ShownAsIs(text)) << text;
}

TEST_F(OutputTest, JsonFromOutsideKeepsItsValueAndCannotDriveTheTerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"{ \"id\" : \"pl-9\" ,\r\n\t\"code\":\"c\\u001b\"}", "{ \"id\" : \"pl-9\" ,\r\n\t\"code\":\"c\\u001b\"}"},
      {"[\"a\x7f\", \"\xc2\x80\xc2\x9f\xc2\xa0\u00e9\"]", "[\"a\\u007f\", \"\\u0080\\u009f\xc2\xa0\u00e9\"]"},
      {"\"\x9b[2J\"", "\"\\x9b[2J\""},  // not UTF-8
      {"{\"a\":1}\x1b[2J", "{\"a\":1}\\x1b[2J"},
      {"<html>\n</html>", "<html>\\n</html>"},
      {"", ""},
      {std::string(200000, '['), std::string(200000, '[')},  // deeper than any JSON value read here
  };
  for (const auto& [reply, shown] : cases) {
    PrintJson(Outside(reply));
    // The reply is cut to 40 bytes so that the row of 200000 brackets does not flood a failure
    // message.
    EXPECT_EQ(take(), shown + "\n") << reply.substr(0, 40);
  }
}

TEST_F(OutputTest, TheFrameworkStreamWritesThroughTheSink) {
  // The flush hands buffered text on before the sink is read.
  OwnTextStream() << "Usage:\n\tveskv2 [command]\n" << 3 << std::flush;
  // A single character takes another way through the stream buffer than the blocks above, and must
  // arrive after them.
  OwnTextStream().put('\n');
  EXPECT_EQ(take(), "Usage:\n\tveskv2 [command]\n3\n");
}

// The whole prompt is escaped, a line break within it too, so a default value taken from elsewhere
// cannot add lines.
TEST_F(OutputTest, PromptsShowOutsideTextEscaped) {
  StdinString = "y";
  EXPECT_EQ(GetStandardInput("server-url [h\x1b]0;t\a\n]: "), "y");
  EXPECT_EQ(take(), "server-url [h\\x1b]0;t\\a\\n]: ");
}

// Eight threads write 100 lines each, alternating between the two line printers. Each line must
// reach the sink in one piece, so the 800 lines read back share one start and one end.
TEST_F(OutputTest, ErrorLinesFromManyThreadsStayWhole) {
  SetProcessColors(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) {
          PrintlnError("thread " + std::to_string(t) + " " + std::string(100, 'x'));
        } else {
          // The colour codes are written out here so that these lines look like those of
          // PrintlnError.
          PrintLine({"\x1b[31mthread ", t, " ", Outside(std::string(100, 'x')), "\x1b[0m"});
        }
      }
    });
  }
  // The threads must be done before take() reads the stream, which has no lock of its own here.
  for (auto& th : threads) th.join();
  std::istringstream lines(take());
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) {
    ASSERT_EQ(l.rfind("\x1b[31mthread ", 0), 0u) << l;
    // The check above ensures at least 12 characters, so subtracting 4 cannot wrap around.
    ASSERT_EQ(l.substr(l.size() - 4), "\x1b[0m") << l;
  }
  EXPECT_EQ(count, 800);
}

// A carriage return before the line end is dropped, and a last line without a line end still
// counts. An empty line and the end of input both give the empty answer, so these prompts cannot
// tell them apart.
TEST_F(OutputTest, PromptsReadSeveralPipedLines) {
  std::istringstream in("first\r\nsecond\n\nlast");
  SetInputStream(&in);
  EXPECT_EQ(GetStandardInput("a: "), "first");
  EXPECT_EQ(GetStandardInput("b: "), "second");
  EXPECT_EQ(GetStandardInput("c: "), "");
  EXPECT_EQ(GetStandardInput("d: "), "last");
  EXPECT_EQ(GetStandardInput("e: "), "");
  EXPECT_EQ(take(), "a: b: c: d: e: ");
}

TEST_F(OutputTest, PromptEchoesAnswerInPromptColour) {
  SetProcessColors(true);
  std::istringstream in("answer\n");
  SetInputStream(&in);
  EXPECT_EQ(GetStandardInput("Server: "), "answer");
  // The prompt is coloured and reset, then the colour is opened again for what the user types and
  // reset once the answer is read. The answer itself is not in the output, as the terminal would
  // echo it.
  EXPECT_EQ(take(), "\x1b[34mServer: \x1b[0m\x1b[34m\x1b[0m");

  std::string mode = "none";
  SetColorModeSource([&mode] { return mode; });
  std::istringstream in2("x\n");
  SetInputStream(&in2);
  EXPECT_EQ(GetStandardInput("Key: "), "x");
  // No prompt colour, but the reset is still written on a colour terminal.
  EXPECT_EQ(take(), "Key: \x1b[0m");
}

// Exactly "y" means yes; "Y", "yes" and " y" mean no without an error. End of input is an error
// and not a no, so a caller can tell a refusal from a missing answer.
TEST_F(OutputTest, AYesNoQuestionFailsAtEndOfInput) {
  struct Case {
    std::string input;
    bool yes;
    std::string out;
  } answers[] = {
      {"y\n", true, "Go? "},    {"y", true, "Go? "},   {"y\r\n", true, "Go? "},      {"Y\n", false, "Go? "},
      {"yes\n", false, "Go? "}, {"\n", false, "Go? "}, {"n\nmore\n", false, "Go? "}, {" y\n", false, "Go? "},
  };
  for (const Case& c : answers) {
    std::istringstream in(c.input);
    SetInputStream(&in);
    auto answer = AskYesNo("Go? ");
    ASSERT_TRUE(answer.ok()) << c.input;
    EXPECT_EQ(*answer, c.yes) << c.input;
    EXPECT_EQ(take(), c.out) << c.input;
  }
  // No answer at all: an error, on a line of its own.
  std::istringstream empty("");
  SetInputStream(&empty);
  auto answer = AskYesNo("Go? ");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Text(), "No answer given: standard input ended");
  EXPECT_EQ(take(), "Go? \n");
  // The other prompts keep their rule: end of input is the empty answer.
  EXPECT_EQ(GetStandardInput("Server: "), "");
  EXPECT_EQ(take(), "Server: ");
  // A preset value answers even though the input stream has ended.
  StdinString = "y";
  answer = AskYesNo("Go? ");
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(*answer);
}

TEST_F(OutputTest, AnAnswerLongerThanTheLimitEndsTheReadingOfInput) {
  // This line is 65537 bytes, one more than the limit.
  std::istringstream in(std::string(size_t{64} << 10, 'k') + "k\nserver\n");
  SetInputStream(&in);
  const std::string refused = "The answer is longer than 65536 bytes; standard input is read no further\n";
  EXPECT_EQ(GetStandardInput("API key : "), "");
  EXPECT_EQ(take(), "API key : \n" + refused);
  // Nothing more is read: not the rest of that line, nor the next one.
  EXPECT_EQ(GetStandardInput("server: "), "");
  EXPECT_EQ(take(), "server: \n" + refused);
  // The yes/no question returns the refusal as its error instead of printing it, so the output
  // holds the prompt and a line end alone.
  auto answer = AskYesNo("Go? ");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().Text() + "\n", refused);
  EXPECT_EQ(take(), "Go? \n");
  // A line of the limit's length is an answer.
  std::istringstream longest(std::string(size_t{64} << 10, 'k') + "\n");
  // A new input stream also lifts the stop on reading, so this line of exactly 65536 bytes is
  // accepted.
  SetInputStream(&longest);
  EXPECT_EQ(GetStandardInput("API key : ").size(), size_t{64} << 10);
}

// The preset value is not used up by a prompt. That the third prompt still gets "typed" proves the
// first two left the stream alone.
TEST_F(OutputTest, StdinValueAnswersEveryPromptWithoutReading) {
  std::istringstream in("typed\n");
  SetInputStream(&in);
  StdinString = "yes";
  EXPECT_EQ(GetStandardInput("one? "), "yes");
  EXPECT_EQ(GetStandardInput("two? "), "yes");
  StdinString.clear();
  EXPECT_EQ(GetStandardInput("three? "), "typed");
}

TEST_F(OutputTest, PromptsShareTheProcessInputBuffer) {
  // Answers arrive on the real standard input in one write; each prompt still
  // gets its own line.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string answers = "server.example\nkey-123\nyes\n";
  ASSERT_EQ(write(fds[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  // Closing the write end gives the reader an end of input; without it the fourth prompt would
  // wait forever.
  close(fds[1]);
  // Keeps the real standard input so that it can be put back below.
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  SetInputStream(nullptr);
  // An end-of-file flag left on cin by earlier reading would make the reads below fail at once.
  std::cin.clear();
  std::string a = GetStandardInput("server: ");
  std::string b = GetStandardInput("key: ");
  std::string c = GetStandardInput("ok? ");
  std::string d = GetStandardInput("more? ");
  // The answers are collected first and standard input is restored before they are checked.
  dup2(saved, STDIN_FILENO);
  close(saved);
  std::cin.clear();
  // dup2 swaps the descriptor but leaves the flags of the C stream, so an end-of-file mark has to
  // be cleared by hand.
  clearerr(stdin);
  EXPECT_EQ(a, "server.example");
  EXPECT_EQ(b, "key-123");
  EXPECT_EQ(c, "yes");
  EXPECT_EQ(d, "");
}

}  // namespace

namespace {

using namespace veskv2::utils;
using support::yaml::Node;

// Redirects the output alone; the tests below print no text whose colour depends on the mode.
class OutputYamlTest : public testing::Test {
 protected:
  void SetUp() override { SetOutputStream(&out_); }
  void TearDown() override { SetOutputStream(nullptr); }
  std::string take() {
    std::string s = out_.str();
    out_.str("");
    return s;
  }
  std::ostringstream out_;
};

class YamlRecord : public support::Encodable {
 public:
  explicit YamlRecord(Node n) : n_(std::move(n)) {}
  // A fixed empty object, as these tests look at the YAML tree.
  support::Result<std::string> EncodeJson() const override { return std::string("{}"); }
  support::Result<Node> EncodeYaml() const override { return n_; }

 private:
  Node n_;
};

TEST_F(OutputYamlTest, RecordsMessagesNullAndEnvelopes) {
  Node rec = Node::Map();
  rec.Add("id", Node::Str("fil.1"));
  // An integer node is written in full, where the table would show 5e+06.
  rec.Add("size", Node::Int(5000000));
  rec.Add("description", Node::Null());
  rec.Add("usertags", Node::Seq());
  Node tags = Node::Seq();
  // This is a string, so it must be printed in quotes; bare, it would be read back as a boolean.
  tags.Push(Node::Str("true"));
  tags.Push(Node::Str("b"));
  rec.Add("technicaltags", tags);
  YamlRecord r(rec);

  Print(r, "yaml");
  EXPECT_EQ(take(),
            "id: fil.1\nsize: 5000000\ndescription: null\nusertags: []\ntechnicaltags:\n    - \"true\"\n    - b\n");
  Print("done", "yaml");
  EXPECT_EQ(take(), "done\n");
  Print(static_cast<const support::Encodable*>(nullptr), "yaml");
  EXPECT_EQ(take(), "null\n");

  Node small = Node::Map();
  small.Add("id", Node::Str("a"));
  small.Add("name", Node::Str("x"));
  YamlRecord s(small);
  ListResult list;
  list.Add(&s);
  // The same record twice is written out in full twice, without a YAML anchor or alias.
  list.Add(&s);
  Print(list, "yaml");
  EXPECT_EQ(take(), "items:\n    - id: a\n      name: x\n    - id: a\n      name: x\n");
  Print(ListResult(), "yaml");
  EXPECT_EQ(take(), "items: []\n");
}

// Widths count display columns. The three wide characters take six, and the escaped red text takes
// 11, which sets the column, so five blanks follow the first name.
TEST_F(OutputYamlTest, TablePaddingCountsWideCharactersAndEscapes) {
  PrintTable({"name", "id"}, {{"日本語", "1"}, {"ab", "2"}, {"\x1b[31mred", "3"}});
  EXPECT_EQ(take(),
            "\x1b[1mNAME       \x1b[0m \t\x1b[1mID\x1b[0m  \n"
            "日本語     \t1 \t\n"
            "ab         \t2 \t\n"
            "\\x1b[31mred\t3 \t\n"
            "No of items :  3\n");
  // Keys of the key/value table are aligned by display width as well.
  class Wide : public support::Encodable {
   public:
    support::Result<std::string> EncodeJson() const override { return std::string(R"({"名前":"x","ab":"y"})"); }
    support::Result<Node> EncodeYaml() const override { return Node{}; }
  } wide;
  Print(wide, "table");
  EXPECT_EQ(take(), "ab   y\n名前 x\n");
}

}  // namespace

namespace {

// Refuses the first write, then keeps what it is given.
class FlakyBuf : public std::streambuf {
 public:
  std::string kept;

 protected:
  // Returning 0 for a block makes the stream mark itself as failed. Later calls are accepted, so
  // kept would show whatever is still sent.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (refuse_) {
      refuse_ = false;
      return 0;
    }
    kept.append(s, static_cast<size_t>(n));
    return n;
  }
  // An eof argument carries no character, so a value other than eof reports success. Real
  // characters go through xsputn, so a single character can be the refused write too.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return 0;
    char ch = static_cast<char>(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  bool refuse_ = true;
};

// Once a write has failed nothing more is written, even where it would go
// through again: the output would have a hole. The run then fails.
TEST(OutputWriteErrors, AfterAFailedWriteNothingMoreIsWritten) {
  using namespace veskv2::utils;
  FlakyBuf buf;
  std::ostream flaky(&buf);
  SetOutputStream(&flaky);
  SetProcessColors(false);
  // No failure is recorded before the first write.
  EXPECT_EQ(OutputWriteError(), 0);
  auto first = PrintlnError("lost");
  // The buffer would take this write; the error comes from the earlier failure being remembered.
  auto second = PrintlnError("not written");
  Print("message", "table");
  PrintLine({"line"});
  OwnTextStream() << "help text" << std::flush;
  // Read before the stream is replaced below, since a new output drops the recorded failure.
  const int failure = OutputWriteError();
  const bool failed = FinishOutput(true);
  EXPECT_FALSE(first.ok());
  EXPECT_FALSE(second.ok());
  // Empty although five more prints were attempted in different ways, so none of them got past the
  // failure.
  EXPECT_EQ(buf.kept, "");
  EXPECT_EQ(failure, EIO);
  EXPECT_TRUE(failed);

  // A new output starts afresh.
  std::ostringstream fresh;
  // Replacing the stream clears the failure, so the same two calls now write and FinishOutput
  // reports no error.
  SetOutputStream(&fresh);
  PrintLine({"line"});
  OwnTextStream() << "help text" << std::flush;
  EXPECT_EQ(fresh.str(), "line\nhelp text");
  EXPECT_FALSE(FinishOutput(true));
  // The sink must not keep pointing at the local stream, which ends with this test.
  SetOutputStream(nullptr);
}

}  // namespace
