// The fake REST service itself: routing, scripts, authentication and paging,
// which the end-to-end tests of every command rely on.
#include "support/fake_rest.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/fake_catalogue.h"
#include "support/fake_store.h"
#include "support/http/http.h"

namespace testsupport {
namespace {

// gtest builds a new fixture for each test, so scripts, projects and the request log start afresh.
// Requests travel through the real HTTP client to the fake's own host and port.
class FakeRestTest : public ::testing::Test {
 protected:
  support::http::Response get(const std::string& target, support::http::HeaderList headers = {}) {
    return call("GET", target, std::move(headers));
  }
  support::http::Response call(const std::string& method, const std::string& target,
                               support::http::HeaderList headers) {
    // The target is joined on without escaping, so a test writes its own percent escapes and query
    // string, as in p%2F1.
    auto r =
        support::http::DefaultClient()->Do({method, "http://" + fake.HostPort() + target, headers, "", std::nullopt});
    EXPECT_TRUE(r.ok()) << r.error().Text();
    // EXPECT_TRUE does not end the test, so after a transport failure the caller gets an empty
    // reply with no body instead of a read of a result that is not there.
    return r.ok() ? *r : support::http::Response{};
  }
  support::http::HeaderList key() { return {{"X-Api-Key", fake.ApiKey()}}; }
  FakeRest fake;
};

TEST_F(FakeRestTest, RoutesScriptsAndFallback) {
  // A literal action suffix may follow a placeholder: the name in braces ends before ":archive",
  // so dataId is "d1" and not "d1:archive".
  fake.Route("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}:archive",
             [](const FakeRequest&, const PathParams& p) {
               // Echoing both values shows that they are handed over still escaped: "p%2F1" is not
               // turned into "p/1".
               return FakeReply::Json("{\"p\":\"" + p.at("projectId") + "\",\"d\":\"" + p.at("dataId") + "\"}");
             });
  auto archived = call("POST", "/vesk/rest/api/projects/p%2F1/data/d1:archive", key());
  EXPECT_EQ(archived.body, R"({"p":"p%2F1","d":"d1"})");
  // Without the action suffix the route does not match.
  EXPECT_EQ(call("POST", "/vesk/rest/api/projects/p1/data/d1", key()).statusCode, 404);

  // Scripted replies are used up in order. The first two requests get 503 and 201; the third finds
  // the script empty, reaches the route itself and gets 401 because it carries no key.
  fake.Script("GET", "/vesk/rest/api/projects", {FakeReply::Problem(503, "Busy", "later"), FakeReply::Json("[]", 201)});
  EXPECT_EQ(get("/vesk/rest/api/projects").statusCode, 503);  // scripts come before the credential check
  EXPECT_EQ(get("/vesk/rest/api/projects").statusCode, 201);
  EXPECT_EQ(get("/vesk/rest/api/projects").statusCode, 401);
  auto unknown = get("/nowhere");
  EXPECT_EQ(unknown.status, "404 Not Found");
  EXPECT_EQ(*unknown.Header("Content-Type"), "application/problem+json");
  // The fallback takes over requests that no route matches, which got 404 until now, and it sees
  // the target with its query string.
  fake.Fallback([](const FakeRequest& r, const PathParams&) { return FakeReply::Json("\"" + r.target + "\""); });
  EXPECT_EQ(get("/nowhere?x=1").body, "\"/nowhere?x=1\"");
  // The log is looked up by path alone: "/nowhere" and "/nowhere?x=1" count as two requests to the
  // same place.
  EXPECT_EQ(fake.RequestsTo("GET", "/nowhere").size(), 2u);
}

TEST_F(FakeRestTest, TokensAndCredentials) {
  auto refused = call("POST", "/vesk/rest/api/tokens", {{"X-Api-Key", "wrong"}});
  EXPECT_EQ(refused.statusCode, 401);
  EXPECT_NE(refused.body.find("VESK_SEC_002"), std::string::npos);

  // A minute is ample for the token to stay valid through the requests that follow.
  fake.SetTokenTtl(std::chrono::seconds(60));
  auto issued = call("POST", "/vesk/rest/api/tokens", key());
  ASSERT_EQ(issued.statusCode, 200);
  std::string jwt = nlohmann::json::parse(issued.body).at("token");
  // A JWT is header, payload and signature joined by dots, hence two of them.
  EXPECT_EQ(std::count(jwt.begin(), jwt.end(), '.'), 2);
  EXPECT_EQ(get("/vesk/rest/api/projects", {{"Authorization", "Bearer " + jwt}}).statusCode, 200);
  auto refreshed = call("POST", "/vesk/rest/api/tokens:refresh", {{"Authorization", "Bearer " + jwt}});
  ASSERT_EQ(refreshed.statusCode, 200);
  // The refresh follows at once with the same lifetime, so a token made from nothing but an expiry
  // in whole seconds could come out equal to the first.
  EXPECT_NE(nlohmann::json::parse(refreshed.body).at("token"), jwt);

  // A strict service refuses a token request that carries a bearer beside the key.
  auto withBearer = key();
  // The same pair of headers is sent before and after the switch: 200 first, then 401. The key
  // alone and the refresh, which needs the bearer, still work while the switch is on.
  withBearer.push_back({"Authorization", "Bearer " + jwt});
  EXPECT_EQ(call("POST", "/vesk/rest/api/tokens", withBearer).statusCode, 200);
  fake.RefuseTokenRequestsWithBearer(true);
  EXPECT_EQ(call("POST", "/vesk/rest/api/tokens", withBearer).statusCode, 401);
  EXPECT_EQ(call("POST", "/vesk/rest/api/tokens", key()).statusCode, 200);
  EXPECT_EQ(call("POST", "/vesk/rest/api/tokens:refresh", {{"Authorization", "Bearer " + jwt}}).statusCode, 200);
  fake.RefuseTokenRequestsWithBearer(false);

  // A lifetime of minus one second makes a token that is already expired when it is sent.
  EXPECT_EQ(get("/vesk/rest/api/projects", {{"Authorization", "Bearer " + fake.IssueJwt(std::chrono::seconds(-1))}})
                .statusCode,
            401);
  // This token's exp lies far in the future, but the fake did not issue it: a date that has not
  // passed is not enough to get in.
  EXPECT_EQ(
      get("/vesk/rest/api/projects", {{"Authorization", "Bearer " + MakeJwt(R"({"exp":4102444800})")}}).statusCode,
      401);

  auto env = fake.CliEnv("/tmp/h");
  // The address carries no scheme; the choice of plain HTTP travels in a variable of its own.
  EXPECT_EQ(env.at("VESK_URL"), fake.HostPort());
  EXPECT_EQ(env.at("VESK_USE_HTTP"), "1");
}

TEST_F(FakeRestTest, ProjectPagingByCursorAndOffset) {
  // Ids are numbered in the order of adding, starting at p-1, which is why p-2 further down is
  // "p-b".
  for (const char* name : {"p-a", "p-b", "p-c", "p-d", "p-e"}) fake.AddProject(name);
  auto names = [](const support::http::Response& r) {
    std::vector<std::string> out;
    const auto body = nlohmann::json::parse(r.body);
    for (const auto& p : body.at("items")) out.push_back(p.at("name"));
    return out;
  };
  // An empty pageToken asks for the first page of cursor paging.
  auto first = get("/vesk/rest/api/projects?pageSize=2&pageToken=", key());
  EXPECT_EQ(names(first), (std::vector<std::string>{"p-a", "p-b"}));
  std::string next = nlohmann::json::parse(first.body).at("nextPageToken");
  // The page size may change between pages. Four are asked for and three are left, so this page
  // ends the list and has no nextPageToken.
  auto last = get("/vesk/rest/api/projects?pageSize=4&pageToken=" + next, key());
  EXPECT_EQ(names(last), (std::vector<std::string>{"p-c", "p-d", "p-e"}));
  EXPECT_FALSE(nlohmann::json::parse(last.body).contains("nextPageToken"));

  // Sorted downwards the names run p-e, p-d, p-c, p-b, p-a; skipping three leaves p-b and p-a.
  // Offset paging reports the total of 5 instead of a token for the next page.
  auto offset = get("/vesk/rest/api/projects?pageOffset=3&pageSize=10&sort=-name", key());
  EXPECT_EQ(names(offset), (std::vector<std::string>{"p-b", "p-a"}));
  EXPECT_FALSE(nlohmann::json::parse(offset.body).contains("nextPageToken"));
  EXPECT_EQ(nlohmann::json::parse(offset.body).at("totalItemCount"), 5);
  EXPECT_EQ(names(get("/vesk/rest/api/projects?search=p-c", key())), (std::vector<std::string>{"p-c"}));
  // A token the fake does not know is an error, not a silent return to the first page.
  EXPECT_EQ(get("/vesk/rest/api/projects?pageToken=bogus", key()).statusCode, 400);

  auto one = get("/vesk/rest/api/projects/p-2", key());
  EXPECT_EQ(nlohmann::json::parse(one.body).at("name"), "p-b");
  EXPECT_EQ(get("/vesk/rest/api/projects/none", key()).statusCode, 404);
}

TEST_F(FakeRestTest, DownloadsWithRangesAndExpiry) {
  std::string url = fake.AddDownload("f1", "0123456789");
  // AddDownload returns a whole URL, while get() puts the host in front itself, so it is cut down
  // to its path. No key is sent with downloads.
  std::string target = url.substr(url.find("/download/"));
  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  };
  // Both ends of a range are included. For ten bytes, "-3" means the last three, 10 - 3 = 7 up to
  // 9; an end of 100 is cut to 9; a start of 10 is one past the last byte and gives 416 with just
  // the size.
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    support::http::HeaderList headers;
    if (!c.range.empty()) headers.push_back({"Range", c.range});
    auto r = get(target, headers);
    EXPECT_EQ(r.statusCode, c.status) << c.range;
    // The body of a 416 is left unchecked; its status and Content-Range are what count.
    if (c.status < 300) {
      EXPECT_EQ(r.body, c.body) << c.range;
    }
    const std::string* cr = r.Header("Content-Range");
    EXPECT_EQ(cr == nullptr ? "" : *cr, c.contentRange) << c.range;
  }
  // An expired link answers 403, so it can be told apart from an unknown path, which gives 404.
  std::string expired = fake.AddDownload("f2", "x", std::chrono::seconds(-5));
  EXPECT_EQ(get(expired.substr(expired.find("/download/"))).statusCode, 403);
}

