// projectanalyses list: cursor pages, offset pages with --sort-by, the page
// flags, and failing pages.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

// Scripts and recorded targets use this full path, while TargetsTo adds the prefix itself and
// takes only /projects/p-1/analyses.
const std::string kAnalyses = "/vesk/rest/api/projects/p-1/analyses";

// Joins the arguments into JSON without escaping, so they must not hold quotes or backslashes.
// code ends up nested as pipeline.code, which fills the CODE column.
std::string analysis(const std::string& id, const std::string& reference, const std::string& code,
                     const std::string& status) {
  return R"({"id":")" + id + R"(","reference":")" + reference + R"(","pipeline":{"id":"pl","code":")" + code +
         R"("},"status":")" + status + R"("})";
}

class AnalysesListTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // p-1 becomes the project of each run that passes no --project-id.
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: p-1\n");
    store.AddAnalysisJson("p-1", analysis("a-1", "ref-one", "dragen", "SUCCEEDED"));
    store.AddAnalysisJson("p-1", analysis("a-2", "ref-two", "bwa", "FAILED"));
    store.AddAnalysisJson("p-1", analysis("a-3", "ref-three", "gatk", "INPROGRESS"));
    // Belongs to another project, so it must stay out of the listings of p-1 and shows only when
    // --project-id asks for it.
    store.AddAnalysisJson("p-other", analysis("a-9", "elsewhere", "x", "FAILED"));
  }
};

TEST_F(AnalysesListTest, CursorPagesFollowTheTokenUntilItIsEmptyNullOrAbsent) {
  // Each ending is pasted after the items array, hence the leading comma; the empty string leaves
  // nextPageToken out. Taking null for a token, for instance, would cause a third request.
  for (const std::string end : {R"(,"nextPageToken":"")", R"(,"nextPageToken":null)", ""}) {
    rest.ClearRequests();
    // The scripted replies take the place of the stored analyses. a-22 is longer than a-1 and
    // comes on the second page, so the blank after a-1 in the table shows that widths are set once
    // both pages are in.
    rest.Script("GET", kAnalyses,
                {FakeReply::Json(R"({"items":[)" + analysis("a-1", "ref-one", "dragen", "SUCCEEDED") +
                                 R"(],"nextPageToken":"t-2"})"),
                 FakeReply::Json(R"({"items":[)" + analysis("a-22", "ref-two", "bwa", "FAILED") + "]" + end + "}")});
    auto r = Run({"projectanalyses", "list"});
    ASSERT_EQ(r.status, 0) << end << r.out;
    EXPECT_EQ(r.out, HTTP + B + "ID  " + R + " \t" + B + "REFERENCE" + R + " \t" + B + "CODE  " + R + " \t" + B +
                         "STATUS   " + R + "  \n" +
                         "a-1 \tref-one  \tdragen\tSUCCEEDED\t\n"
                         "a-22\tref-two  \tbwa   \tFAILED   \t\n"
                         "No of items :  2\n")
        << end;
    // The page size stays 1000 on both requests and only the token changes.
    EXPECT_EQ(
        TargetsTo("GET", "/projects/p-1/analyses"),
        (std::vector<std::string>{kAnalyses + "?pageSize=1000&pageToken=", kAnalyses + "?pageSize=1000&pageToken=t-2"}))
        << end;
  }
}

