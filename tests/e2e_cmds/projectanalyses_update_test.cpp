// projectanalyses update: the tags sent back, and the record around them
// exactly as it was read.
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using nlohmann::json;
using testsupport::FakeReply;

// Checks what projectanalyses update writes back after it has read an analysis and applied the add
// and remove flags to its user and technical tags. The fixture names project p-1 in the session
// file, addAnalysis stores the record to be read, and sentBody returns the JSON of the single PUT
// that followed. One test goes through the tag rules in a table, one compares a whole record
// before and after, and the last covers a failed read, a refused write and a missing argument.
const std::string kPath = "/projects/p-1/analyses/a-1";

class AnalysesUpdateTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: p-1\n");
  }
  // Stores an analysis with the given "tags" member text (none when empty).
  void addAnalysis(const std::string& id, const std::string& tagsMember) {
    // The comma is added here, so callers pass the bare member. An empty text leaves "tags" out
    // altogether, which is a different input from a "tags" object holding nulls.
    store.AddAnalysisJson("p-1", R"({"id":")" + id + R"(","reference":"r","status":"SUCCEEDED")" +
                                     (tagsMember.empty() ? "" : "," + tagsMember) + "}");
  }
  // The body of the one update of the analysis sent.
  json sentBody(const std::string& id) {
    auto puts = To("PUT", "/projects/p-1/analyses/" + id);
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // by hand and null returned, which also avoids reading puts[0] from an empty list.
    if (puts.size() != 1) {
      ADD_FAILURE() << puts.size() << " updates sent";
      return nullptr;
    }
    return json::parse(puts[0].body);
  }
};