// Garbage and numbers too long for 64 bits are refused, not thrown.
TEST(ParseByteRangeTest, RangesOfAnObject) {
  struct Case {
    std::string range;
    uint64_t size;
    bool ok;
    uint64_t first, last;
  };
  // A suffix longer than the object takes all of it, so "-20" of ten bytes is 0 to 9, while "-0"
  // selects nothing and is refused. An empty object has no byte to give, so even "0-0" fails. The
  // twenty-digit start is above the 64-bit maximum of 18446744073709551615.
  const Case cases[] = {
      {"bytes=0-4", 10, true, 0, 4},   {"bytes=5-", 10, true, 5, 9},
      {"bytes=8-100", 10, true, 8, 9}, {"bytes=-3", 10, true, 7, 9},
      {"bytes=-20", 10, true, 0, 9},   {"bytes=9-9", 10, true, 9, 9},
      {"bytes=10-", 10, false, 0, 0},  {"bytes=5-4", 10, false, 0, 0},
      {"bytes=-0", 10, false, 0, 0},   {"bytes=0-0", 0, false, 0, 0},
      {"bytes=x-1", 10, false, 0, 0},  {"bytes=1-y", 10, false, 0, 0},
      {"bytes=1", 10, false, 0, 0},    {"bytes=-", 10, false, 0, 0},
      {"items=0-1", 10, false, 0, 0},  {"bytes=99999999999999999999-", 10, false, 0, 0},
  };
  for (const auto& c : cases) {
    uint64_t first = 0, last = 0;
    EXPECT_EQ(ParseByteRange(c.range, c.size, &first, &last), c.ok) << c.range;
    // What the two outputs hold after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.range;
      EXPECT_EQ(last, c.last) << c.range;
    }
  }
}

