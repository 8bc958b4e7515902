/*
 * Runs "projects create" against a fake service and checks the project it posts, the questions it
 * asks and the output. The region and then its storage bundle come from flags or else from the
 * catalogue: a single choice is taken silently, several are listed and asked for on standard
 * input, and none ends the command. The tests fill the catalogue or script replies first, then run
 * the command, then read the recorded POST bodies. Requests add up within a test, so tests that
 * look at the first body of several runs clear them in between.
 */
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

// The questions end without a newline, so whatever is printed next follows on the same line.
const std::string kRegionQuestion = "Please enter the id of the region you want to use : ";
const std::string kBundleQuestion = "Please enter the storage bundle you want to use : ";

class ProjectsCreateTest : public CmdsTest {
 protected:
  // The bodies are kept as raw text, so FlagsMakeTheBody also pins the key order and the closing
  // newline; the other tests parse them.
  std::vector<std::string> Bodies() const {
    std::vector<std::string> out;
    for (const auto& r : To("POST", "/projects")) out.push_back(r.body);
    return out;
  }
};

TEST_F(ProjectsCreateTest, FlagsMakeTheBody) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The billing mode is sent in capitals and is PROJECT if not given. "a,b" stays one tag; with
  // tags of one kind only, the other kind is null, and without any the tags key is left out. A
  // storage configuration brings its subfolder along, empty if not given.
  const Case cases[] = {
      {{"--region",
        "r-1",
        "--storage-bundle",
        "b-1",
        "--billing-mode",
        "project",
        "--short-descr",
        "s",
        "--info",
        "i",
        "--owner",
        "o",
        "--technical-tag",
        "t1",
        "--technical-tag",
        "a,b",
        "--user-tag",
        "u1",
        "--metadata-model",
        "m",
        "--storage-config",
        "sc",
        "--storage-config-sub-folder",
        "sub",
        "--data-sharing"},
       R"({"billingMode":"PROJECT","dataSharingEnabled":true,"information":"i","metadataModelId":"m","name":"p1",)"
       R"("projectOwnerId":"o","regionId":"r-1","shortDescription":"s","storageBundleId":"b-1",)"
       R"("storageConfigurationId":"sc","storageConfigurationSubfolder":"sub",)"
       R"("tags":{"technicalTags":["t1","a,b"],"userTags":["u1"]}})"
       "\n"},
      {{"--region", "r-1", "--storage-bundle", "b-1", "--user-tag", "u"},
       R"({"billingMode":"PROJECT","dataSharingEnabled":false,"name":"p1","regionId":"r-1","storageBundleId":"b-1",)"
       R"("tags":{"technicalTags":null,"userTags":["u"]}})"
       "\n"},
      {{"--region", "r-1", "--storage-bundle", "b-1", "--storage-config", "sc", "--billing-mode", "Tenant"},
       R"({"billingMode":"TENANT","dataSharingEnabled":false,"name":"p1","regionId":"r-1","storageBundleId":"b-1",)"
       R"("storageConfigurationId":"sc","storageConfigurationSubfolder":""})"
       "\n"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projects", "create", "p1", "-o", "json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Bodies(), std::vector<std::string>{c.body});
    auto sent = To("POST", "/projects");
    EXPECT_EQ(sent[0].Header("Content-Type").value_or(""), "application/json");
    // Both choices were given: no catalogue request.
    EXPECT_TRUE(To("GET", "/regions").empty());
    EXPECT_TRUE(To("GET", "/storageBundles").empty());
    auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
    EXPECT_EQ(doc["name"], "p1");
    // rfind from position 0 can match only at the start, so this is a prefix test on the id of the
    // new project.
    EXPECT_EQ(doc["id"].get<std::string>().rfind("new-", 0), 0u);
  }
}