TEST_F(AnalysesListTest, JsonEnvelopeAndTheProjectFlag) {
  auto r = Run({"projectanalyses", "list", "-o", "json", "--project-id", "p-other"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  ASSERT_EQ(doc["items"].size(), 1u) << r.out;
  EXPECT_EQ(doc["items"][0]["id"], "a-9");
  EXPECT_EQ(doc["items"][0]["pipeline"]["code"], "x");
  // The flag is for this run only.
  EXPECT_NE(Session().find("project-id: p-1"), std::string::npos) << Session();

  // Words are not checked; --max-items cuts the cursor listing.
  r = Run({"projectanalyses", "list", "extra", "--max-items", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The project holds three analyses; a-3 is cut, and the footer counts the two printed rows.
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "REFERENCE" + R + " \t" + B + "CODE  " + R + " \t" + B +
                       "STATUS   " + R + "  \n" +
                       "a-1\tref-one  \tdragen\tSUCCEEDED\t\n"
                       "a-2\tref-two  \tbwa   \tFAILED   \t\n"
                       "No of items :  2\n");
}

TEST_F(AnalysesListTest, SortByPagesByOffset) {
  struct Case {
    std::vector<std::string> flags;
    std::string target;
  };
  // A page size of 5000 is lowered to 1000, which is also the size sent when none is given.
  // --max-items 2 lowers it to 2, as no more rows are needed. An empty --sort-by still selects
  // offset paging but leaves out the sort parameter.
  const Case cases[] = {
      {{"--sort-by", "status", "--page-size", "50"}, kAnalyses + "?pageOffset=0&pageSize=50&sort=status"},
      {{"--sort-by", "status", "--page-size", "5000"}, kAnalyses + "?pageOffset=0&pageSize=1000&sort=status"},
      {{"--sort-by", "reference", "--page-offset", "2"}, kAnalyses + "?pageOffset=2&pageSize=1000&sort=reference"},
      {{"--sort-by", "", "--page-size", "7"}, kAnalyses + "?pageOffset=0&pageSize=7"},
      {{"--sort-by", "-status", "--max-items", "2"}, kAnalyses + "?pageOffset=0&pageSize=2&sort=-status"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectanalyses", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << c.target << r.out;
    auto targets = TargetsTo("GET", "/projects/p-1/analyses");
    ASSERT_FALSE(targets.empty()) << c.target;
    // Only the first request is compared; the paging after it is not checked here.
    EXPECT_EQ(targets[0], c.target);
  }
  // Sorted by status descending, cut at two.
  auto r = Run({"projectanalyses", "list", "--sort-by", "-status", "--max-items", "2"});
  // Descending text order is SUCCEEDED, INPROGRESS, FAILED, so a-2 drops out.
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "REFERENCE" + R + " \t" + B + "CODE  " + R + " \t" + B +
                       "STATUS    " + R + "  \n" +
                       "a-1\tref-one  \tdragen\tSUCCEEDED \t\n"
                       "a-3\tref-three\tgatk  \tINPROGRESS\t\n"
                       "No of items :  2\n");
}

TEST_F(AnalysesListTest, PageFlagsNeedSortByOnTheCommandLine) {
  // An offset of 0 is what a sorted listing sends by default, yet it is refused too: what counts
  // is that the flag was given, not its value.
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--page-size", "50"}, std::vector<std::string>{"--page-offset", "0"}}) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectanalyses", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 1) << flags[0];
    EXPECT_EQ(r.out, "Page-offset and page-size can only be used in combination with the flag sort-by\n");
    EXPECT_TRUE(ServiceRequests().empty()) << flags[0];
  }
  // Page settings from the environment do not count: the cursor listing runs.
  rest.ClearRequests();
  auto r = Run({"projectanalyses", "list"}, {{"VESKV2_PAGE_SIZE", "2"}, {"VESKV2_PAGE_OFFSET", "1"}});
  EXPECT_EQ(r.status, 0) << r.out;
  // Had the environment counted, the page size here would be 2 or the run would have been refused.
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses"),
            (std::vector<std::string>{kAnalyses + "?pageSize=1000&pageToken="}));
}

TEST_F(AnalysesListTest, FailingPagesFailTheCommand) {
  // Cursor: a failing second page lists nothing.
  rest.Script("GET", kAnalyses,
              {FakeReply::Json(R"({"items":[)" + analysis("a-1", "r", "c", "s") + R"(],"nextPageToken":"t-2"})"),
               FakeReply::Problem(503, "Busy", "try later", "ref-10")});
  auto r = Run({"projectanalyses", "list"});
  EXPECT_EQ(r.status, 1);
  // a-1 arrived on the first page but is not printed.
  EXPECT_EQ(r.out, HTTP + "503 Service Unavailable : Busy : try later (ref. ref-10)\n\n");

  // Offset: what came before the failing page is listed, and the command fails.
  rest.ClearRequests();
  // With --page-size 1 the first page is full, so the command goes on to ask for a second one.
  rest.Script("GET", kAnalyses,
              {FakeReply::Json(R"({"items":[)" + analysis("a-1", "r", "c", "s") + "]}"),
               FakeReply::Problem(500, "Server error", "page two", "ref-2")});
  r = Run({"projectanalyses", "list", "--sort-by", "status", "--page-size", "1"});
  EXPECT_EQ(r.status, 1);
  // The error line is printed first, then the table of the one row that arrived, then the empty
  // line that ends a failed listing.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Server error : page two (ref. ref-2)\n" + B + "ID " + R + " \t" +
                       B + "REFERENCE" + R + " \t" + B + "CODE" + R + " \t" + B + "STATUS" + R + "  \n" +
                       "a-1\tr        \tc   \ts     \t\n"
                       "No of items :  1\n"
                       "\n");
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses"),
            (std::vector<std::string>{kAnalyses + "?pageOffset=0&pageSize=1&sort=status",
                                      kAnalyses + "?pageOffset=1&pageSize=1&sort=status"}));

  // Without a project nothing is asked.
  home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: \"\"\n");
  // Drops the two requests of the offset run, which would otherwise fail the emptiness check.
  rest.ClearRequests();
  r = Run({"projectanalyses", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project Id is not available.\n");
  EXPECT_TRUE(ServiceRequests().empty());
}

}  // namespace
}  // namespace cmdse2e
