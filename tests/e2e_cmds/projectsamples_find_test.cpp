// projectsamples list (the sample search) and get (by name, else by id).
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using ojson = nlohmann::ordered_json;

// The path with the real project id, used to look up received requests. Scripted replies need the
// route with its placeholders instead, as in the next constant.
const std::string kSearch = "/projects/prj/samples:search";
const std::string kSearchRoute = "/vesk/rest/api/projects/{projectId}/samples:search";
// Ends in a space without a line break, so whatever is printed after the answer follows directly.
// Tests split the output by this text's length.
const std::string kPrompt = "There are multiple samples with same name. Please enter the sample ID you want to use : ";
// The search body when no filter is given. The order of the keys matters, because SearchBodies
// keeps the order in which they were sent.
const std::string kNoFilter =
    R"({"booleanConditions":[],"conditions":[],"dateConditions":[],"includeDeleted":false,"numberConditions":[]})";

// Stores five samples whose names, ids, tags and states overlap on purpose, then checks both the
// output and the search requests. Tests that need several pages script the replies with Page and
// Item, since the stored samples come back in a single page.
class SampleFindTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: prj\n");
    // The tag "u,2" contains a comma, which shows whether a tag is passed on whole or split.
    store.AddSampleJson("prj", R"({"id":"s-1","name":"alpha","status":"OPEN","description":"first",)"
                               R"("tags":{"userTags":["u1","u,2"],"technicalTags":["t1"]}})");
    // Its name is the id of the sample above, so the word s-1 fits both and get has to choose
    // between them.
    store.AddSampleJson("prj", R"({"id":"s-2","name":"s-1","status":"AVAILABLE","tags":{"userTags":["u1"]}})");
    store.AddSampleJson("prj", R"({"id":"s-3","name":"dup","status":"OPEN","tags":{"technicalTags":["t1"]}})");
    // One of three samples named dup, but deleted. A default search must leave it out, so that get
    // offers two choices and not three.
    store.AddSampleJson("prj", R"({"id":"s-4","name":"dup","status":"DELETED"})");
    store.AddSampleJson("prj", R"({"id":"s-5","name":"dup","status":"OPEN"})");
  }
  std::vector<std::string> SearchBodies() const {
    std::vector<std::string> out;
    // Parsing and dumping again removes differences in white space. The ordered JSON type keeps
    // the keys as they were sent; the plain type would sort them.
    for (const auto& r : To("POST", kSearch)) out.push_back(ojson::parse(r.body).dump());
    return out;
  }
  static std::string Page(const std::string& items, const std::string& next) {
    // The token is inserted as raw JSON, so the caller passes the quotes for a string, or the bare
    // word null for the last page.
    return R"({"items":[)" + items + R"(],"nextPageToken":)" + next + "}";
  }
  static std::string Item(const std::string& id, const std::string& name) {
    return R"({"projectId":"prj","sample":{"id":")" + id + R"(","name":")" + name + R"(","status":"OPEN"}})";
  }
};

TEST_F(SampleFindTest, ListPrintsTheSamplesOfTheSearch) {
  auto r = Run({"projectsamples", "list"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Each column is as wide as its widest cell or header. The deleted s-4 is missing and not
  // counted, and "u1,u,2" is two tags, u1 and "u,2", joined by a comma.
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "NAME " + R + " \t" + B + "STATUS   " + R + " \t" + B +
                       "DESCRIPTION" + R + " \t" + B + "USER TAGS" + R + " \t" + B + "TECHNICAL TAGS" + R + "  \n" +
                       "s-1\talpha\tOPEN     \tfirst      \tu1,u,2   \tt1            \t\n"
                       "s-2\ts-1  \tAVAILABLE\t           \tu1       \t              \t\n"
                       "s-3\tdup  \tOPEN     \t           \t         \tt1            \t\n"
                       "s-5\tdup  \tOPEN     \t           \t         \t              \t\n"
                       "No of items :  4\n");
  // The first page sends an empty token; no page size, offset or sort.
  EXPECT_EQ(TargetsTo("POST", kSearch), std::vector<std::string>{"/vesk/rest/api" + kSearch + "?pageToken="});
  EXPECT_EQ(SearchBodies(), std::vector<std::string>{kNoFilter});

  r = Run({"projectsamples", "list", "-o", "json", "--include-deleted"});
  ASSERT_EQ(r.status, 0) << r.out;
  const ojson listed = ojson::parse(r.out.substr(HTTP.size()));
  std::vector<std::string> ids;
  for (const auto& item : listed["items"]) ids.push_back(item["sample"]["id"]);
  // With the flag, the deleted s-4 appears at its place in the order.
  EXPECT_EQ(ids, (std::vector<std::string>{"s-1", "s-2", "s-3", "s-4", "s-5"}));
}

// The tag cells of the table, row by row: every tag is joined with ",", an
// empty one too.
std::map<std::string, std::pair<std::string, std::string>> tagCells(const std::string& out) {
  std::map<std::string, std::pair<std::string, std::string>> cells;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(B) != std::string::npos) continue;  // the headers
    std::vector<std::string> cols;
    std::istringstream fields(line);
    // Cuts the padding at the right. In a cell of spaces only, find_last_not_of gives npos, and
    // npos + 1 wraps to 0, which leaves an empty string.
    for (std::string f; std::getline(fields, f, '\t');) cols.push_back(f.substr(0, f.find_last_not_of(' ') + 1));
    // Rows have six columns: the id comes first and the tags are the fifth and sixth. Shorter
    // lines, such as the item count, are skipped.
    if (cols.size() >= 6) cells[cols[0]] = {cols[4], cols[5]};
  }
  return cells;
}

