// projectanalyses get, input and output.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

// Runs the projectanalyses commands against a fake service and compares the printed text, the exit
// status and the requests received. The AnalysesTest cases start from a session file naming
// project p-1 and two stored analyses: a-1, with inputs, outputs and a raw output, and a-empty,
// with just its record. A case calls Run, then looks at both sides: the text in r.out, and the
// paths that reached the service through TargetsTo, To and ServiceRequests. Requests pile up in
// the log across runs, so tests that count them afresh call ClearRequests first. The last test
// uses a Home of its own and asks for help texts.
const std::string kAnalysis =
    R"({"id":"a-1","reference":"run-42-a1","userReference":"run-42","status":"SUCCEEDED",)"
    R"("pipeline":{"id":"pl-1","code":"dragen"},"tags":{"technicalTags":["wgs"],"userTags":[],"referenceTags":null},)"
    R"("summary":null})";

// Two inputs with data (one of them two items, with children that are not shown) and one without.
const std::string kInputs =
    R"({"items":[{"code":"reads","analysisData":[)"
    R"({"dataId":"fil.1","name":"r1.fastq","dataType":"FILE","children":[{"dataId":"fil.9","name":"hidden"}]},)"
    R"({"dataId":"fil.2","name":"r2.fastq","dataType":"FILE"}]},)"
    R"({"code":"reference","analysisData":[{"dataId":"fol.3","name":"hg38","dataType":"FOLDER"}]},)"
    R"({"code":"empty"}]})";
// Outputs keep their records under "data", where inputs use "analysisData". The three items cover
// a list of two, an explicit null and an absent member; the last two must print the same blank
// cells.
const std::string kOutputs =
    R"({"items":[{"code":"vcf","data":[{"dataId":"fil.7","name":"out.vcf","dataType":"FILE"},)"
    R"({"dataId":"fil.8","name":"out.vcf.tbi","dataType":"FILE"}]},{"code":"logs","data":null},{"code":"none"}]})";

class AnalysesTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // Commands that leave out --project-id take p-1 from this file. Failures later rewrites it
    // with an empty project to reach the refusal.
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: p-1\n");
    store.AddAnalysisJson("p-1", kAnalysis, kInputs, kOutputs, "{\"out\": 1}");
    // No input or output text is given here, which is what makes both listings of a-empty come out
    // empty in InputAndOutputTables.
    store.AddAnalysisJson("p-1", R"({"id":"a-empty","reference":"e","status":"REQUESTED"})");
  }
};