// The fake's three parts add each route once, so no part's answer depends on
// the order in which a fixture makes them.
TEST_F(FakeRestTest, EachRouteHasOneOwner) {
  // Both parts are attached to the fixture's fake just by being built, so the route list read
  // below covers the three together.
  FakeStore store(fake);
  FakeCatalogue catalogue(fake);
  std::map<std::string, int> added;
  // Placeholder names are blanked out, so two routes that differ just in the name inside the
  // braces are counted as the same one.
  for (const std::string& route : fake.Routes()) ++added[std::regex_replace(route, std::regex(R"(\{[^}]*\})"), "{}")];
  for (const auto& [route, count] : added) EXPECT_EQ(count, 1) << route;
  for (const char* route :
       {"GET /vesk/rest/api/jobs/{}", "GET /vesk/rest/api/dataFormats", "GET /vesk/rest/api/regions",
        "GET /download/{}", "GET /vesk/rest/api/projects/{}/data/{}"}) {
    // The count above cannot notice a route that nobody added, so a few are asked for by name.
    EXPECT_TRUE(added.contains(route)) << route;
  }
}

TEST_F(FakeRestTest, CatalogueListsAnswerWhatWasAdded) {
  FakeCatalogue catalogue(fake);
  // A list with nothing in it is still a 200 with an empty items array.
  EXPECT_EQ(get("/vesk/rest/api/regions", key()).body, R"({"items":[]})");
  catalogue.AddRegion("r-1", "EU", "Germany");
  catalogue.AddStorageBundle("b-1", "one", "r-1", "EU");
  catalogue.AddStorageConfigurationJson(R"({"id":"sc-1"})");
  catalogue.AddAnalysisStorageJson(R"({"id":"as-1"})");
  catalogue.AddMetadataModelJson(R"({"id":"mm-1"})");
  catalogue.AddDataFormatJson(R"({"id":"df-1"})");
  catalogue.AddNextflowVersionJson(R"({"id":"nv-1"})");
  catalogue.AddProjectAnalysisStorageJson(R"({"id":"pas-1"})");
  // The project "any" was never added, yet its analysis storages are listed.
  const std::pair<std::string, std::string> lists[] = {
      {"/regions", "r-1"},
      {"/storageBundles", "b-1"},
      {"/storageConfigurations", "sc-1"},
      {"/analysisStorages", "as-1"},
      {"/metadataModels", "mm-1"},
      {"/dataFormats", "df-1"},
      {"/pipelineLanguages/nextflow/versions", "nv-1"},
      {"/projects/any/analysisStorages", "pas-1"},
  };
  for (const auto& [path, id] : lists) {
    auto r = get("/vesk/rest/api" + path, key());
    // ASSERT stops here on a refusal; an error body without "items" would make the next line
    // throw.
    ASSERT_EQ(r.statusCode, 200) << path;
    auto items = nlohmann::json::parse(r.body).at("items");
    ASSERT_EQ(items.size(), 1u) << path;
    EXPECT_EQ(items[0].at("id"), id) << path;
  }
}

}  // namespace
}  // namespace testsupport