TEST_F(SampleFindTest, TagCellsJoinEveryTagEvenAnEmptyOne) {
  // A list of n tags must give n - 1 commas: two empty tags give ",", while a single empty tag
  // gives an empty cell.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["","b"])", ",b"}, {R"(["",""])", ","}, {R"(["a","","b"])", "a,,b"},
      {R"(["a",""])", "a,"}, {R"([""])", ""},     {R"(["a"])", "a"},
  };
  std::map<std::string, std::pair<std::string, std::string>> want;  // user and technical tags
  for (const auto& [tags, cell] : cases) {
    // All of these samples are named "n", so the list test data also serves the get command below,
    // which then has to ask which one is meant.
    std::string id = store.AddSampleJson(
        "tags", R"({"name":"n","status":"OPEN","tags":{"userTags":)" + tags + R"(,"technicalTags":)" + tags + "}}");
    want[id] = {cell, cell};
  }
  auto r = Run({"projectsamples", "list", "--project-id", "tags"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tagCells(r.out), want) << r.out;
  // The table of the samples that share a name, before get asks which.
  r = Run({"projectsamples", "get", "n", "--project-id", "tags"}, {}, want.begin()->first + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Only the text before the prompt is read, because the table of the chosen sample follows it.
  EXPECT_EQ(tagCells(r.out.substr(0, r.out.find(kPrompt))), want) << r.out;
}

TEST_F(SampleFindTest, ListFiltersOnTagsAndDeletedSamples) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
    // The expected ids in listing order, each followed by a space.
    std::string ids;
  };
  // The search calls the technical tags techTags, although a sample stores them as technicalTags.
  // The tag "u,2" is sent as one value, not split at its comma. Filters of both kinds must all
  // match: t1 alone finds s-1 and s-3, and adding "u,2" leaves s-1.
  const Case cases[] = {
      {{"--user-tag", "u1", "--include-deleted"},
       R"({"booleanConditions":[],"conditions":[],"dateConditions":[],"includeDeleted":true,)"
       R"("numberConditions":[],"userTags":["u1"]})",
       "s-1 s-2 "},
      {{"--technical-tag", "t1"},
       R"({"booleanConditions":[],"conditions":[],"dateConditions":[],"includeDeleted":false,)"
       R"("numberConditions":[],"techTags":["t1"]})",
       "s-1 s-3 "},
      {{"--technical-tag", "t1", "--user-tag", "u,2"},
       R"({"booleanConditions":[],"conditions":[],"dateConditions":[],"includeDeleted":false,)"
       R"("numberConditions":[],"techTags":["t1"],"userTags":["u,2"]})",
       "s-1 "},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectsamples", "list", "-o", "json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(SearchBodies(), std::vector<std::string>{c.body});
    const ojson listed = ojson::parse(r.out.substr(HTTP.size()));
    std::string ids;
    for (const auto& item : listed["items"]) {
      ids += item["sample"]["id"].get<std::string>() + " ";
    }
    EXPECT_EQ(ids, c.ids) << c.body;
  }
}

