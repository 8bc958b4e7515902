/*
 * Checks YAML emission by exact text and by reading the text back, and checks typing and errors on
 * the parsing side. A typical test builds a Node tree, compares Emit's output byte for byte with
 * an expected string, then passes both tree and text to expectRoundTrip, which parses the text and
 * walks the two trees in step with same. The byte comparison pins style and layout, while the
 * round trip shows that the chosen style keeps the value. SequenceWriter is held to the same bytes
 * as Emit, and a fixed pseudo-random run covers combinations that the tables do not list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/yaml/yaml.h"

namespace {

using support::yaml::Emit;
using support::yaml::Node;
using support::yaml::Parse;

// Structural equality, the scalar kind included; a Time reads back as the
// String of its text.
::testing::AssertionResult same(const Node& want, const Node& got, const std::string& path = "$") {
  // Each failure carries the path to the node that differs, built up by the recursion, for example
  // "$.items[0].tags".
  auto fail = [&](const std::string& why) { return ::testing::AssertionFailure() << path << ": " << why; };
  // Only the wanted side is mapped. A parsed node of kind Time would therefore fail against a
  // wanted Time, because the parser is expected to return plain text for timestamps.
  Node::Kind wk = want.kind == Node::Kind::Time ? Node::Kind::String : want.kind;
  if (wk != got.kind) return fail("kind " + std::to_string(int(wk)) + " != " + std::to_string(int(got.kind)));
  switch (wk) {
    case Node::Kind::Null:
      break;
    case Node::Kind::Bool:
      if (want.b != got.b) return fail("bool");
      break;
    case Node::Kind::Int:
      if (want.i != got.i) return fail(std::to_string(want.i) + " != " + std::to_string(got.i));
      break;
    case Node::Kind::Uint:
      if (want.u != got.u) return fail("uint");
      break;
    case Node::Kind::Float:
      // NaN never equals itself, so two NaNs are accepted explicitly. The sign bit is compared
      // separately because 0.0 == -0.0 holds and would hide a lost minus sign.
      if (!(want.f == got.f || (std::isnan(want.f) && std::isnan(got.f))) ||
          std::signbit(want.f) != std::signbit(got.f)) {
        return fail("float " + std::to_string(want.f) + " != " + std::to_string(got.f));
      }
      break;
    case Node::Kind::String:
      if (want.s != got.s) return fail("\"" + want.s + "\" != \"" + got.s + "\"");
      break;
    case Node::Kind::Map:
      if (want.map.size() != got.map.size()) return fail("map size");
      // Entries are matched by position, not looked up by key, so a reordered map fails here even
      // when it holds the same pairs. The size check before the loop keeps the index valid for
      // both sides.
      for (size_t i = 0; i < want.map.size(); ++i) {
        if (want.map[i].first != got.map[i].first) return fail("key " + want.map[i].first + " != " + got.map[i].first);
        auto r = same(want.map[i].second, got.map[i].second, path + "." + want.map[i].first);
        if (!r) return r;
      }
      break;
    case Node::Kind::Seq:
      if (want.seq.size() != got.seq.size()) return fail("seq size");
      for (size_t i = 0; i < want.seq.size(); ++i) {
        auto r = same(want.seq[i], got.seq[i], path + "[" + std::to_string(i) + "]");
        if (!r) return r;
      }
      break;
    // Cannot be reached, since wk has already turned Time into String; it completes the switch
    // over the kinds.
    case Node::Kind::Time:
      break;
  }
  return ::testing::AssertionSuccess();
}

// Parses text and requires the tree n back. A parse failure ends only this helper, before the
// result is dereferenced, so the calling test carries on with its next case.
void expectRoundTrip(const Node& n, const std::string& text) {
  auto parsed = Parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().Text() << "\n" << text;
  EXPECT_TRUE(same(n, *parsed)) << text;
}

// One row of the string tables: the raw bytes put into a Str node, and the text Emit must give for
// them. In the single-line table the test adds the final newline itself; in the multi-line table
// want already ends with it.
struct ScalarCase {
  std::string in;
  std::string want;  // the value part of "k: <value>"
};

TEST(YamlEmit, StringScalarStyles) {
  // The groups follow the order of preference: plain if it reads back as the same string, double
  // quotes if it would change type, single quotes if only the syntax is in the way, and escapes
  // when raw bytes cannot stand. Near misses mark the borders: "a#b" is plain but "a #b" is
  // quoted, and "0x" is plain but "0x1F" is quoted. The row with an embedded NUL passes its
  // length, 5, because construction from a bare literal would stop at the NUL.
  const ScalarCase cases[] = {
      // plain
      {"hello", "hello"},
      {"hello world", "hello world"},
      {"a-b_c.d/e", "a-b_c.d/e"},
      {"it's", "it's"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"-abc", "-abc"},
      {"x,y[0]{z}", "x,y[0]{z}"},
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
      {"v1.2.3", "v1.2.3"},
      {"1.2.3", "1.2.3"},
      {"0x", "0x"},
      {"+", "+"},
      {".", "."},
      {"yess", "yess"},
      {"nulls", "nulls"},
      {"2001-12-14x", "2001-12-14x"},
      {"12e", "12e"},
      // would read back as another type: double-quoted
      {"", "\"\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"Null", "\"Null\""},
      {"NULL", "\"NULL\""},
      {"true", "\"true\""},
      {"True", "\"True\""},
      {"FALSE", "\"FALSE\""},
      {"y", "\"y\""},
      {"Y", "\"Y\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"NO", "\"NO\""},
      {"on", "\"on\""},
      {"Off", "\"Off\""},
      {"OFF", "\"OFF\""},
      {"n", "\"n\""},
      {"0", "\"0\""},
      {"123", "\"123\""},
      {"-17", "\"-17\""},
      {"+5", "\"+5\""},
      {"007", "\"007\""},
      {"0x1F", "\"0x1F\""},
      {"0o17", "\"0o17\""},
      {"0b101", "\"0b101\""},
      {"1_000", "\"1_000\""},
      {"1.5", "\"1.5\""},
      {".5", "\".5\""},
      {"1.", "\"1.\""},
      {"1e3", "\"1e3\""},
      {"-2.5E-3", "\"-2.5E-3\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {"+.INF", "\"+.INF\""},
      {".nan", "\".nan\""},
      {".NaN", "\".NaN\""},
      {"190:20:30", "\"190:20:30\""},
      {"2001-12-14", "\"2001-12-14\""},
      {"2001-12-14T21:59:43Z", "\"2001-12-14T21:59:43Z\""},
      {"2001-12-14t21:59:43.10-05:00", "\"2001-12-14t21:59:43.10-05:00\""},
      {"2001-12-14 21:59:43.10 -5", "\"2001-12-14 21:59:43.10 -5\""},
      {"<<", "\"<<\""},
      // plain style cannot carry them: single-quoted
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"- item", "'- item'"},
      {"-", "'-'"},
      {"? q", "'? q'"},
      {": c", "': c'"},
      {"key: value", "'key: value'"},
      {"a #b", "'a #b'"},
      {"end:", "'end:'"},
      {"#c", "'#c'"},
      {",c", "',c'"},
      {"[c", "'[c'"},
      {"]c", "']c'"},
      {"{c", "'{c'"},
      {"}c", "'}c'"},
      {"&c", "'&c'"},
      {"*c", "'*c'"},
      {"!c", "'!c'"},
      {"|c", "'|c'"},
      {">c", "'>c'"},
      {"'c", "'''c'"},
      {"\"c", "'\"c'"},
      {"%c", "'%c'"},
      {"@c", "'@c'"},
      {"`c", "'`c'"},
      {"---", "'---'"},
      {"...x", "'...x'"},
      {"it's: here", "'it''s: here'"},
      // control characters and invalid UTF-8: double-quoted with escapes
      {"a\tb", "\"a\\tb\""},
      {"bell\x07", "\"bell\\a\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"esc\x1b[0m", "\"esc\\e[0m\""},
      {"cr\rx", "\"cr\\rx\""},
      {"del\x7f", "\"del\\x7F\""},
      {"q\"\\\t", "\"q\\\"\\\\\\t\""},
      {"nel\xc2\x85", "\"nel\\x85\""},
      {"ls\xe2\x80\xa8", "\"ls\\L\""},
      {"bom\xef\xbb\xbf", "\"bom\\uFEFF\""},
      {"bad\xff", "\"bad\\uFFFD\""},
  };
  for (const auto& c : cases) {
    Node doc = Node::Map();
    doc.Add("k", Node::Str(c.in));
    std::string text = Emit(doc);
    EXPECT_EQ(text, "k: " + c.want + "\n") << "input: " << c.in;
    // The tree expected after parsing starts as a copy, so that one row can differ from what was
    // emitted.
    Node want = doc;
    // A lone 0xFF byte is not valid UTF-8 and is written as the escape for U+FFFD. Reading that
    // back gives the three bytes EF BF BD, so this input cannot return unchanged.
    if (c.in == "bad\xff") want.map[0].second.s = "bad\xef\xbf\xbd";
    expectRoundTrip(want, text);
  }
}

TEST(YamlEmit, MultiLineStringsUseLiteralBlocks) {
  // The sign after the bar keeps the count of final newlines: "-" for none, no sign for one, "+"
  // for more. A text made only of newlines also needs "+", because the other forms would drop them
  // all. A digit appears when the text starts with a space or a newline, since a reader could not
  // then work out the indentation from the first line: " lead\nb" gives "|4-" with its first line
  // at five spaces, four of indentation and one of content.
  const ScalarCase cases[] = {
      {"a\nb", "|-\n    a\n    b\n"},
      {"a\nb\n", "|\n    a\n    b\n"},
      {"a\nb\n\n", "|+\n    a\n    b\n\n"},
      {"a\n\nb", "|-\n    a\n\n    b\n"},
      {"a\n  indented\nb", "|-\n    a\n      indented\n    b\n"},
      {" lead\nb", "|4-\n     lead\n    b\n"},
      {"\nafter", "|4-\n\n    after\n"},
      {"\n indented", "|4-\n\n     indented\n"},
      {"\n", "|4+\n\n"},
      {"\n\n", "|4+\n\n\n"},
      {"true\nfalse", "|-\n    true\n    false\n"},
      {"# not\n- a comment", "|-\n    # not\n    - a comment\n"},
      // a literal block cannot end a line in a blank, or hold control characters
      {"a \nb", "\"a \\nb\"\n"},
      {"a\nb ", "\"a\\nb \"\n"},
      {"a\n\tb", "\"a\\n\\tb\"\n"},
  };
  for (const auto& c : cases) {
    Node doc = Node::Map();
    doc.Add("k", Node::Str(c.in));
    // A second key after the block shows that the block ends where it should, and that blank lines
    // kept by "+" belong to the string and not to the gap before the next key.
    doc.Add("next", Node::Int(1));
    std::string text = Emit(doc);
    EXPECT_EQ(text, "k: " + c.want + "next: 1\n") << "input: " << c.in;
    expectRoundTrip(doc, text);
  }
}

// The digit in a block header counts from the column of the enclosing node, not from the left
// margin. The dash stands at column 4 and its text at 6, giving 2; the key "text" stands at column
// 6 and its block at 8, again giving 2. At the top of a document the text is indented by four and
// the header says 4.
TEST(YamlEmit, LiteralBlocksInsideSequencesAndAtTheTop) {
  Node doc = Node::Map();
  Node& list = doc.Add("list", Node::Seq());
  list.Push(Node::Str(" x\ny"));
  Node& item = list.Push(Node::Map());
  item.Add("text", Node::Str(" p\nq\n"));
  std::string text = Emit(doc);
  EXPECT_EQ(text,
            "list:\n"
            "    - |2-\n"
            "       x\n"
            "      y\n"
            "    - text: |2\n"
            "         p\n"
            "        q\n");
  expectRoundTrip(doc, text);

  Node top = Node::Str(" a\nb");
  EXPECT_EQ(Emit(top), "|4-\n     a\n    b\n");
  expectRoundTrip(top, Emit(top));
}

TEST(YamlEmit, NumbersBooleansAndNull) {
  const double inf = std::numeric_limits<double>::infinity();
  // Floats use the shortest digits that identify the value, and switch to an exponent by
  // magnitude: 123456.789 stays fixed but 5000000 becomes 5e+06, and 0.0001 stays fixed but
  // 0.00001 becomes 1e-05. The integer limits check that neither end of the signed and unsigned
  // ranges wraps.
  const std::pair<Node, std::string> cases[] = {
      {Node::Null(), "null"},
      {Node::Bool(true), "true"},
      {Node::Bool(false), "false"},
      {Node::Int(0), "0"},
      {Node::Int(-42), "-42"},
      {Node::Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Node::Uint(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Node::Float(0), "0"},
      {Node::Float(-0.0), "-0"},
      {Node::Float(1), "1"},
      {Node::Float(1.5), "1.5"},
      {Node::Float(0.1), "0.1"},
      {Node::Float(-2.25), "-2.25"},
      {Node::Float(5000000), "5e+06"},
      {Node::Float(123456.789), "123456.789"},
      {Node::Float(0.0001), "0.0001"},
      {Node::Float(0.00001), "1e-05"},
      {Node::Float(1.25e-7), "1.25e-07"},
      {Node::Float(1e21), "1e+21"},
      {Node::Float(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Node::Float(5e-324), "5e-324"},
      {Node::Float(inf), ".inf"},
      {Node::Float(-inf), "-.inf"},
      {Node::Float(std::nan("")), ".nan"},
      {Node::Time("2001-12-14T21:59:43.1Z"), "2001-12-14T21:59:43.1Z"},
  };
  for (const auto& [node, want] : cases) {
    Node doc = Node::Map();
    doc.Add("v", node);
    std::string text = Emit(doc);
    EXPECT_EQ(text, "v: " + want + "\n");
    // A float with an integral value reads back as an integer, as it is written.
    if (node.kind != Node::Kind::Float) expectRoundTrip(doc, text);
    // The same scalar as a whole document must have the same spelling, with no key before it.
    EXPECT_EQ(Emit(node), want + "\n");
  }
}

// Builds a record holding the shapes that affect layout: a string that needs quotes, nested maps,
// a filled and an empty sequence, an empty map and a null. Two tests place it at different depths,
// so its expected indentation differs between them.
Node sampleRecord() {
  Node rec = Node::Map();
  rec.Add("id", Node::Str("p1"));
  rec.Add("name", Node::Str("yes"));
  Node& tags = rec.Add("tags", Node::Map());
  tags.Add("technicaltags", Node::Seq()).Push(Node::Str("a"));
  // The chained call above ends in Push, which yields the new item and not the sequence, so the
  // sequence is fetched again as the last entry of tags. This must come before the next Add on
  // tags.
  tags.map.back().second.Push(Node::Str("b"));
  tags.Add("usertags", Node::Seq());
  // Each Add returns the node just stored, so the chain goes one level down per call and gives
  // nested.deep.x = 1.
  tags.Add("nested", Node::Map()).Add("deep", Node::Map()).Add("x", Node::Int(1));
  rec.Add("empty", Node::Map());
  rec.Add("description", Node::Null());
  return rec;
}

TEST(YamlEmit, BlockLayoutAndIndentation) {
  Node doc = Node::Map();
  Node& items = doc.Add("items", Node::Seq());
  items.Push(sampleRecord());
  Node& second = items.Push(Node::Map());
  second.Add("id", Node::Str("p2"));
  // References to stored children are used up before a sibling is added to the same parent: row is
  // filled before the next Push on matrix, and matrix is finished before list is added. Keep that
  // order when extending the tree, as growth of the parent's container may move its elements.
  Node& matrix = second.Add("matrix", Node::Seq());
  Node& row = matrix.Push(Node::Seq());
  row.Push(Node::Int(1));
  row.Push(Node::Int(2));
  // An empty sequence has no block form, so it must appear as [] on the dash line.
  matrix.Push(Node::Seq());
  Node& list = second.Add("list", Node::Seq());
  list.Push(Node::Map()).Add("k", Node::Str("v"));
  list.Push(Node::Null());

  // Two rules give these columns. What follows a dash starts two columns after it, so the keys of
  // an item at column 4 stand at 6. A block under a key starts at the next multiple of four, so
  // tags at 6 puts its children at 8, and technicaltags at 8 puts its items at 12.
  const std::string want =
      "items:\n"
      "    - id: p1\n"
      "      name: \"yes\"\n"
      "      tags:\n"
      "        technicaltags:\n"
      "            - a\n"
      "            - b\n"
      "        usertags: []\n"
      "        nested:\n"
      "            deep:\n"
      "                x: 1\n"
      "      empty: {}\n"
      "      description: null\n"
      "    - id: p2\n"
      "      matrix:\n"
      "        - - 1\n"
      "          - 2\n"
      "        - []\n"
      "      list:\n"
      "        - k: v\n"
      "        - null\n";
  std::string text = Emit(doc);
  EXPECT_EQ(text, want);
  expectRoundTrip(doc, text);
}

TEST(YamlEmit, TopLevelDocuments) {
  Node seq = Node::Seq();
  seq.Push(Node::Str("a"));
  seq.Push(sampleRecord());
  Node& inner = seq.Push(Node::Seq());
  inner.Push(Node::Map()).Add("x", Node::Str("1"));
  // With the dashes at column 0 the record's keys stand at 2, and the children of tags move to 4,
  // the next multiple of four. The last item shows a map inside a sequence inside a sequence, all
  // opened on one line.
  EXPECT_EQ(Emit(seq),
            "- a\n"
            "- id: p1\n"
            "  name: \"yes\"\n"
            "  tags:\n"
            "    technicaltags:\n"
            "        - a\n"
            "        - b\n"
            "    usertags: []\n"
            "    nested:\n"
            "        deep:\n"
            "            x: 1\n"
            "  empty: {}\n"
            "  description: null\n"
            "- - x: \"1\"\n");
  expectRoundTrip(seq, Emit(seq));

  // Without a parent key, empty containers still need their bracket form, since an empty text
  // would read back as null.
  EXPECT_EQ(Emit(Node::Map()), "{}\n");
  EXPECT_EQ(Emit(Node::Seq()), "[]\n");
  EXPECT_EQ(Emit(Node::Str("true")), "\"true\"\n");
  EXPECT_EQ(Emit(Node::Str("plain")), "plain\n");
}

TEST(YamlEmit, KeysAreQuotedLikeValuesAndKeepTheirOrder) {
  Node doc = Node::Map();
  doc.Add("zeta", Node::Int(1));
  doc.Add("true", Node::Int(2));
  doc.Add("", Node::Int(3));
  doc.Add("a: b", Node::Int(4));
  // As a value this text would become a literal block. A block cannot serve as a key before a
  // colon, so the newline is escaped inside double quotes.
  doc.Add("two\nlines", Node::Int(5));
  doc.Add("10", Node::Int(6));
  std::string text = Emit(doc);
  EXPECT_EQ(text,
            "zeta: 1\n"
            "\"true\": 2\n"
            "\"\": 3\n"
            "'a: b': 4\n"
            "\"two\\nlines\": 5\n"
            "\"10\": 6\n");
  expectRoundTrip(doc, text);
}

TEST(YamlEmit, KeysTooLongForTheImplicitFormAreExplicit) {
  // YAML limits a key written without "?" to 1024 characters, and 1100 is past that. The explicit
  // form puts the key after "? " and the value after ":"; a scalar follows on the same line, while
  // a nested map starts on the next line, indented further.
  std::string key(1100, 'k');
  Node doc = Node::Map();
  doc.Add("short", Node::Int(1));
  doc.Add(key, Node::Str("v"));
  Node& nested = doc.Add("m", Node::Map());
  nested.Add(key, Node::Map()).Add("a", Node::Int(2));
  std::string text = Emit(doc);
  EXPECT_EQ(text, "short: 1\n? " + key + "\n: v\nm:\n    ? " + key + "\n    :\n        a: 2\n");
  expectRoundTrip(doc, text);
}

// A sequence under one key written item by item, its text taken after every
// step (also before the first item), gives the bytes of the whole document.
TEST(YamlEmit, SequenceWrittenItemByItemIsTheWholeDocument) {
  Node map = Node::Map();
  map.Add("name", Node::Str("a: b"));
  // The leading spaces force an indentation digit in the block header. As this map is used
  // directly, inside a sequence and under a key, the writer must track the same columns as Emit at
  // each depth.
  map.Add("block", Node::Str("  two\nlines\n"));
  map.Add("list", Node::Seq());
  Node nested = Node::Seq();
  nested.Push(Node::Int(1));
  nested.Push(map);
  Node inner = Node::Map();
  inner.Add("m", map);
  // The empty list matters most here, because the whole document then ends in [] on the key's line
  // instead of a block of items.
  const std::vector<std::vector<Node>> cases = {
      {},
      {Node::Null()},
      {Node::Str("x"), Node::Str("null"), Node::Str("multi\nline"), Node::Map(), Node::Seq()},
      {map, nested, inner, Node::Float(0.5), Node::Bool(true)},
  };
  // The three keys cover the plain, the quoted and the explicit "?" form.
  for (const std::string& key : std::vector<std::string>{"items", "null", std::string(1100, 'k')}) {
    for (const auto& items : cases) {
      Node seq = Node::Seq();
      for (const Node& item : items) seq.Push(item);
      Node doc = Node::Map();
      doc.Add(key, seq);

      support::yaml::SequenceWriter writer(key);
      // Text taken here cannot be withdrawn, and the writer does not yet know whether an item will
      // follow. It must therefore be a beginning shared by the empty and the filled form.
      std::string text = writer.Take();
      for (const Node& item : items) {
        writer.Add(item);
        // Take has to hand over just what was added since the previous call; repeated or held-back
        // text would make the joined result differ from Emit.
        text += writer.Take();
      }
      // Finish comes before the last Take, so that whatever closes the sequence, such as the
      // brackets of an empty one, is included.
      writer.Finish();
      text += writer.Take();
      EXPECT_EQ(text, Emit(doc)) << key.substr(0, 8) << " " << items.size();
    }
  }
}

TEST(YamlEmit, LongStringsAreNotFolded) {
  std::string longText;
  // Forty times five characters plus "end" makes 203, with a space at every point where a folding
  // emitter could break the line.
  for (int i = 0; i < 40; ++i) longText += "word ";
  longText += "end";
  Node doc = Node::Map();
  doc.Add("k", Node::Str(longText));
  EXPECT_EQ(Emit(doc), "k: " + longText + "\n");
}

TEST(YamlParse, TypesPlainScalarsAndReportsErrors) {
  // The kind follows the spelling: 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15, and 1e3 is a Float
  // although its value is whole. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit
  // integer, so it becomes Uint. Quotes keep '123' a string. The words yes and the date stay
  // strings too, although Emit quotes both when writing them.
  auto doc = Parse(
      "s: text\n"
      "q: '123'\n"
      "i: 0x1F\n"
      "o: 0o17\n"
      "u: 18446744073709551615\n"
      "f: 1e3\n"
      "b: True\n"
      "old: yes\n"
      "n: ~\n"
      "e:\n"
      "t: 2001-12-14\n"
      "l: [a, 2]\n");
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  Node want = Node::Map();
  want.Add("s", Node::Str("text"));
  want.Add("q", Node::Str("123"));
  want.Add("i", Node::Int(31));
  want.Add("o", Node::Int(15));
  want.Add("u", Node::Uint(18446744073709551615ULL));
  want.Add("f", Node::Float(1000));
  want.Add("b", Node::Bool(true));
  want.Add("old", Node::Str("yes"));
  want.Add("n", Node::Null());
  want.Add("e", Node::Null());
  want.Add("t", Node::Str("2001-12-14"));
  Node& l = want.Add("l", Node::Seq());
  l.Push(Node::Str("a"));
  l.Push(Node::Int(2));
  EXPECT_TRUE(same(want, *doc));

  // Two malformed inputs must give an error result: a flow sequence with no closing bracket, and a
  // second key indented deeper than the first, whose value is already a scalar.
  EXPECT_FALSE(Parse("a: [unclosed\n").ok());
  EXPECT_FALSE(Parse("a: 1\n b: 2\n").ok());
  // Empty input is not an error but a document holding null.
  auto empty = Parse("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->kind, Node::Kind::Null);
}

}  // namespace

namespace {

// Random texts over the characters that decide scalar styles; every one must
// read back unchanged as a value, a sequence item and a key.
TEST(YamlEmit, RandomTextsReadBackUnchanged) {
  // Pieces are joined without separators, so their meaning depends on their neighbours: "a" then
  // "#" is ordinary text, while "a" then " #" would begin a comment if left unquoted. Every piece
  // is complete, valid UTF-8, so no text needs the replacement character and the emitted tree
  // itself is the expected result.
  const std::vector<std::string> pieces = {" ",
                                           "  ",
                                           "\n",
                                           "\n\n",
                                           ":",
                                           ": ",
                                           "#",
                                           " #",
                                           "-",
                                           "- ",
                                           "?",
                                           "'",
                                           "\"",
                                           "\\",
                                           "\t",
                                           ",",
                                           "[",
                                           "]",
                                           "{",
                                           "}",
                                           "&",
                                           "*",
                                           "!",
                                           "|",
                                           ">",
                                           "%",
                                           "@",
                                           "`",
                                           "~",
                                           "a",
                                           "Z",
                                           "yes",
                                           "No",
                                           "null",
                                           "true",
                                           "0",
                                           "7",
                                           "1.5",
                                           ".",
                                           "e",
                                           "x",
                                           "0x1",
                                           "_",
                                           "+",
                                           "2001-12-14",
                                           "\xc3\xa9",
                                           "\xe6\x97\xa5",
                                           "\x01",
                                           "\r",
                                           "\xe2\x80\xa8",
                                           "---",
                                           "..."};
  // The seed is fixed and the arithmetic wraps at 32 bits, so each run tests the same texts on
  // every platform and a failure can be repeated.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 30, giving 0 to 32767, because the low bits of such a generator repeat
    // after short cycles.
    return (state >> 16) & 0x7FFF;
  };
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // One to five pieces, none of them empty, so the text is never empty here.
    int parts = 1 + static_cast<int>(next() % 5);
    for (int p = 0; p < parts; ++p) text += pieces[next() % pieces.size()];
    Node doc = Node::Map();
    doc.Add("value", Node::Str(text));
    Node& seq = doc.Add("seq", Node::Seq());
    seq.Push(Node::Str(text));
    seq.Push(Node::Map()).Add("inner", Node::Str(text));
    // No piece contains a "v" or a "q", so the text can never equal "value" or "seq" and the map
    // gets no duplicate key.
    doc.Add(text, Node::Int(n));
    std::string out = Emit(doc);
    auto parsed = Parse(out);
    // These assertions stand in the test body, so the first failure ends the whole run and prints
    // the one document that caused it.
    ASSERT_TRUE(parsed.ok()) << parsed.error().Text() << "\n" << out;
    ASSERT_TRUE(same(doc, *parsed)) << out;
  }
}

}  // namespace
