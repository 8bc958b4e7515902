/*
 * Runs listing and lookup commands against a fake REST service and checks their exit status, their
 * printed text and the requests they caused. Rows go into a fake catalogue and a fake store that
 * share one REST server; Run then starts the command and returns its status and output. A command
 * that reaches the service prints the HTTP notice first, so expected texts start with it and JSON
 * is parsed only after it is cut off. Some tests script a failing reply or set a page size before
 * the run to steer what the service answers.
 */
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

class CatalogueTest : public CmdsTest {
 protected:
  // The base SetUp writes the configuration that points the command at the fake service. The rows
  // differ in length, as r-1 and r-22 do, so that the expected tables show the padding.
  void SetUp() override {
    CmdsTest::SetUp();
    catalogue.AddRegion("r-1", "EU", "Germany", "tenant-1");
    catalogue.AddRegion("r-22", "US", "United States", "tenant-2");
    catalogue.AddStorageBundle("b-1", "bundle one", "r-1", "EU", "owner-1");
    catalogue.AddStorageBundle("b-2", "us bundle", "r-22", "US", "owner-22");
    catalogue.AddStorageConfigurationJson(
        R"({"id":"sc-1","name":"mine","description":"own bucket","status":"READY","ownerId":"o-1",)"
        R"("region":{"id":"r-1","code":"EU"}})");
    // sc-2 has no description, like mm-2 below, while pl-2 has an empty one; the tables print both
    // cases as a blank cell padded to the column's width.
    catalogue.AddStorageConfigurationJson(
        R"({"id":"sc-2","name":"other","status":"ERROR","ownerId":"o-2","region":{"id":"r-22","code":"US"}})");
    // This listing's table has no description column, so 1.2 TB must not appear in it.
    catalogue.AddAnalysisStorageJson(R"({"id":"as-1","name":"Small","ownerId":"o-1","description":"1.2 TB"})");
    catalogue.AddAnalysisStorageJson(R"({"id":"as-2","name":"Large","ownerId":"o-2"})");
    catalogue.AddMetadataModelJson(
        R"({"id":"mm-1","name":"Base","description":"the base model","state":"PUBLISHED","ownerId":"o-1"})");
    catalogue.AddMetadataModelJson(R"({"id":"mm-2","name":"Draft","state":"DRAFT","ownerId":"o-3"})");
    store.AddPipelineJson(R"({"id":"pl-1","code":"dragen","description":"DRAGEN germline","language":"CWL"})");
    store.AddPipelineJson(R"({"id":"pl-2","code":"nf-core","description":"","language":"NEXTFLOW"})");
    store.AddJobJson(R"({"id":"job-1","status":"SUCCEEDED"})");
  }
};