TEST_F(AnalysesTest, GetPrintsTheAnalysis) {
  auto r = Run({"projectanalyses", "get", "a-1", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The HTTP text printed first is not JSON, so it is cut off by its length; otherwise the parse
  // would throw.
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  EXPECT_EQ(doc["id"], "a-1");
  EXPECT_EQ(doc["pipeline"]["code"], "dragen");
  EXPECT_EQ(doc["tags"]["technicalTags"], nlohmann::json::array({"wgs"}));
  EXPECT_TRUE(doc["summary"].is_null());
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses/a-1").size(), 1u);

  // The table form: flattened keys in sorted order.
  r = Run({"projectanalyses", "get", "a-1", "--project-id", "p-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The space after "reference" makes the search hit that key and not "tags.referenceTags", where
  // more letters follow.
  for (const char* line : {"pipeline.code", "reference ", "run-42-a1", "status ", "tags.technicalTags"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  // A missing "reference " would give npos, the largest value, and pass this comparison; the loop
  // above rules that out.
  EXPECT_LT(r.out.find("pipeline.code"), r.out.find("reference "));
}

TEST_F(AnalysesTest, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    // Whether the service must have been contacted: an unknown id is found out by asking, a wrong
    // argument count before any request.
    bool requested;
  };
  const Case cases[] = {
      {{"projectanalyses", "get", "nope"},
       HTTP + "404 Not Found : Not Found : Analysis nope not found (ref. ref-404)\n",
       true},
      {{"projectanalyses", "input", "nope"},
       HTTP + "404 Not Found : Not Found : Analysis nope not found (ref. ref-404)\n\n",
       true},
      {{"projectanalyses", "output", "nope"},
       HTTP + "404 Not Found : Not Found : Analysis nope not found (ref. ref-404)\n\n",
       true},
      {{"projectanalyses", "output", "nope", "--raw-output"},
       HTTP + "404 Not Found : Not Found : Analysis nope not found (ref. ref-404)\n",
       true},
      {{"projectanalyses", "get"}, "accepts 1 arg(s), received 0\n", false},
      {{"projectanalyses", "input", "a", "b"}, "accepts 1 arg(s), received 2\n", false},
  };
  for (const Case& c : cases) {
    // Without this, requests of an earlier case would make a refused command look as if it had
    // asked the service.
    rest.ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(!ServiceRequests().empty(), c.requested) << c.out;
  }
  // No project: refused before any request, after the word count.
  home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: \"\"\n");
  rest.ClearRequests();
  for (const char* verb : {"get", "input", "output", "update"}) {
    auto r = Run({"projectanalyses", verb, "a-1"});
    EXPECT_EQ(r.status, 1) << verb;
    EXPECT_EQ(r.out, "Project Id is not available.\n") << verb;
  }
  // The log was cleared once before the loop, so this one check covers the four verbs.
  EXPECT_TRUE(ServiceRequests().empty());
}

TEST_F(AnalysesTest, InputAndOutputTables) {
  auto r = Run({"projectanalyses", "input", "a-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Columns are as wide as their widest cell: "reference" sets 9 for CODE, and "r1.fastq,r2.fastq"
  // sets 17 for NAMES. The names and ids of one input are joined with commas, and the child fil.9
  // must not appear.
  EXPECT_EQ(r.out, HTTP + B + "CODE     " + R + " \t" + B + "NAMES            " + R + " \t" + B + "DATA ID    " + R +
                       "  \n" +
                       "reads    \tr1.fastq,r2.fastq\tfil.1,fil.2\t\n"
                       "reference\thg38             \tfol.3      \t\n"
                       "empty    \t                 \t           \t\n"
                       "No of items :  3\n");
  // Comparing the whole target, not just the count, also shows that no query string is added.
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses/a-1/inputs"),
            (std::vector<std::string>{"/vesk/rest/api/projects/p-1/analyses/a-1/inputs"}));

  r = Run({"projectanalyses", "output", "a-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  // A null list and an absent one give the same blank row, and both still count towards the 3
  // items.
  EXPECT_EQ(r.out, HTTP + B + "CODE" + R + " \t" + B + "NAMES              " + R + " \t" + B + "DATA ID    " + R +
                       "  \n" +
                       "vcf \tout.vcf,out.vcf.tbi\tfil.7,fil.8\t\n"
                       "logs\t                   \t           \t\n"
                       "none\t                   \t           \t\n"
                       "No of items :  3\n");
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses/a-1/outputs").size(), 1u);
  // The raw record is fetched on request alone; the plain listing must not touch its endpoint.
  EXPECT_TRUE(To("GET", "/projects/p-1/analyses/a-1/rawOutput").empty());

  // JSON: the items envelope of the records.
  r = Run({"projectanalyses", "input", "a-1", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  // JSON output keeps the records apart that the table joins into one cell.
  EXPECT_EQ(doc["items"][0]["analysisData"][1]["name"], "r2.fastq");
  EXPECT_EQ(doc["items"].size(), 3u);

  // Nothing to list: the empty-table text, after one request each.
  rest.ClearRequests();
  for (const char* verb : {"input", "output"}) {
    r = Run({"projectanalyses", verb, "a-empty"});
    EXPECT_EQ(r.status, 0) << verb << r.out;
    EXPECT_EQ(r.out, HTTP + "No resources found\n") << verb;
  }
  EXPECT_EQ(ServiceRequests().size(), 2u);
}

TEST_F(AnalysesTest, RawOutputPrintsOnlyTheRawRecord) {
  auto r = Run({"projectanalyses", "output", "a-1", "--raw-output", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The raw record is printed as a JSON string, so its quotes are escaped and the space after its
  // colon stays. The table form below prints the same record without that space.
  EXPECT_EQ(r.out, HTTP + "{\n\t\"rawOutput\": \"{\\\"out\\\": 1}\"\n}\n");
  EXPECT_EQ(TargetsTo("GET", "/projects/p-1/analyses/a-1/rawOutput").size(), 1u);
  EXPECT_TRUE(To("GET", "/projects/p-1/analyses/a-1/outputs").empty());

  r = Run({"projectanalyses", "output", "a-1", "--raw-output"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + "rawOutput {\"out\":1}\n");
}

TEST(AnalysesTreeE2e, TheGroupPageAndTheCommandTexts) {
  framee2e::Home fresh;
  auto r = fresh.Run({"projectanalyses"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Available Commands:\n"
                       "  get         Get the details of an analysis \n"
                       "  input       Retrieve input of analyses commands\n"
                       "  list        List of analyses for a project \n"
                       "  output      Retrieve output of analyses commands\n"
                       "  update      Update tags of analyses\n\n"),
            std::string::npos)
      << r.out;

  r = fresh.Run({"projectanalyses", "list", "--help"});
  ASSERT_EQ(r.status, 0) << r.out;
  // rfind with position 0 can match at the very start and nowhere else, so this is a "starts with"
  // check.
  EXPECT_EQ(r.out.rfind("This command lists the analyses for a given project. Sorting can be done on \n- reference\n"
                        "- userReference\n- pipeline\n- status\n- startDate\n- endDate\n- summary\n\n"
                        "Usage:\n  veskv2 projectanalyses list [flags]\n",
                        0),
            0u)
      << r.out;
  for (const char* flag :
       {"--max-items int", "--page-offset int", "--page-size int32", "--project-id string", "--sort-by string"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
  struct Page {
    std::vector<std::string> args;
    std::string head;
  };
  const Page pages[] = {
      {{"get"},
       "This command returns all the details of a analysis.\n\nUsage:\n  veskv2 projectanalyses get [analysis id] "},
      {{"input"}, "Retrieve input of analyses commands\n\nUsage:\n  veskv2 projectanalyses input [analysisId] "},
      {{"output"}, "Retrieve output of analyses commands\n\nUsage:\n  veskv2 projectanalyses output [analysisId] "},
      {{"update"},
       "Updates the user and technical tags of an analysis\n\nUsage:\n  veskv2 projectanalyses update "
       "[analysisId] "},
  };
  for (const Page& p : pages) {
    r = fresh.Run({"projectanalyses", p.args[0], "--help"});
    EXPECT_EQ(r.out.rfind(p.head, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--project-id string"), std::string::npos) << p.args[0];
  }
  // Asking for help must leave no application folder behind in a new home.
  EXPECT_FALSE(fresh.Exists(fresh.AppFolder()));
}

}  // namespace
}  // namespace cmdse2e
