// Reading YAML: escapes as the characters they name, and documents that are
// refused instead of expanded (aliases, deep nesting, too many nodes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/yaml/yaml.h"

namespace {

using support::yaml::Emit;
using support::yaml::Node;
using support::yaml::Parse;
using ::testing::HasSubstr;

// The string value of the one key "k" of a document.
std::string valueOf(const std::string& text) {
  auto doc = Parse(text);
  if (!doc.ok()) return "error: " + doc.error().Text();
  // The size and kind checks must come before the read of `map[0]`, which needs at least one
  // entry.
  if (doc->kind != Node::Kind::Map || doc->map.size() != 1 || doc->map[0].second.kind != Node::Kind::String) {
    return "not one string";
  }
  return doc->map[0].second.s;
}

struct EscapeCase {
  const char* name;
  std::string text;
  // A `std::string` rather than a C string, because the control escapes case expects a leading
  // NUL; it passes the length 5 (NUL, tab, ESC, backslash, quote) so nothing is cut at that NUL.
  std::string want;
};

TEST(YamlParse, EscapesReadAsTheUtf8CharacterTheyName) {
  // Raw literals hand the backslash to the parser, while ordinary ones put real bytes or line
  // breaks into the document. `\xe9` in YAML names code point U+00E9, so two UTF-8 bytes are
  // expected, not the single byte E9. In the folded line, the break and the indent after it become
  // one space between the two escaped characters.
  const std::vector<EscapeCase> cases = {
      {"no-break space", R"(k: "a\_b")", "a\u00A0b"},
      {"next line", R"(k: "a\Nb")", "a\u0085b"},
      {"line separator", R"(k: "a\Lb")", "a\u2028b"},
      {"paragraph separator", R"(k: "a\Pb")", "a\u2029b"},
      {"\\x below 0x80", R"(k: "\x41")", "A"},
      {"\\x above 0x7F", R"(k: "\xe9\xA0\x85")", "\u00E9\u00A0\u0085"},
      {"\\u and \\U", R"(k: "\u20AC\U0001F600")", "\u20AC\U0001F600"},
      {"next to raw UTF-8", "k: \"\u00E9\\_\u00E9\\N\u20AC\"", "\u00E9\u00A0\u00E9\u0085\u20AC"},
      {"only escapes", R"(k: "\_\N\_")", "\u00A0\u0085\u00A0"},
      {"folded line", "k: \"a\\_\n  \\Nb\"", "a\u00A0 \u0085b"},
      {"control escapes", R"(k: "\0\t\e\\\"")", std::string("\0\t\x1B\\\"", 5)},
      {"single quotes keep the backslash", R"(k: '\_\N')", "\\_\\N"},
      {"plain keeps the backslash", R"(k: a\_b)", "a\\_b"},
      {"raw no-break space", "k: \"a\u00A0b\"", "a\u00A0b"},
      // A byte that is no UTF-8 is no escape: it reads as U+FFFD, as it is written.
      {"invalid UTF-8 in quotes", "k: \"a\xA0\x85\"", "a\uFFFD\uFFFD"},
      {"invalid UTF-8 plain", "k: a\xC3", "a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(valueOf(c.text), c.want) << c.name;

  auto doc = Parse(R"("k\_\N": v)");
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_EQ(doc->map.at(0).first, "k\u00A0\u0085") << "keys too";
}

TEST(YamlParse, WrittenEscapesReadBackUnchanged) {
  // The spaces also end each `\x` escape, which in C++ would otherwise take in any hex digits that
  // follow.
  const std::string text = "\u0085 \u00A0 \u2028 \u2029 \u00E9 \x01 \x7F \uFEFF end";
  Node doc = Node::Map();
  // The same text serves as key and value, so both paths through Emit and Parse are covered.
  doc.Add(text, Node::Str(text));
  auto back = Parse(Emit(doc));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  ASSERT_EQ(back->map.size(), 1u);
  EXPECT_EQ(back->map[0].first, text);
  EXPECT_EQ(back->map[0].second.s, text);
}

// Nested aliases: each level holds nine of the one below, so the last names
// 9^9 (about 387 million) strings in a few hundred bytes.
std::string nestedAliases() {
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    char below = static_cast<char>(level - 1);
    // For level b this builds `b: &b [*a,*a,...]` with nine aliases, each naming the anchor of the
    // line before.
    text += std::string(1, level) + ": &" + level + " [";
    for (int k = 0; k < 9; ++k) text += std::string(k == 0 ? "" : ",") + "*" + below;
    text += "]\n";
  }
  return text;
}

