/*
 * Checks how the client turns call arguments into a finished HTTP request, stopping at preparation
 * and sending nothing. The fixture tests adjust a shared configuration, call prepareRequest, and
 * compare the resulting URL, headers, body or error text exactly. The header map goes in by
 * reference, so some tests also read back what preparation wrote into it. The remaining tests
 * cover media type matching and server URL selection directly, then the default header set, both
 * as single snapshots and while other threads prepare requests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sdk/client.h"
#include "sdk/configuration.h"
#include "support/process.h"

namespace veskv2::sdk {
namespace {

using support::http::Header;
using support::http::Values;

// A body record with fixed JSON text.
class FixedRecord : public support::Encodable {
 public:
  explicit FixedRecord(std::string json) : json_(std::move(json)) {}
  // Hands the text back unchanged, so the body tests can predict the sent bytes exactly.
  support::Result<std::string> EncodeJson() const override { return json_; }
  // No case here encodes YAML; reaching this would surface as an error result instead of a
  // plausible body.
  support::Result<support::yaml::Node> EncodeYaml() const override { return support::Error("unused"); }

 private:
  std::string json_;
};

// GoogleTest builds a new fixture for each test, so configuration changes don't leak between
// tests. Within one test they persist, and loops have to undo them.
class PrepareTest : public ::testing::Test {
 protected:
  PrepareTest() : cfg(NewConfiguration()) {
    cfg->Servers = {{"http://127.0.0.1:1/vesk/rest", "test", {}}};
    cfg->UserAgent = "VESK-CLI/2.37.0";
    // The client is built on the same configuration object that the tests hold. Changes made to
    // cfg afterwards therefore show up in the next prepareRequest call, which most tests below
    // rely on.
    client = NewAPIClient(cfg);
  }
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
};

// Flattens headers to "Name: value" in request order, so one vector comparison checks spelling,
// order and repeated names together.
std::vector<std::string> names(const support::http::Request& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.name + ": " + h.value);
  return out;
}

TEST_F(PrepareTest, HeadersAreCanonicalAndDefaultsAreAdded) {
  // This name differs from the call's "X-API-Key" in case alone. Both come out as "X-Api-Key",
  // with the call's value ahead of the default's.
  cfg->AddDefaultHeader("x-api-key", "key1");
  cfg->AddDefaultHeader("VESK-CLI-Command", "projects list");
  cfg->AddDefaultHeader("If-Match", "from-default");
  HeaderParams headers = {{"If-Match", "etag"},
                          {"Accept", "application/problem+json,application/vnd.quorvane.v3+json"},
                          {"X-API-Key", "ctx-key"}};
  auto r = client->prepareRequest(nullptr, "http://127.0.0.1:1/vesk/rest/api/projects", "GET", std::nullopt, headers,
                                  {}, {});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->url, "http://127.0.0.1:1/vesk/rest/api/projects");
  EXPECT_EQ(r->body, "");
  // A default header adds a second value; it never replaces one.
  EXPECT_EQ(names(*r),
            (std::vector<std::string>{"User-Agent: VESK-CLI/2.37.0",
                                      "Accept: application/problem+json,application/vnd.quorvane.v3+json",
                                      "If-Match: etag", "If-Match: from-default", "Vesk-Cli-Command: projects list",
                                      "X-Api-Key: ctx-key", "X-Api-Key: key1"}));
}

// The token request takes every default header but "Authorization", under
// whatever name it was stored.
TEST_F(PrepareTest, DefaultsWithoutAuthorizationLeaveOutTheBearerAlone) {
  cfg->AddDefaultHeader("VESK-CLI-Command", "projects list");
  for (const char* name : {"Authorization", "authorization"}) {
    SCOPED_TRACE(name);
    // Both spellings go before the next one is added. Otherwise the second pass could still carry
    // the first pass's entry and show two Authorization values in `all`.
    cfg->RemoveDefaultHeader("Authorization");
    cfg->RemoveDefaultHeader("authorization");
    cfg->AddDefaultHeader(name, "Bearer old");
    HeaderParams headers = {{"X-API-Key", "ctx-key"}};
    auto all = client->prepareRequest(nullptr, "http://h/api/tokens", "POST", std::nullopt, headers, {}, {});
    // The three empty strings are the form file's field name, file name and contents, meaning no
    // file. They are spelled out here just to reach the last argument, which selects the defaults
    // to apply.
    auto without = client->prepareRequest(nullptr, "http://h/api/tokens", "POST", std::nullopt, headers, {}, {}, "", "",
                                          "", DefaultHeaders::WithoutAuthorization);
    ASSERT_TRUE(all.ok() && without.ok());
    EXPECT_EQ(names(*all), (std::vector<std::string>{"User-Agent: VESK-CLI/2.37.0", "Authorization: Bearer old",
                                                     "Vesk-Cli-Command: projects list", "X-Api-Key: ctx-key"}));
    EXPECT_EQ(names(*without), (std::vector<std::string>{"User-Agent: VESK-CLI/2.37.0",
                                                         "Vesk-Cli-Command: projects list", "X-Api-Key: ctx-key"}));
  }
}

// Parameters already in the URL and those in q end up in one list sorted by name. Repeated names
// keep the order they were added in, so "b tag" stays ahead of "a/tag". Values are form-encoded: a
// space becomes "+" and a slash "%2F".
TEST_F(PrepareTest, QueryIsMergedAndSorted) {
  Values q;
  q.Add("pageSize", "1000");
  q.Add("pageOffset", "0");
  q.Add("userTags", "b tag");
  q.Add("userTags", "a/tag");
  // An empty value is still sent, as "pageToken=".
  q.Add("pageToken", "");
  HeaderParams headers;
  auto r = client->prepareRequest(nullptr, "http://h/api/x?zeta=1&alpha=%2F", "GET", std::nullopt, headers, q, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->url,
            "http://h/api/x?alpha=%2F&pageOffset=0&pageSize=1000&pageToken=&userTags=b+tag&userTags=a%2Ftag&zeta=1");

  // Without parameters the URL must not gain a trailing "?".
  auto bare = client->prepareRequest(nullptr, "http://h/api/x", "GET", std::nullopt, headers, {}, {});
  EXPECT_EQ(bare->url, "http://h/api/x");

  // Host and Scheme in the configuration replace those of the URL given to the call, while the
  // path stays.
  cfg->Host = "other:9";
  cfg->Scheme = "https";
  auto moved = client->prepareRequest(nullptr, "http://h/api/x", "GET", std::nullopt, headers, {}, {});
  EXPECT_EQ(moved->url, "https://other:9/api/x");

  // Host is still "other:9" here, yet the bad port is reported: the given URL has to parse even
  // when its host would be replaced.
  auto bad = client->prepareRequest(nullptr, "http://h:port/x", "GET", std::nullopt, headers, {}, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "parse \"http://h:port/x\": invalid port \":port\" after host");
}

TEST_F(PrepareTest, BodiesAndContentTypes) {
  FixedRecord record(R"({"a":"\u003cb\u003e","b":1})");
  struct Case {
    std::string name;
    PostBody body;
    // Empty leaves Content-Type unset, so the type has to be detected from the body. A non-empty
    // error marks a case that must fail; its expected type and body are then not looked at.
    std::string givenType;
    std::string expectedType, expectedBody, error;
  };
  // The PNG sample is eight signature bytes plus four filler bytes, hence the length of 12. A null
  // record is still a body and encodes as "null", whereas empty text is refused with the same
  // message as a record under an unsuitable type.
  const Case cases[] = {
      {"record, detected type", PostBody::Record(&record), "", "application/json; charset=utf-8",
       "{\"a\":\"\\u003cb\\u003e\",\"b\":1}\n", ""},
      {"record, given json type", PostBody::Record(&record), "application/json", "application/json",
       "{\"a\":\"\\u003cb\\u003e\",\"b\":1}\n", ""},
      {"absent record is null", PostBody::Record(nullptr), "application/json", "application/json", "null\n", ""},
      {"text, detected type", PostBody::Text("hello"), "", "text/plain; charset=utf-8", "hello", ""},
      {"bytes, sniffed", PostBody::Bytes(std::string("\x89PNG\r\n\x1a\n....", 12)), "", "image/png",
       std::string("\x89PNG\r\n\x1a\n....", 12), ""},
      {"bytes as they are", PostBody::Bytes("raw"), "application/octet-stream", "application/octet-stream", "raw", ""},
      {"record under a non-JSON type", PostBody::Record(&record), "text/plain", "", "",
       "Invalid body type text/plain\n"},
      {"record under XML", PostBody::Record(&record), "application/xml", "", "", "Invalid body type application/xml\n"},
      {"empty text", PostBody::Text(""), "text/plain", "", "", "Invalid body type text/plain\n"},
  };
  for (const auto& c : cases) {
    // A new map for each case matters because preparation writes the detected Content-Type back. A
    // reused map would give the next case a type and skip detection.
    HeaderParams headers;
    if (!c.givenType.empty()) headers["Content-Type"] = c.givenType;
    auto r = client->prepareRequest(nullptr, "http://h/api/x", "POST", c.body, headers, {}, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().Text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
    EXPECT_EQ(r->body, c.expectedBody) << c.name;
    // The type must appear both in the caller's map and in the request. Indexing a missing key
    // yields an empty string, so a type that was not written back fails the comparison.
    EXPECT_EQ(headers["Content-Type"], c.expectedType) << c.name;
    const std::string* sent = support::http::FindHeader(r->headers, "Content-Type");
    ASSERT_NE(sent, nullptr) << c.name;
    EXPECT_EQ(*sent, c.expectedType) << c.name;
  }
}

TEST_F(PrepareTest, FormsAndTheirConflicts) {
  Values form;
  form.Add("b", "2 3");
  form.Add("a", "1");
  HeaderParams urlencoded = {{"Content-Type", "application/x-www-form-urlencoded"}};
  auto r = client->prepareRequest(nullptr, "http://h/x", "POST", std::nullopt, urlencoded, {}, form);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, "a=1&b=2+3");
  // "a=1&b=2+3" is 3 + 1 + 5 = 9 bytes, and the length is written back to the caller's map.
  EXPECT_EQ(urlencoded["Content-Length"], "9");

  HeaderParams multipart = {{"Content-Type", "multipart/form-data"}};
  // The last three arguments attach a file: field name, path and contents. The directory is
  // dropped, so "dir/f.txt" is announced as "f.txt", and the file part follows the sorted form
  // fields.
  auto m = client->prepareRequest(nullptr, "http://h/x", "POST", std::nullopt, multipart, {}, form, "file", "dir/f.txt",
                                  "DATA");
  ASSERT_TRUE(m.ok());
  const std::string& type = multipart["Content-Type"];
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
  // The boundary isn't known beforehand, so it is taken from the returned header. The prefix check
  // above ensures that the first "=" is the one right before it.
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(m->body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2 3\r\n--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.txt\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\nDATA\r\n--" +
                         boundary + "--\r\n");

  // A key beginning with "@" names a local file to attach.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() + "/wf.cwl", "cwlVersion: v1.0");
  Values files;
  // The part is named "descriptor", without the "@", and its file name is the last path component.
  // The value is a path to read, not text to send.
  files.Add("@descriptor", dir.path() + "/wf.cwl");
  HeaderParams fileForm = {{"Content-Type", "multipart/form-data"}};
  auto f = client->prepareRequest(nullptr, "http://h/x", "POST", std::nullopt, fileForm, {}, files);
  ASSERT_TRUE(f.ok()) << f.error().Text();
  // Searching up to the following "\r\n--" shows that the contents end exactly where the file
  // does, with nothing appended.
  EXPECT_NE(f->body.find("Content-Disposition: form-data; name=\"descriptor\"; filename=\"wf.cwl\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\ncwlVersion: v1.0\r\n--"),
            std::string::npos)
      << f->body;
  Values missing;
  missing.Add("@descriptor", dir.path() + "/none.cwl");
  HeaderParams missingForm = {{"Content-Type", "multipart/form-data"}};
  // An unreadable file fails the whole preparation, with the path and the system's error text,
  // instead of sending a form that lacks the part.
  auto notThere = client->prepareRequest(nullptr, "http://h/x", "POST", std::nullopt, missingForm, {}, missing);
  ASSERT_FALSE(notThere.ok());
  EXPECT_EQ(notThere.error().Text(), "open " + dir.path() + "/none.cwl: No such file or directory");

  HeaderParams both = {{"Content-Type", "multipart/form-data"}};
  // A request has one body, so giving both a body and form values is an error. Each form type has
  // its own message, which is why the pair is tried twice.
  auto conflict = client->prepareRequest(nullptr, "http://h/x", "POST", PostBody::Text("x"), both, {}, form);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().Text(), "Cannot specify postBody and multipart form at the same time.");
  HeaderParams both2 = {{"Content-Type", "application/x-www-form-urlencoded"}};
  auto conflict2 = client->prepareRequest(nullptr, "http://h/x", "POST", PostBody::Text("x"), both2, {}, form);
  ASSERT_FALSE(conflict2.ok());
  EXPECT_EQ(conflict2.error().Text(), "Cannot specify postBody and x-www-form-urlencoded form at the same time.");
}

// A line break or NUL in a header could end the field early or start another one. Preparation must
// reject it in names as well as values, and in defaults as well as call parameters.
TEST_F(PrepareTest, HeaderInjectionFailsPreparation) {
  struct Case {
    HeaderParams params;
    std::string defaultName, defaultValue;
  };
  // The NUL case passes an explicit length of 2. Built from the bare literal, the string would
  // stop at the NUL and become the valid value "k".
  const Case cases[] = {
      {{{"If-Match", "a\r\nX-Evil: 1"}}, "", ""},
      {{{"Idempotency-Key", std::string("k\0", 2)}}, "", ""},
      {{{"X-Bad\n", "v"}}, "", ""},
      {{}, "Authorization", "Bearer a\nb"},
  };
  for (const auto& c : cases) {
    // Each case gets its own configuration and client, so a bad default from one case can't be
    // what makes another fail.
    auto fresh = NewConfiguration();
    if (!c.defaultName.empty()) fresh->AddDefaultHeader(c.defaultName, c.defaultValue);
    auto cl = NewAPIClient(fresh);
    // The cases are const and prepareRequest takes a modifiable map, so it gets a copy.
    HeaderParams params = c.params;
    auto r = cl->prepareRequest(nullptr, "http://h/x", "GET", std::nullopt, params, {}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Text().find("invalid header field"), std::string::npos) << r.error().Text();
  }
}

TEST_F(PrepareTest, ContextCredentials) {
  Context ctx;
  ctx.AccessToken = "tok";
  // The same map serves all three calls. A credential written back into it could turn up in the
  // next request and break that expectation.
  HeaderParams headers;
  auto r = client->prepareRequest(&ctx, "http://h/x", "GET", std::nullopt, headers, {}, {});
  EXPECT_EQ(*support::http::FindHeader(r->headers, "Authorization"), "Bearer tok");
  Context basic;
  basic.Basic = BasicAuth{"user", "pass"};
  auto b = client->prepareRequest(&basic, "http://h/x", "GET", std::nullopt, headers, {}, {});
  // The Base64 form of "user:pass".
  EXPECT_EQ(*support::http::FindHeader(b->headers, "Authorization"), "Basic dXNlcjpwYXNz");
  Context oauth;
  // OAuth2 is a callback that yields a token type and a token, joined with a space in the header.
  // The explicit Result type converts the pair of literals into the pair of strings that the
  // callback returns.
  oauth.OAuth2 = [] { return support::Result<std::pair<std::string, std::string>>(std::make_pair("Bearer", "o2")); };
  auto o = client->prepareRequest(&oauth, "http://h/x", "GET", std::nullopt, headers, {}, {});
  EXPECT_EQ(*support::http::FindHeader(o->headers, "Authorization"), "Bearer o2");
}

// Every request of the client has a stall limit: the call's, else the client's.
TEST_F(PrepareTest, EveryRequestHasAStallLimit) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<seconds> client;   // none: the default
    std::optional<seconds> context;  // none: no context, or one without a limit
    bool withContext;
    seconds expected;
  };
  // In the last case the context's 30 seconds beat the client's 5, so the choice goes by source
  // and not by the smaller value.
  const Case cases[] = {
      {"no context", std::nullopt, std::nullopt, false, seconds(120)},
      {"a context without a limit", std::nullopt, std::nullopt, true, seconds(120)},
      {"the context's limit", std::nullopt, seconds(30), true, seconds(30)},
      {"the client's limit", seconds(5), std::nullopt, false, seconds(5)},
      {"the context's over the client's", seconds(5), seconds(30), true, seconds(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without a client limit leave the configuration alone and so test the default. That
    // works because the end of each pass restores it.
    if (c.client) cfg->StallLimit = *c.client;
    Context ctx;
    ctx.StallLimit = c.context;
    HeaderParams headers;
    PostBody body = PostBody::Text("{}");
    auto r = client->prepareRequest(c.withContext ? &ctx : nullptr, "http://h/x", "POST", body, headers, {}, {});
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->stallLimit, c.expected);
    // One fixture serves the whole loop; without this reset, a client limit of 5 would carry over
    // into later cases.
    cfg->StallLimit = support::http::DefaultStallLimit;
  }
}

// Matching ignores case and allows parameters after ";". A "+json" suffix counts when it ends the
// subtype and has a name before it: "application/x;+json" has it among the parameters and
// "application/+json" has no name, so neither matches.
TEST(MediaTypes, JsonAndXmlPatterns) {
  struct Case {
    std::string type;
    bool json, xml;
  };
  const Case cases[] = {
      {"application/json", true, false},
      {"application/json; charset=utf-8", true, false},
      {"APPLICATION/PROBLEM+JSON", true, false},
      {"application/vnd.quorvane.v3+json", true, false},
      {"application/vnd.quorvane.v4+json;charset=UTF-8", true, false},
      {"text/json", true, false},
      {"application/x;+json", false, false},
      {"application/+json", false, false},
      {"text/plain", false, false},
      {"text/html", false, false},
      {"application/xml", false, true},
      {"text/xml; charset=utf-8", false, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsJsonMediaType(c.type), c.json) << c.type;
    EXPECT_EQ(IsXmlMediaType(c.type), c.xml) << c.type;
  }
}

// A plain application/json in the list, in whatever case, wins over earlier entries and comes back
// in lower case. Otherwise Accept joins the whole list with commas, while Content-Type takes the
// first entry. Vendor types ending in "+json" don't count as plain JSON here.
TEST(MediaTypes, SelectAcceptAndContentType) {
  constexpr std::string_view v3[] = {"application/problem+json", "application/vnd.quorvane.v3+json"};
  constexpr std::string_view withJson[] = {"application/vnd.quorvane.v3+json", "Application/JSON"};
  EXPECT_EQ(selectHeaderAccept({}), "");
  EXPECT_EQ(selectHeaderAccept(v3), "application/problem+json,application/vnd.quorvane.v3+json");
  EXPECT_EQ(selectHeaderAccept(withJson), "application/json");
  EXPECT_EQ(selectHeaderContentType({}), "");
  EXPECT_EQ(selectHeaderContentType(v3), "application/problem+json");
  EXPECT_EQ(selectHeaderContentType(withJson), "application/json");
}

TEST(ServerURL, IndexVariablesAndContext) {
  auto cfg = NewConfiguration();
  EXPECT_EQ(*cfg->ServerURLWithContext(nullptr, "ProjectApiService.GetProjects"), "/vesk/rest");
  // In each variable the second string is the value used when the context supplies none, and the
  // list holds the permitted values. An empty list permits other values too, which is how "y" is
  // accepted for v below.
  cfg->Servers = {{"https://{host}/vesk/rest", "", {{"host", {"", "a.example", {"a.example", "b.example"}}}}},
                  {"http://second/{v}", "", {{"v", {"", "x", {}}}}}};
  EXPECT_EQ(*cfg->ServerURLWithContext(nullptr, "K"), "https://a.example/vesk/rest");

  Context ctx;
  ctx.ServerVariables = std::map<std::string, std::string>{{"host", "b.example"}};
  EXPECT_EQ(*cfg->ServerURLWithContext(&ctx, "K"), "https://b.example/vesk/rest");
  // A value outside the list is an error; it doesn't fall back to the default.
  ctx.ServerVariables = std::map<std::string, std::string>{{"host", "c.example"}};
  EXPECT_EQ(cfg->ServerURLWithContext(&ctx, "K").error().Text(),
            "The variable host in the server URL has invalid value c.example. Must be [a.example b.example]");

  Context indexed;
  indexed.ServerIndex = 1;
  // These variables are keyed by operation, so "K" gets "y" while "Other" keeps the default "x".
  indexed.OperationServerVariables = std::map<std::string, std::map<std::string, std::string>>{{"K", {{"v", "y"}}}};
  EXPECT_EQ(*cfg->ServerURLWithContext(&indexed, "K"), "http://second/y");
  EXPECT_EQ(*cfg->ServerURLWithContext(&indexed, "Other"), "http://second/x");
  // An index set for the operation beats the general ServerIndex of 1, taking "K" back to the
  // first server.
  indexed.OperationServerIndices = std::map<std::string, int>{{"K", 0}};
  EXPECT_EQ(*cfg->ServerURLWithContext(&indexed, "K"), "https://a.example/vesk/rest");

  // Indices count from zero and the message names the last valid one: 1 for two servers, and 0 for
  // the single default server below.
  Context outOfRange;
  outOfRange.ServerIndex = 2;
  EXPECT_EQ(cfg->ServerURLWithContext(&outOfRange, "K").error().Text(), "Index 2 out of range 1");
  auto one = NewConfiguration();
  Context first;
  first.ServerIndex = 1;
  EXPECT_EQ(one->ServerURLWithContext(&first, "K").error().Text(), "Index 1 out of range 0");

  // An operation with its own server list uses that list instead of the general one, starting at
  // its first entry when no context picks another.
  one->OperationServers["Op"] = {{"http://op-only", "", {}}};
  EXPECT_EQ(*one->ServerURLWithContext(nullptr, "Op"), "http://op-only");
}

// DefaultHeader returns a snapshot that later changes must not touch. Adding a name that already
// exists replaces its value, so the current set ends as a=3 while the earlier snapshot still holds
// a=1.
TEST(DefaultHeaders, SnapshotsStayComplete) {
  auto cfg = NewConfiguration();
  cfg->AddDefaultHeader("a", "1");
  auto before = cfg->DefaultHeader();
  cfg->AddDefaultHeader("b", "2");
  cfg->AddDefaultHeader("a", "3");
  cfg->RemoveDefaultHeader("b");
  EXPECT_EQ(*before, (Headers{{"a", "1"}}));
  EXPECT_EQ(*cfg->DefaultHeader(), (Headers{{"a", "3"}}));
}

// Requests prepared while the headers change always see one whole header set.
TEST(DefaultHeaders, ConcurrentPreparationSeesWholeSets) {
  auto cfg = NewConfiguration();
  // A and B hold equal values in each set ever stored. A request where they differ must have mixed
  // two sets.
  cfg->SetDefaultHeader({{"A", "0"}, {"B", "0"}});
  auto client = NewAPIClient(cfg);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        HeaderParams params;
        auto r = client->prepareRequest(nullptr, "http://h/x", "GET", std::nullopt, params, {}, {});
        // The ok check comes first because a failed result has no headers to read. A failure
        // counts as torn as well.
        if (!r.ok() || *support::http::FindHeader(r->headers, "A") != *support::http::FindHeader(r->headers, "B"))
          ++torn;
      }
    });
  }
  // This thread is the sole writer, so copying, editing and storing the set loses no update. Both
  // values change in a single store; two AddDefaultHeader calls would briefly expose a set such as
  // A=5, B=4 and make the check fail.
  for (int i = 1; i <= 2000; ++i) {
    Headers next = *cfg->DefaultHeader();
    next["A"] = std::to_string(i);
    next["B"] = std::to_string(i);
    cfg->SetDefaultHeader(std::move(next));
  }
  stop = true;
  // The readers use the client and counters by reference, so they must finish before the total is
  // read and those locals are destroyed.
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace veskv2::sdk
