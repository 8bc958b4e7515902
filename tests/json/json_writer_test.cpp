/*
 * Checks the JSON text functions against exact strings: quoting, number forms, the chaining
 * writer, and the functions that indent, compact or validate finished text.
 */
#include <gtest/gtest.h>

#include "support/json/json.h"

namespace {

struct QuoteCase {
  std::string in;
  bool html;
  std::string want;
};

TEST(JsonQuote, EscapingRules) {
  const QuoteCase cases[] = {
      {"plain", true, "\"plain\""},
      {"a<b>&c", true, "\"a\\u003cb\\u003e\\u0026c\""},
      {"a<b>&c", false, "\"a<b>&c\""},
      {"q\"b\\", true, "\"q\\\"b\\\\\""},
      {"\n\r\t\x01\x1f", true, "\"\\n\\r\\t\\u0001\\u001f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", false, "\"\\u2028|\\u2029\""},
      {"bad\xff\xfe"
       "end",
       true, "\"bad\\ufffd\\ufffdend\""},
      {"\xc3\xa9\xe6\x97\xa5", true, "\"\xc3\xa9\xe6\x97\xa5\""},
      {"\xed\xa0\x80", true, "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate half is not UTF-8
  };
  for (const auto& c : cases) {
    std::string out;
    support::json::AppendQuoted(out, c.in, c.html);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonFloat, ShortestFormWithExponentOnlyAtExtremes) {
  EXPECT_EQ(support::json::FormatFloat(0), "0");
  EXPECT_EQ(support::json::FormatFloat(1.5), "1.5");
  EXPECT_EQ(support::json::FormatFloat(1000000), "1000000");
  EXPECT_EQ(support::json::FormatFloat(0.000001), "0.000001");
  EXPECT_EQ(support::json::FormatFloat(0.0000001), "1e-7");
  EXPECT_EQ(support::json::FormatFloat(1e21), "1e+21");
  // Seventeen digits are enough to read this double back, so the last place is filled with a zero.
  EXPECT_EQ(support::json::FormatFloat(123456789012345678.0), "123456789012345680");
  EXPECT_EQ(support::json::FormatFloat(0.1, true), "0.1");
}

TEST(JsonWriter, PlacesSeparators) {
  support::json::Writer w;
  w.BeginObject().Key("a").Int(1).Key("b").BeginArray().Bool(true).Null().String("x").EndArray();
  // The comma before "c" shows that the writer still knows, after EndArray, that the outer object
  // has members. Raw counts as one value.
  w.Key("c").BeginObject().EndObject().Key("d").Raw("{\"z\":1}").EndObject();
  EXPECT_EQ(w.str(), R"({"a":1,"b":[true,null,"x"],"c":{},"d":{"z":1}})");
}

TEST(JsonIndent, TabsAndEmptyContainers) {
  auto r = support::json::Indent("{\"a\":[1,{\"b\":{}}],\"c\":[],\"d\":\"x\"}\n", "", "\t");
  ASSERT_TRUE(r.ok());
  // Empty containers stay closed on one line, and the newline that ends the input is kept.
  EXPECT_EQ(*r, "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": {}\n\t\t}\n\t],\n\t\"c\": [],\n\t\"d\": \"x\"\n}\n");
  EXPECT_EQ(*support::json::Indent("\"s\"", "", "\t"), "\"s\"");
  EXPECT_FALSE(support::json::Indent("{\"a\":}", "", "\t").ok());
}

TEST(JsonCompact, RemovesBlanksKeepsStrings) {
  auto r = support::json::Compact(" { \"a b\" : [ 1 , 2.5e3 ] ,\n\"c\":null } ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "{\"a b\":[1,2.5e3],\"c\":null}");
  // The reasons differ: no value, an unclosed object, a trailing comma, a leading zero, a raw
  // control character, a cut literal, two values in a row.
  for (const char* bad : {"", "{", "[1,]", "01", "\"\x01\"", "tru", "1 2"}) {
    EXPECT_FALSE(support::json::Valid(bad)) << bad;
  }
}

}  // namespace