// "[a,a,...]" of n items.
std::string longFlowList(int n) {
  std::string text(1, '[');
  // Every item leaves a comma, so n = 2 gives `[a,a,]`; YAML allows the trailing comma and it adds
  // no item.
  for (int i = 0; i < n; ++i) text += "a,";
  text += ']';
  return text;
}

struct RefusedCase {
  const char* name;
  std::string text;
  // Some cases include the position, counted from 1: in `loop: &a [*a]` the `*` is the 11th
  // character.
  std::string error;  // part of the error text
};

TEST(YamlParse, RefusesWhatWouldExpandWithoutBound) {
  // The 100000 brackets are never closed, yet the depth error is expected, so the limit has to be
  // hit before the missing ends are reported. The closed variant shows that balanced input is
  // refused as well.
  const std::vector<RefusedCase> cases = {
      {"alias cycle", "loop: &a [*a]\n", "line 1, column 11: aliases are not accepted"},
      {"alias of its own mapping", "m: &m\n  self: *m\n", "aliases are not accepted"},
      {"alias of a scalar", "a: &x 1\nb: *x\n", "line 2, column 4: aliases are not accepted"},
      {"alias as a key", "a: &x k\n*x : v\n", "aliases are not accepted"},
      {"nested aliases", nestedAliases(), "aliases are not accepted"},
      {"deep nesting", std::string(100000, '['), "levels deep"},
      {"deep nesting closed", std::string(5000, '[') + std::string(5000, ']'), "levels deep"},
      {"too many nodes", longFlowList(300000), "more than 262144 nodes"},
      {"a sequence as a key", "? [a]\n: b\n", "line 1, column 3: a mapping key is not a scalar"},
      {"a mapping as a key", "{{a: b}: c}", "line 1, column 2: a mapping key is not a scalar"},
  };
  for (const auto& c : cases) {
    auto doc = Parse(c.text);
    // ASSERT, because the error text is read next; an accepted document therefore ends the loop
    // and skips the later cases.
    ASSERT_FALSE(doc.ok()) << c.name;
    EXPECT_THAT(doc.error().Text(), HasSubstr(c.error)) << c.name;
  }
}

TEST(YamlParse, AnchorsWithoutAliasesAndLongListsAreRead) {
  auto doc = Parse("a: &x 1\nb: &y [c]\n");
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  ASSERT_EQ(doc->map.size(), 2u);
  // An anchor must not change how its scalar is typed: `1` is still an Int.
  EXPECT_EQ(doc->map[0].second.kind, Node::Kind::Int);
  EXPECT_EQ(doc->map[1].second.seq.at(0).s, "c");

  std::string list = "mounts:\n";
  // The colon has no space after it, so each item is a plain string and not a mapping. 20000 items
  // stay well under the 262144 node limit.
  for (int i = 0; i < 20000; ++i) list += "    - /m" + std::to_string(i) + "/:p\n";
  doc = Parse(list);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_EQ(doc->map.at(0).second.seq.size(), 20000u);

  // Nested containers close into the right parents, keys intact.
  doc = Parse("a: {b: [1, {c: d}], e: f}\ng: [[], {}]\n");
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  // Emit turns the flow input into block style with four-space indents, so a misplaced node shows
  // up as wrong indentation: `e` has to return to `a` after two inner containers close. Empty
  // containers keep their `[]` and `{}` form.
  EXPECT_EQ(Emit(*doc), "a:\n    b:\n        - 1\n        - c: d\n    e: f\ng:\n    - []\n    - {}\n");
}

}  // namespace
