// projectsamples listdata: the data linked to a sample, by offset pages.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using ojson = nlohmann::ordered_json;
using Query = std::map<std::string, std::vector<std::string>>;

// Where the listing requests are expected; prj comes from the session and smp from the command
// line.
const std::string kData = "/projects/prj/samples/smp/data";

// Links seven items to the sample smp: two folders, four files and one file owned by another
// project. The tests then compare the query parameters sent for each page with the items printed.
class SampleListDataTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: prj\n");
    // A braced list is evaluated from left to right, so the items are created in this order. The
    // ids in the expected tables depend on it: a.txt is fil.2 and B.txt fil.3, but c.txt is fil.5
    // because the folder /in/sub/ comes between them. A new entry in the middle would shift the
    // later ids.
    for (const std::string& id :
         {store.AddFolder("prj", "/in/"), store.AddFile("prj", "/in/a.txt"),
          store.AddFile("prj", "/in/B.txt", 0, "PARTIAL"), store.AddFolder("prj", "/in/sub/"),
          store.AddFile("prj", "/in/sub/c.txt", 0, "ARCHIVED"), store.AddFile("prj", "/top.txt"),
          store.AddDataJson("prj", R"({"id":"shared","details":{"name":"s.bam","dataType":"FILE",)"
                                   R"("status":"AVAILABLE","owningProjectId":"other","owningProjectName":"Other",)"
                                   R"("path":"/s.bam"}})")}) {
      store.LinkSampleData("prj", "smp", id);
    }
  }
  // The names of the listed items, in order ("-" for one without details).
  std::string Names(const testsupport::RunResult& r) const {
    const ojson listed = ojson::parse(r.out.substr(HTTP.size()));
    std::string names;
    for (const auto& item : listed["items"]) {
      names += item.contains("details") ? item["details"]["name"].get<std::string>() : "-";
      // The space follows each name, so a listing without items gives an empty string.
      names += " ";
    }
    return names;
  }
};

