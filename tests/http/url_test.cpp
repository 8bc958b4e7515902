/*
 * Pins the exact text that the URL helpers give for fixed inputs: escaping, sorted query values, a
 * URL split and joined again, header names, and URLs with their queries cut off inside messages.
 * Larger groups of cases stand in tables, and the loops stream the input into the failure text so
 * that a failing row can be told apart. Parse and QueryUnescape return either a value or an error,
 * so the loops assert ok() before reading one or the other.
 */
#include "support/http/url.h"

#include <gtest/gtest.h>

#include "support/http/http.h"

namespace support::http {
namespace {

TEST(Escape, QueryAndPathSegment) {
  struct Case {
    std::string in, query, path;
  };
  // The two forms differ for a space ("+" against "%20") and for "$&+:=@", which may stand bare in
  // a path segment but has a meaning in a query. A slash is escaped in both, as it would otherwise
  // begin a new segment.
  const Case cases[] = {
      {"abc-_.~XYZ09", "abc-_.~XYZ09", "abc-_.~XYZ09"},
      {"a b", "a+b", "a%20b"},
      {"a/b", "a%2Fb", "a%2Fb"},
      {"$&+:=@", "%24%26%2B%3A%3D%40", "$&+:=@"},
      {";,?%#", "%3B%2C%3F%25%23", "%3B%2C%3F%25%23"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    // Only the query form is read back: QueryUnescape turns "+" into a space, so a plus left bare
    // by PathEscape would not return.
    auto back = QueryUnescape(c.query);
    ASSERT_TRUE(back.ok()) << c.query;
    EXPECT_EQ(*back, c.in);
  }
  // The error quotes just the broken escape, cut short where the input ends: "ab%4" yields "%4".
  EXPECT_EQ(QueryUnescape("%zz").error().Text(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(QueryUnescape("ab%4").error().Text(), "invalid URL escape \"%4\"");
}

TEST(Values, EncodeSortsKeysAndKeepsValueOrder) {
  Values v;
  v.Add("pageSize", "1000");
  v.Add("pageOffset", "0");
  v.Add("userTags", "b tag");
  v.Add("userTags", "a&tag");
  v.Add("Zeta", "");
  // Keys sort by byte, so "Z" (0x5A) comes before "p" (0x70).
  EXPECT_EQ(v.Encode(), "Zeta=&pageOffset=0&pageSize=1000&userTags=b+tag&userTags=a%26tag");

  // Faulty pairs are dropped without failing the rest: "bad" for its escape, ";x=1" for its
  // semicolon. A bare "c" counts as a key with an empty value.
  Values parsed = ParseQuery("b=2&a=x+y&a=%2F&bad=%zz&;x=1&&c");
  EXPECT_EQ(parsed.Encode(), "a=x+y&a=%2F&b=2&c=");
}

TEST(ParseURL, Parts) {
  auto u = Parse("http://127.0.0.1:8080/vesk/rest/api/projects/a%2Fb?x=1#frag");
  ASSERT_TRUE(u.ok()) << u.error().Text();
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "127.0.0.1:8080");
  // The %2F stays escaped; decoded, it would split one segment into two.
  EXPECT_EQ(u->path, "/vesk/rest/api/projects/a%2Fb");
  EXPECT_EQ(u->rawQuery, "x=1");
  EXPECT_EQ(u->RequestURI(), "/vesk/rest/api/projects/a%2Fb?x=1");
  EXPECT_EQ(u->String(), "http://127.0.0.1:8080/vesk/rest/api/projects/a%2Fb?x=1#frag");

  // A byte that may not stand in a path is escaped; valid escapes stay.
  auto spaced = Parse("https://h/a b/%41");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->path, "/a%20b/A");
  auto kept = Parse("https://h/a%20b/c:d@e");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->path, "/a%20b/c:d@e");
  EXPECT_EQ(Parse("HTTPS://h")->scheme, "https");
  // An empty path becomes "/", since an HTTP request line needs a target.
  EXPECT_EQ(Parse("https://h")->RequestURI(), "/");
}

TEST(ParseURL, Errors) {
  struct Case {
    std::string in, error;
  };
  const Case cases[] = {
      {"http://h/a\nb", "parse \"http://h/a\nb\": invalid control character in URL"},
      {"://h/x", "parse \"://h/x\": missing scheme before \":\""},
      {"http://h:abc/x", "parse \"http://h:abc/x\": invalid port \":abc\" after host"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u.ok()) << c.in;
    EXPECT_EQ(u.error().Text(), c.error);
  }
}

TEST(CanonicalHeaderKey, Forms) {
  // A name with a space is not a valid header name and comes back untouched.
  const std::pair<std::string, std::string> cases[] = {
      {"x-api-key", "X-Api-Key"},       {"X-API-Key", "X-Api-Key"},
      {"if-match", "If-Match"},         {"VESK-CLI-Command", "Vesk-Cli-Command"},
      {"content-TYPE", "Content-Type"}, {"a--b", "A--B"},
      {"bad name", "bad name"},         {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CanonicalHeaderKey(in), out) << in;
}

TEST(WithoutQuery, KeepsSchemeHostAndPathOnly) {
  EXPECT_EQ(WithoutQuery("https://h/b/k.txt?X-Amz-Signature=s&X-Amz-Credential=c"), "https://h/b/k.txt");
  EXPECT_EQ(WithoutQuery("https://h/k#frag"), "https://h/k");
  EXPECT_EQ(WithoutQuery("https://h/k"), "https://h/k");
}

TEST(HideQuery, EveryOccurrenceOfTheUrl) {
  const std::string url = "https://h/k?X-Amz-Signature=s";
  EXPECT_EQ(HideQuery("GET " + url + " failed; retry " + url, url), "GET https://h/k failed; retry https://h/k");
  EXPECT_EQ(HideQuery("no url here", url), "no url here");
  // With no query to cut, or an empty url, the text is unchanged.
  EXPECT_EQ(HideQuery("https://h/k twice", "https://h/k"), "https://h/k twice");
  EXPECT_EQ(HideQuery("text", ""), "text");
}

}  // namespace
}  // namespace support::http