TEST_F(ProjectsCreateTest, OneRegionAndOneBundleAreTakenWithoutQuestions) {
  catalogue.AddRegion("r-1", "EU", "Germany");
  catalogue.AddStorageBundle("b-1", "only", "r-1", "EU");
  // b-9 belongs to another region. It must not count, or there would be two bundles and a
  // question.
  catalogue.AddStorageBundle("b-9", "elsewhere", "r-9", "AP");
  auto r = Run({"projects", "create", "solo", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Please enter"), std::string::npos) << r.out;
  // at(0) throws if no project was posted, which fails the test instead of reading past the end.
  auto body = nlohmann::json::parse(Bodies().at(0));
  EXPECT_EQ(body["regionId"], "r-1");
  EXPECT_EQ(body["storageBundleId"], "b-1");
}

TEST_F(ProjectsCreateTest, SeveralRegionsAndBundlesAreChosenByAnswers) {
  catalogue.AddRegion("r-1", "EU", "Germany");
  catalogue.AddRegion("r-2", "US", "United States");
  // r-1 has two bundles and r-2 has one, so the region decides whether the bundle question comes.
  catalogue.AddStorageBundle("b-1", "eu one", "r-1", "EU");
  catalogue.AddStorageBundle("b-2", "us one", "r-2", "US");
  catalogue.AddStorageBundle("b-3", "eu two", "r-1", "EU");

  // Region given: only the bundle question, listing the bundles of that region.
  auto r = Run({"projects", "create", "x", "--region", "r-1"}, {}, "b-3\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Only the start of the output is compared, up to and including the question; what is printed
  // after it is left open. The listing lacks b-2, which belongs to r-2.
  EXPECT_EQ(r.out.rfind(HTTP + B + "ID " + R + " \t" + B + "NAME  " + R + " \t" + B + "OWNER  " + R + " \t" + B +
                            "REGION" + R +
                            "  \n"
                            "b-1\teu one\towner-1\tEU    \t\n"
                            "b-3\teu two\towner-1\tEU    \t\n"
                            "No of items :  2\n" +
                            kBundleQuestion,
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find(kRegionQuestion), std::string::npos);
  auto body = nlohmann::json::parse(Bodies().at(0));
  EXPECT_EQ(body["regionId"], "r-1");
  EXPECT_EQ(body["storageBundleId"], "b-3");

  // Nothing given: the region listing and question, then the one bundle of the region answered.
  rest.ClearRequests();
  r = Run({"projects", "create", "y"}, {}, "r-2\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind(HTTP + B + "ID " + R + " \t" + B + "CODE" + R + " \t" + B + "COUNTRY      " + R + " \t" + B +
                            "TENANT  " + R + "  \n" +
                            "r-1\tEU  \tGermany      \ttenant-1\t\n"
                            "r-2\tUS  \tUnited States\ttenant-1\t\n"
                            "No of items :  2\n" +
                            kRegionQuestion,
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find(kBundleQuestion), std::string::npos);
  body = nlohmann::json::parse(Bodies().at(0));
  EXPECT_EQ(body["regionId"], "r-2");
  EXPECT_EQ(body["storageBundleId"], "b-2");

  // The hidden --std-in answers every question: a region id that is also taken as the bundle id.
  rest.ClearRequests();
  // r-1 has two bundles, so the second question does arise. The body shows that the answer is not
  // held against the listing: "r-1" is sent as the bundle although no bundle has that id.
  r = Run({"projects", "create", "z", "--std-in", "r-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  body = nlohmann::json::parse(Bodies().at(0));
  EXPECT_EQ(body["regionId"], "r-1");
  EXPECT_EQ(body["storageBundleId"], "r-1");
}

TEST_F(ProjectsCreateTest, NothingIsCreatedWhenAChoiceIsImpossible) {
  struct Case {
    std::vector<std::string> flags;
    std::string stdinText;
    std::string tail;  // the end of the output
  };
  // The catalogue is still empty here. With r-7 given, the missing regions do not matter and the
  // command gets as far as the bundles.
  const Case cases[] = {
      {{}, "", "There are no regions available. Creation project is not possible.\n"},
      {{"--region", "r-7"}, "", "There are no storagebundles available. Creation project is not possible.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"projects", "create", "none"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, {}, c.stdinText);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + c.tail);
  }
  // An empty answer to the region question names a region without bundles.
  catalogue.AddRegion("r-1", "EU", "Germany");
  // The second region is needed for the question: r-1 alone would be taken at once.
  catalogue.AddRegion("r-2", "US", "United States");
  catalogue.AddStorageBundle("b-1", "eu one", "r-1", "EU");
  auto r = Run({"projects", "create", "none"}, {}, "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(kRegionQuestion + "There are no storagebundles available. Creation project is not possible.\n"),
            std::string::npos)
      << r.out;
  // The requests were not cleared in this test, so this covers all three runs.
  EXPECT_TRUE(Bodies().empty());
}

// The region listing shown before the question fails: its pager prints the
// REST error once, and the choice goes on.
TEST_F(ProjectsCreateTest, FailedListingBeforeTheQuestionIsPrintedOnce) {
  catalogue.AddStorageBundle("b-1", "only", "r-1", "EU");
  // The regions are read twice: the first reply, with two regions, makes the question necessary,
  // and the second is for the listing, which fails. The bundle needs no question, because r-1 has
  // only b-1.
  rest.Script("GET", "/vesk/rest/api/regions",
              {FakeReply::Json(R"({"items":[{"id":"r-1"},{"id":"r-2"}]})"),
               FakeReply::Problem(500, "Boom", "regions down", "e1")});
  auto r = Run({"projects", "create", "p"}, {}, "r-1\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // The question follows the error line directly; the empty line that a failed list command adds
  // does not appear here.
  EXPECT_EQ(r.out.rfind(HTTP + "500 Internal Server Error : Boom : regions down (ref. e1)\n" + kRegionQuestion, 0), 0u)
      << r.out;
  ASSERT_EQ(Bodies().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(Bodies().at(0))["regionId"], "r-1");
}

TEST_F(ProjectsCreateTest, ServiceFailures) {
  // With one region and one bundle no run needs an answer, and each gets as far as its scripted
  // failure.
  catalogue.AddRegion("r-1", "EU", "Germany");
  catalogue.AddStorageBundle("b-1", "only", "r-1", "EU");
  struct Case {
    std::string method, path;
    FakeReply reply;
    std::string message;
  };
  // The cases follow the order of the command's requests. A scripted reply serves once, so in the
  // second case the regions come from the catalogue again and the bundle request is reached.
  const Case cases[] = {
      {"GET", "/regions", FakeReply::Problem(500, "Boom", "regions down", "e1"),
       "500 Internal Server Error : Boom : regions down (ref. e1)"},
      {"GET", "/storageBundles", FakeReply::Problem(502, "Gateway", "bundles down", "e2"),
       "502 Bad Gateway : Gateway : bundles down (ref. e2)"},
      {"POST", "/projects", FakeReply::Problem(400, "Bad Request", "name taken", "e3"),
       "400 Bad Request : Bad Request : name taken (ref. e3)"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    rest.Script(c.method, "/vesk/rest/api" + c.path, {c.reply});
    auto r = Run({"projects", "create", "p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + c.message + "\n");
    // A POST that fails is still recorded, hence one body in the last case; the earlier failures
    // stop the command before it.
    EXPECT_EQ(Bodies().size(), c.method == "POST" ? 1u : 0u);
  }
  EXPECT_EQ(Run({"projects", "create"}).out, "accepts 1 arg(s), received 0\n");
  EXPECT_EQ(Run({"projects", "create", "p", "--project-id", "x"}).out, "unknown flag: --project-id\n");
}

}  // namespace
}  // namespace cmdse2e