TEST_F(SampleListDataTest, FlagsAndPathBecomeTheQuery) {
  // What is sent when no flag is given. The sort value is part of this, so leaving it out needs an
  // explicit empty --sort-by.
  const Query defaults = {{"pageOffset", {"0"}}, {"pageSize", {"1000"}}, {"sort", {"timeCreated Desc"}}};
  struct Case {
    std::vector<std::string> args;
    Query query;  // besides the defaults, which it overrides
    std::string names;
  };
  const Case cases[] = {
      {{}, {}, "in a.txt B.txt sub c.txt top.txt s.bam "},
      {{"/in/*"},
       {{"filePath", {"/in/"}}, {"filePathMatchMode", {"STARTS_WITH_CASE_INSENSITIVE"}}},
       "in a.txt B.txt sub c.txt "},
      {{"/IN/A.TXT"}, {{"filePath", {"/IN/A.TXT"}}, {"filePathMatchMode", {"FULL_CASE_INSENSITIVE"}}}, "a.txt "},
      {{"/"}, {{"parentFolderPath", {"/"}}, {"filePathMatchMode", {"FULL_CASE_INSENSITIVE"}}}, "in top.txt s.bam "},
      {{"/in/", "--parent-folder"},
       {{"parentFolderPath", {"/in/"}}, {"filePathMatchMode", {"FULL_CASE_INSENSITIVE"}}},
       "a.txt B.txt sub "},
      {{"/in/*", "--parent-folder"},
       {{"parentFolderPath", {"/in/*"}}, {"filePathMatchMode", {"STARTS_WITH_CASE_INSENSITIVE"}}},
       ""},
      {{"--file-name", "a.txt", "--file-name", "c.txt"},
       {{"filename", {"a.txt", "c.txt"}}, {"filenameMatchMode", {"EXACT"}}},
       "a.txt c.txt "},
      {{"--file-name", "A.TXT", "--match-mode", "full_case_insensitive"},
       {{"filename", {"A.TXT"}}, {"filenameMatchMode", {"FULL_CASE_INSENSITIVE"}}},
       "a.txt "},
      {{"--match-mode", "fuzzy"}, {}, "in a.txt B.txt sub c.txt top.txt s.bam "},
      {{"--data-type", "folder"}, {{"type", {"FOLDER"}}}, "in sub "},
      {{"--status", "partial", "--status", "Archived"}, {{"status", {"PARTIAL", "ARCHIVED"}}}, "B.txt c.txt "},
      {{"--sort-by", "name", "--page-size", "5000"},
       {{"sort", {"name"}}, {"pageSize", {"1000"}}},
       "B.txt a.txt c.txt in s.bam sub top.txt "},
      {{"--sort-by", ""}, {{"sort", {}}}, "in a.txt B.txt sub c.txt top.txt s.bam "},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectsamples", "listdata", "smp", "-o", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    Query want = defaults;
    // Replaces the whole list of values for a key, so a case states its full value and not an
    // addition.
    for (const auto& [key, values] : c.query) want[key] = values;
    // An empty list in a case means that the parameter must be absent. A received query has no
    // entry for it, so the entry has to go before the maps are compared.
    std::erase_if(want, [](const auto& entry) { return entry.second.empty(); });
    auto sent = To("GET", kData);
    // Without this check the next line would index an empty list.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].Query(), want) << sent[0].target;
    EXPECT_EQ(Names(r), c.names) << sent[0].target;
    // A next page (after a full one, until an empty one) changes the offset alone.
    want["pageOffset"] = {"1000"};
    EXPECT_EQ(sent.size(), c.names.empty() ? 1u : 2u) << sent[0].target;
    if (sent.size() > 1) {
      EXPECT_EQ(sent[1].Query(), want) << sent[1].target;
    }
  }
  // The query as sent: names in order, each value escaped.
  auto r = Run({"projectsamples", "listdata", "smp", "/in dir/*"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The requests of the last case were not cleared, so the newest one is taken. Nothing lies under
  // "/in dir/", so there is no second page and its offset is still 0.
  EXPECT_EQ(To("GET", kData).back().target,
            "/vesk/rest/api" + kData +
                "?filePath=%2Fin+dir%2F&filePathMatchMode=STARTS_WITH_CASE_INSENSITIVE&pageOffset=0&pageSize=1000&"
                "sort=timeCreated+Desc");
}

TEST_F(SampleListDataTest, PrintsTheTableOfTheData) {
  auto r = Run({"projectsamples", "listdata", "smp", "--data-type", "file"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The two folders are filtered out and the rest keep the order in which they were linked. The
  // owning project's name is filled in only for s.bam, the one item that was stored with it.
  EXPECT_EQ(r.out, HTTP + B + "NAME   " + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS   " + R + " \t" + B +
                       "ID    " + R + " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R +
                       " \t" + B + "PATH         " + R + "  \n" +
                       "a.txt  \tFILE\tAVAILABLE\tfil.2 \t                   \tprj              \t/in/a.txt    \t\n"
                       "B.txt  \tFILE\tPARTIAL  \tfil.3 \t                   \tprj              \t/in/B.txt    \t\n"
                       "c.txt  \tFILE\tARCHIVED \tfil.5 \t                   \tprj              \t/in/sub/c.txt\t\n"
                       "top.txt\tFILE\tAVAILABLE\tfil.6 \t                   \tprj              \t/top.txt     \t\n"
                       "s.bam  \tFILE\tAVAILABLE\tshared\tOther              \tother            \t/s.bam       \t\n"
                       "No of items :  5\n");
  // An item without details shows its id alone.
  store.LinkSampleData("prj", "smp", store.AddDataJson("prj", R"({"id":"bare"})"));
  // Sorted by name, the item without details comes first, so a limit of one leaves it alone in the
  // table.
  r = Run({"projectsamples", "listdata", "smp", "--sort-by", "name", "--max-items", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + B + "NAME" + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS" + R + " \t" + B + "ID  " + R +
                       " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" + B +
                       "PATH" + R + "  \n" +
                       "    \t    \t      \tbare\t                   \t                 \t    \t\n"
                       "No of items :  1\n");
}

TEST_F(SampleListDataTest, PagesByOffsetUpToThePageSize) {
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> offsets;  // and page sizes, "offset/size"
    std::string names;
  };
  // Offsets count items from 0: offset 2 with size 3 lists items 2 to 4, and the next request
  // starts at 2 + 3 = 5. That request is sent, but top.txt and s.bam from it are not listed, so
  // the page size also limits the whole listing. With --max-items 2, the page size itself becomes
  // 2 and no second request follows.
  const Case cases[] = {
      {{"--page-size", "3", "--page-offset", "2"}, {"2/3", "5/3"}, "B.txt sub c.txt "},
      {{"--page-size", "3", "--page-offset", "5"}, {"5/3", "8/3"}, "top.txt s.bam "},
      {{"--max-items", "2"}, {"0/2"}, "in a.txt "},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectsamples", "listdata", "smp", "-o", "json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> offsets;
    for (const auto& req : To("GET", kData)) {
      // A missing parameter shows as an empty part, as in "/3", so the comparison fails with a
      // readable value instead of an exception.
      offsets.push_back(req.QueryValue("pageOffset").value_or("") + "/" + req.QueryValue("pageSize").value_or(""));
    }
    EXPECT_EQ(offsets, c.offsets) << c.names;
    EXPECT_EQ(Names(r), c.names);
  }
}

TEST_F(SampleListDataTest, AFailedPageIsPrintedAndFailsTheCommand) {
  // A page size of 1 is filled by the one item of the first reply. The request for the next offset
  // still goes out and gets the 500.
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/samples/{sampleId}/data",
              {FakeReply::Json(R"({"items":[{"id":"d-1","details":{"name":"one","dataType":"FILE",)"
                               R"("status":"AVAILABLE","owningProjectId":"prj","path":"/one"}}]})"),
               FakeReply::Problem(500, "Internal Server Error", "page two broke", "r-2")});
  auto r = Run({"projectsamples", "listdata", "smp", "--sort-by", "name", "--page-size", "1"});
  EXPECT_EQ(r.status, 1);
  // The error is printed first, then the table of what arrived before it, and the status is still
  // 1. The samples list differs: there a failed page leaves only the error.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Internal Server Error : page two broke (ref. r-2)\n" + B +
                       "NAME" + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS   " + R + " \t" + B + "ID " + R +
                       " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" + B +
                       "PATH" + R + "  \n" +
                       "one \tFILE\tAVAILABLE\td-1\t                   \tprj              \t/one\t\n"
                       "No of items :  1\n\n");
}

TEST_F(SampleListDataTest, TakesOneOrTwoWords) {
  // The sample is required and the path is optional. The count covers only the words after
  // listdata.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"projectsamples", "listdata"}, "accepts between 1 and 2 arg(s), received 0\n"},
      {{"projectsamples", "listdata", "smp", "/a", "/b"}, "accepts between 1 and 2 arg(s), received 3\n"},
  };
  for (const auto& [args, out] : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, out);
  }
  // Checked once after the loop, which covers both runs: a wrong number of words is refused before
  // the service is contacted.
  EXPECT_TRUE(ServiceRequests().empty());
}

}  // namespace
}  // namespace cmdse2e