TEST_F(CatalogueTest, OnePageListingsPrintTheirTables) {
  struct Case {
    std::string group;
    std::string path;
    std::string table;
  };
  // A column is as wide as its longest cell, header included: United States has 13 characters, so
  // COUNTRY gets six blanks, while EU is padded to the six characters of REGION. The header's
  // padding sits inside the bold codes.
  const Case cases[] = {
      {"regions", "/regions",
       B + "ID  " + R + " \t" + B + "CODE" + R + " \t" + B + "COUNTRY      " + R + " \t" + B + "TENANT  " + R + "  \n" +
           "r-1 \tEU  \tGermany      \ttenant-1\t\n"
           "r-22\tUS  \tUnited States\ttenant-2\t\n"
           "No of items :  2\n"},
      {"storagebundles", "/storageBundles",
       B + "ID " + R + " \t" + B + "NAME      " + R + " \t" + B + "OWNER   " + R + " \t" + B + "REGION" + R + "  \n" +
           "b-1\tbundle one\towner-1 \tEU    \t\n"
           "b-2\tus bundle \towner-22\tUS    \t\n"
           "No of items :  2\n"},
      {"storageconfigurations", "/storageConfigurations",
       B + "ID  " + R + " \t" + B + "NAME " + R + " \t" + B + "DESCRIPTION" + R + " \t" + B + "STATUS" + R + " \t" + B +
           "OWNER" + R + " \t" + B + "REGION" + R + "  \n" +
           "sc-1\tmine \town bucket \tREADY \to-1  \tEU    \t\n"
           "sc-2\tother\t           \tERROR \to-2  \tUS    \t\n"
           "No of items :  2\n"},
      {"analysisstorages", "/analysisStorages",
       B + "ID  " + R + " \t" + B + "NAME " + R + " \t" + B + "OWNER" + R + "  \n" +
           "as-1\tSmall\to-1  \t\n"
           "as-2\tLarge\to-2  \t\n"
           "No of items :  2\n"},
      {"metadatamodels", "/metadataModels",
       B + "ID  " + R + " \t" + B + "NAME " + R + " \t" + B + "DESCRIPTION   " + R + " \t" + B + "STATE    " + R +
           " \t" + B + "OWNER" + R + "  \n" +
           "mm-1\tBase \tthe base model\tPUBLISHED\to-1  \t\n"
           "mm-2\tDraft\t              \tDRAFT    \to-3  \t\n"
           "No of items :  2\n"},
      {"pipelines", "/pipelines",
       B + "ID  " + R + " \t" + B + "CODE   " + R + " \t" + B + "DESCRIPTION    " + R + "  \n" +
           "pl-1\tdragen \tDRAGEN germline\t\n"
           "pl-2\tnf-core\t               \t\n"
           "No of items :  2\n"},
  };
  for (const Case& c : cases) {
    // Without this the count below would include the requests of the earlier groups.
    rest.ClearRequests();
    auto r = Run({c.group, "list"});
    EXPECT_EQ(r.status, 0) << c.group << r.out;
    EXPECT_EQ(r.out, HTTP + c.table) << c.group;
    auto requests = ServiceRequests();
    // The session's token fetch is already left out, so one entry means that the whole list came
    // from one call.
    ASSERT_EQ(requests.size(), 1u) << c.group;
    EXPECT_EQ(requests[0].method, "GET");
    // The exact match also shows that no query is sent: these lists ask for neither a page size
    // nor a token.
    EXPECT_EQ(requests[0].target, "/vesk/rest/api" + c.path);
    // The group's pre-run settled the command path that the client sends.
    EXPECT_EQ(requests[0].Header("VESK-CLI-Command").value_or(""), c.group + " list");

    // The catalogue lists carry no list flags.
    r = Run({c.group, "list", "--max-items", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "unknown flag: --max-items\n") << c.group;
  }
}

TEST_F(CatalogueTest, ListingsInJsonAndYaml) {
  auto r = Run({"regions", "list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  ASSERT_EQ(doc["items"].size(), 2u);
  EXPECT_EQ(doc["items"][1]["id"], "r-22");
  // JSON output keeps the nested country object, whereas the table shows only its name.
  EXPECT_EQ(doc["items"][1]["country"]["name"], "United States");

  r = Run({"storagebundles", "list", "-o", "yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind(HTTP + "items:\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("bundlename: us bundle\n"), std::string::npos) << r.out;

  // SetUp adds no data formats, so this one is items[0].
  catalogue.AddDataFormatJson(R"({"id":"df-x","code":"BAM"})");
  r = Run({"dataformats", "list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out.substr(HTTP.size()))["items"][0]["code"], "BAM");
}

TEST_F(CatalogueTest, DataFormatsFollowTheirPageTokens) {
  const char* formats[] = {R"({"id":"f-1","code":"FASTQ","description":"reads"})", R"({"id":"f-2","code":"BAM"})",
                           R"({"id":"f-3","code":"VCF","description":"variants"})",
                           R"({"id":"f-4","code":"CRAM","description":"c"})",
                           R"({"id":"f-5","code":"TXT","description":"text"})"};
  for (const char* f : formats) catalogue.AddDataFormatJson(f);
  // Five formats in pages of two make three pages: f-1 and f-2, f-3 and f-4, then f-5 alone.
  catalogue.SetDataFormatPageSize(2);
  auto r = Run({"dataformats", "list"});
  ASSERT_EQ(r.status, 0) << r.out;
  // One table covers all the pages: CODE is as wide as FASTQ from the first page, and the footer
  // counts all five rows.
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "CODE " + R + " \t" + B + "DESCRIPTION" + R + "  \n" +
                       "f-1\tFASTQ\treads      \t\n"
                       "f-2\tBAM  \t           \t\n"
                       "f-3\tVCF  \tvariants   \t\n"
                       "f-4\tCRAM \tc          \t\n"
                       "f-5\tTXT  \ttext       \t\n"
                       "No of items :  5\n");
  // The first request carries an empty token; df-2 and df-4 then give the number of formats
  // already served. The match is on the full list, so a fourth request would fail it.
  EXPECT_EQ(
      TargetsTo("GET", "/dataFormats"),
      (std::vector<std::string>{"/vesk/rest/api/dataFormats?pageToken=", "/vesk/rest/api/dataFormats?pageToken=df-2",
                                "/vesk/rest/api/dataFormats?pageToken=df-4"}));
}

TEST_F(CatalogueTest, AFailedListingPrintsTheApiErrorAndFails) {
  // regions and pipelines are read in one call, dataformats by page tokens; both ways must report
  // a failure alike.
  const std::pair<std::string, std::string> cases[] = {
      {"regions", "/regions"}, {"dataformats", "/dataFormats"}, {"pipelines", "/pipelines"}};
  for (const auto& [group, path] : cases) {
    rest.Script("GET", "/vesk/rest/api" + path, {FakeReply::Problem(500, "Boom", "went wrong", "ref-" + group)});
    auto r = Run({group, "list"});
    EXPECT_EQ(r.status, 1) << group;
    // A listing adds an empty line after the error, hence the two line ends; the failed gets in
    // the next test end with one.
    EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Boom : went wrong (ref. ref-" + group + ")\n\n");
  }
}

TEST_F(CatalogueTest, GetOfJobsAndPipelines) {
  auto r = Run({"jobs", "get", "job-1", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto job = nlohmann::json::parse(r.out.substr(HTTP.size()));
  EXPECT_EQ(job["id"], "job-1");
  EXPECT_EQ(job["status"], "SUCCEEDED");

  r = Run({"pipelines", "get", "pl-1", "-o", "yaml"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("code: dragen\n"), std::string::npos) << r.out;
  EXPECT_EQ(TargetsTo("GET", "/pipelines/pl-1").size(), 1u);

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first two reach the service, so their output starts with the HTTP notice and carries its
  // 404. The others fail on their words before that: get takes exactly one id, and these two lists
  // take an extra word for an unknown command.
  const Case failures[] = {
      {{"jobs", "get", "nope"}, HTTP + "404 Not Found : Not Found : Job nope not found (ref. ref-404)\n"},
      {{"pipelines", "get", "nope"}, HTTP + "404 Not Found : Not Found : Pipeline nope not found (ref. ref-404)\n"},
      {{"jobs", "get"}, "accepts 1 arg(s), received 0\n"},
      {{"pipelines", "get", "a", "b"}, "accepts 1 arg(s), received 2\n"},
      {{"regions", "list", "x"}, "unknown command \"x\" for \"veskv2 regions list\"\n"},
      {{"dataformats", "list", "x"}, "unknown command \"x\" for \"veskv2 dataformats list\"\n"},
  };
  for (const Case& c : failures) {
    auto res = Run(c.args);
    EXPECT_EQ(res.status, 1) << c.out;
    EXPECT_EQ(res.out, c.out);
  }
  // analysisstorages list does not check its words.
  r = Run({"analysisstorages", "list", "x", "y"});
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace cmdse2e