TEST_F(SampleFindTest, ListFollowsTheTokensAndFailsOnAFailedPage) {
  // The first page names t-2 as the next token and the second page ends the listing with null, so
  // two requests are expected.
  rest.Script(
      "POST", kSearchRoute,
      {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")), FakeReply::Json(Page(Item("p-2", "two"), "null"))});
  auto r = Run({"projectsamples", "list", "--user-tag", "x", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ojson::parse(r.out.substr(HTTP.size()))["items"].size(), 2u);
  EXPECT_EQ(TargetsTo("POST", kSearch), (std::vector<std::string>{"/vesk/rest/api" + kSearch + "?pageToken=",
                                                                  "/vesk/rest/api" + kSearch + "?pageToken=t-2"}));
  // Every page sends the same search.
  auto bodies = SearchBodies();
  // Stops the test here if a page is missing, since the next line indexes both bodies.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);

  // When the second page fails, the item from the first is not printed: the output is the error
  // and an empty line.
  rest.Script("POST", kSearchRoute,
              {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")),
               FakeReply::Problem(500, "Internal Server Error", "search broke", "r-5")});
  r = Run({"projectsamples", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Internal Server Error : search broke (ref. r-5)\n\n");

  // A token that comes back would list the same pages for ever.
  rest.ClearRequests();
  rest.Script(
      "POST", kSearchRoute,
      {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")), FakeReply::Json(Page(Item("p-2", "two"), R"("t-2")"))});
  r = Run({"projectsamples", "list"});
  EXPECT_EQ(r.status, 1);
  // t-2 was already used for the second request, so its return ends the listing after two
  // requests, with an error instead of a partial list.
  EXPECT_EQ(r.out, HTTP + "The listing returned the page token t-2 a second time\n");
  EXPECT_EQ(To("POST", kSearch).size(), 2u);
}

TEST_F(SampleFindTest, GetTakesANameBeforeAnId) {
  struct Case {
    std::string word;
    std::string id;
    // False means the sample is printed from the search reply itself, without a second read by id.
    bool readById;
  };
  const Case cases[] = {
      {"alpha", "s-1", false},
      {"s-1", "s-2", false},  // a sample's name wins over another's id
      {"s-2", "s-2", true},
      {"s-4", "s-4", true},  // deleted samples are not searched, but can be read by id
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = Run({"projectsamples", "get", c.word, "-o", "json"});
    ASSERT_EQ(r.status, 0) << c.word << r.out;
    EXPECT_EQ(ojson::parse(r.out.substr(HTTP.size()))["sample"]["id"], c.id) << c.word;
    // Even a word that is an id is searched as a name first, with the default filter and exactly
    // once.
    EXPECT_EQ(SearchBodies(), std::vector<std::string>{kNoFilter}) << c.word;
    EXPECT_EQ(To("GET", "/projects/prj/samples/" + c.word).size(), c.readById ? 1u : 0u) << c.word;
  }
}

TEST_F(SampleFindTest, GetAsksWhichOfTheSamplesOfOneName) {
  // The third argument is what the user types at the prompt.
  auto r = Run({"projectsamples", "get", "dup"}, {}, "s-5\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The widths are worked out for these two rows alone, so STATUS is narrower here than in the
  // full list. The deleted s-4 is not offered.
  const std::string listing = HTTP + B + "ID " + R + " \t" + B + "NAME" + R + " \t" + B + "STATUS" + R + " \t" + B +
                              "DESCRIPTION" + R + " \t" + B + "USER TAGS" + R + " \t" + B + "TECHNICAL TAGS" + R +
                              "  \n" +
                              "s-3\tdup \tOPEN  \t           \t         \tt1            \t\n"
                              "s-5\tdup \tOPEN  \t           \t         \t              \t\n"
                              "No of items :  2\n";
  ASSERT_EQ(r.out.substr(0, listing.size() + kPrompt.size()), listing + kPrompt);
  // Then the chosen sample, as a table of its keys.
  EXPECT_EQ(r.out.substr(listing.size() + kPrompt.size(), 78),
            "projectId                          prj\n"
            "sample.id                          s-5\n");
  // In JSON the listing is the items envelope; the chosen sample follows the prompt.
  r = Run({"projectsamples", "get", "dup", "-o", "json"}, {}, "s-3\n");
  ASSERT_EQ(r.status, 0) << r.out;
  size_t prompt = r.out.find(kPrompt);
  ASSERT_NE(prompt, std::string::npos) << r.out;
  // The listing is the text between the HTTP prefix and the prompt. It has to be cut out, because
  // the whole output is two JSON documents with the prompt between them.
  EXPECT_EQ(ojson::parse(r.out.substr(HTTP.size(), prompt - HTTP.size()))["items"].size(), 2u);
  EXPECT_EQ(ojson::parse(r.out.substr(prompt + kPrompt.size()))["sample"]["id"], "s-3");
  // Once the search has found the name, the word itself must not be tried as an id.
  EXPECT_TRUE(To("GET", "/projects/prj/samples/dup").empty());
}

TEST_F(SampleFindTest, GetFailsWhenNoSampleIsFound) {
  struct Case {
    std::string word;
    std::string answer;
    std::string error;
  };
  // s-1 exists but is not named dup, so it is no valid answer. With no input at all, the answer
  // counts as an empty id. "nope" matches no name, so the error comes from the read by id that
  // follows.
  const Case cases[] = {
      {"dup", "s-1\n", "No sample with id \"s-1\" among the samples named \"dup\""},
      {"dup", "", "No sample with id \"\" among the samples named \"dup\""},
      {"nope", "", "404 Not Found : Not Found : Sample nope not found (ref. ref-404)"},
  };
  for (const Case& c : cases) {
    auto r = Run({"projectsamples", "get", c.word}, {}, c.answer);
    EXPECT_EQ(r.status, 1) << c.word;
    // Guards the subtraction below: with a shorter output the unsigned start position would wrap
    // around.
    ASSERT_GE(r.out.size(), c.error.size() + 1) << r.out;
    // Only the end is compared, because the dup cases print the listing and the prompt before the
    // error.
    EXPECT_EQ(r.out.substr(r.out.size() - c.error.size() - 1), c.error + "\n") << r.out;
  }
  // A reply that holds no sample is no sample.
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/samples/{sampleId}", {FakeReply::Json("{}")});
  // No sample is named ghost, so get goes on to the read by id, which succeeds but with an empty
  // object.
  auto r = Run({"projectsamples", "get", "ghost"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No sample found with name or id \"ghost\"\n");
}

TEST_F(SampleFindTest, GetReportsAFailedSearchAndReadsNoId) {
  // s-2 is a valid id, yet get must not fall back to it here. The page that failed could hold a
  // sample named s-2, and a name takes precedence over an id.
  rest.Script("POST", kSearchRoute,
              {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")),
               FakeReply::Problem(403, "Forbidden", "no samples for you", "r-7")});
  auto r = Run({"projectsamples", "get", "s-2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "403 Forbidden : Forbidden : no samples for you (ref. r-7)\n");
  EXPECT_TRUE(To("GET", "/projects/prj/samples/s-2").empty());
}

TEST_F(SampleFindTest, GetSearchesEveryPageAndStopsAtARepeatedToken) {
  // The match is on the second page, but the third is still requested, since it could hold another
  // sample of that name. An empty token ends the search just as null does.
  rest.Script("POST", kSearchRoute,
              {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")),
               FakeReply::Json(Page(Item("p-2", "two"), R"("t-3")")), FakeReply::Json(Page("", R"("")"))});
  auto r = Run({"projectsamples", "get", "two", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ojson::parse(r.out.substr(HTTP.size()))["sample"]["id"], "p-2");
  EXPECT_EQ(TargetsTo("POST", kSearch), (std::vector<std::string>{"/vesk/rest/api" + kSearch + "?pageToken=",
                                                                  "/vesk/rest/api" + kSearch + "?pageToken=t-2",
                                                                  "/vesk/rest/api" + kSearch + "?pageToken=t-3"}));

  rest.ClearRequests();
  // The tokens run t-2, t-3, t-2. Comparing a token only with the one before it would miss this
  // loop, so all earlier tokens have to be remembered.
  rest.Script(
      "POST", kSearchRoute,
      {FakeReply::Json(Page(Item("p-1", "one"), R"("t-2")")), FakeReply::Json(Page(Item("p-2", "two"), R"("t-3")")),
       FakeReply::Json(Page(Item("p-3", "three"), R"("t-2")"))});
  r = Run({"projectsamples", "get", "two"});
  // The match already found on page two does not save the command: a search that cannot be
  // completed is an error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "The sample search returned the page token t-2 a second time\n");
  EXPECT_EQ(To("POST", kSearch).size(), 3u);
}

}  // namespace
}  // namespace cmdse2e