TEST_F(AnalysesUpdateTest, TagListsSent) {
  struct Case {
    std::string name;
    std::string tags;  // the "tags" member read
    std::vector<std::string> flags;
    // Nested braces with a string first in each pair become a JSON object, and a plain list of
    // strings an array. Empty lists are spelled json::array(), because {} would not give an array.
    json want;  // the "tags" sent
  };
  // Repeats are dropped and the first one keeps its place: ["t","s","t"] becomes ["t","s"].
  // Reference tags pass through untouched, so ["r","r"] stays. A null list stays null when nothing
  // is added, but null with "x" added and then removed ends as []. A comma does not split a value:
  // "x,y" is one tag.
  const Case cases[] = {
      {"repeated addition",
       R"("tags":{"userTags":["b","a"],"technicalTags":["t"],"referenceTags":["ref"]})",
       {"--add-user-tag", "a", "--add-user-tag", "a"},
       {{"referenceTags", {"ref"}}, {"technicalTags", {"t"}}, {"userTags", {"b", "a"}}}},
      {"added in order",
       R"("tags":{"userTags":["u"],"technicalTags":["t"],"referenceTags":[]})",
       {"--add-tech-tag", "z", "--add-tech-tag", "m", "--add-user-tag", "x,y"},
       {{"referenceTags", json::array()}, {"technicalTags", {"t", "z", "m"}}, {"userTags", {"u", "x,y"}}}},
      {"added and removed",
       R"("tags":{"userTags":["a"],"technicalTags":null,"referenceTags":null})",
       {"--add-user-tag", "x", "--remove-user-tag", "x"},
       {{"referenceTags", nullptr}, {"technicalTags", nullptr}, {"userTags", {"a"}}}},
      {"removal is case-sensitive",
       R"("tags":{"userTags":["a"],"technicalTags":["t"],"referenceTags":null})",
       {"--remove-tech-tag", "T", "--remove-user-tag", "a "},
       {{"referenceTags", nullptr}, {"technicalTags", {"t"}}, {"userTags", {"a"}}}},
      {"no flags drops repeats",
       R"("tags":{"userTags":["a","a"],"technicalTags":["t","s","t"],"referenceTags":["r","r"]})",
       {},
       {{"referenceTags", {"r", "r"}}, {"technicalTags", {"t", "s"}}, {"userTags", {"a"}}}},
      {"emptied by removals",
       R"("tags":{"userTags":["a","b"],"technicalTags":["t"],"referenceTags":null})",
       {"--remove-user-tag", "a", "--remove-user-tag", "b", "--remove-tech-tag", "t"},
       {{"referenceTags", nullptr}, {"technicalTags", json::array()}, {"userTags", json::array()}}},
      {"added to none, then removed",
       R"("tags":{"userTags":null,"technicalTags":[],"referenceTags":null})",
       {"--add-user-tag", "x", "--remove-user-tag", "x"},
       {{"referenceTags", nullptr}, {"technicalTags", json::array()}, {"userTags", json::array()}}},
      {"empty and null kept",
       R"("tags":{"userTags":[],"technicalTags":null,"referenceTags":null})",
       {},
       {{"referenceTags", nullptr}, {"technicalTags", nullptr}, {"userTags", json::array()}}},
      {"no tags at all", "", {}, {{"referenceTags", nullptr}, {"technicalTags", nullptr}, {"userTags", nullptr}}},
      {"added to no tags",
       "",
       {"--add-tech-tag", "t"},
       {{"referenceTags", nullptr}, {"technicalTags", {"t"}}, {"userTags", nullptr}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new id for each case lets sentBody find that case's PUT alone, though the request log is
    // not cleared in between.
    const std::string id = "a-" + std::to_string(++n);
    addAnalysis(id, c.tags);
    std::vector<std::string> args = {"projectanalyses", "update", id};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HTTP);
    json body = sentBody(id);
    EXPECT_EQ(body["tags"], c.want) << body.dump();
  }
}

// A file that cannot be opened gives an empty string, which then makes json::parse throw in the
// test that uses it.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/model/data/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(AnalysesUpdateTest, TheRecordGoesBackAsReadWithOnlyItsTagsChanged) {
  json read = json::parse(fixture("analysis_v4.json"));
  // The stored id has to match the one on the command line and in kPath.
  read["id"] = "a-1";
  store.AddAnalysisJson("p-1", read.dump());
  auto r = Run({"projectanalyses", "update", "a-1", "--add-user-tag", "reviewed", "--remove-tech-tag", "wgs"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);

  auto puts = To("PUT", kPath);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].Header("Content-Type").value_or(""), "application/json");
  // The update is sent without a precondition on the record's version.
  EXPECT_FALSE(puts[0].Header("If-Match").has_value());
  json want = read;
  // The tags are the one expected difference. Both sides are compared as parsed values, so key
  // order and spacing in the body do not matter.
  want["tags"] = {{"technicalTags", json::array()}, {"userTags", {"reviewed"}}, {"referenceTags", nullptr}};
  EXPECT_EQ(json::parse(puts[0].body), want);
  // The read came first, once.
  auto requests = ServiceRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /vesk/rest/api" + kPath);
}

TEST_F(AnalysesUpdateTest, Failures) {
  // The analysis cannot be read: nothing is written.
  auto r = Run({"projectanalyses", "update", "nope", "--add-user-tag", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Analysis nope not found (ref. ref-404)\n");
  EXPECT_TRUE(To("PUT", "/projects/p-1/analyses/nope").empty());

  // The update is refused.
  addAnalysis("a-1", R"("tags":{"userTags":["a"]})");
  // The analysis can be read this time, so the failure comes from the write. The printed line is
  // put together from the status (409 Conflict), the title (Conflict), the detail and the
  // reference ref-7.
  rest.Script("PUT", "/vesk/rest/api/projects/{projectId}/analyses/{analysisId}",
              {FakeReply::Problem(409, "Conflict", "analysis is locked", "ref-7")});
  r = Run({"projectanalyses", "update", "a-1", "--add-user-tag", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "409 Conflict : Conflict : analysis is locked (ref. ref-7)\n");

  r = Run({"projectanalyses", "update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 0\n");
}

}  // namespace
}  // namespace cmdse2e
