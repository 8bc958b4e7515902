// projectsamples create, update, link, unlink, complete and delete.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using ojson = nlohmann::ordered_json;

// This form leaves out the "/vesk/rest/api" prefix, as To and BodiesTo expect. Script routes and
// the targets of ServiceRequests() carry the prefix, so tests using those add it by hand.
const std::string kSamples = "/projects/prj/samples";

// Tests run a full command line, then check up to four things: the exit status, the printed text,
// the requests the fake service recorded and the state left in its store. Checking the requests as
// well as the store shows what a command sent, and that a refused command sent nothing.
class ProjectSamplesTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // The session names prj, so a command without --project-id works on the project in kSamples.
    // The last test rewrites this file with an empty id to reach the case where no project is
    // known.
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: prj\n");
  }
  // The compact JSON of the bodies sent to a path, in order.
  std::vector<std::string> BodiesTo(const std::string& method, const std::string& apiPath) const {
    std::vector<std::string> out;
    // Parsing and dumping drops whitespace but keeps the key order, because ojson is ordered;
    // comparing the strings therefore pins the order of the keys too. An empty body stays "",
    // since parsing it would throw.
    for (const auto& r : To(method, apiPath)) out.push_back(r.body.empty() ? "" : ojson::parse(r.body).dump());
    return out;
  }
  // The record sits one level down, under "sample", so callers read Stored(id)["sample"]["name"].
  ojson Stored(const std::string& sampleId) const { return ojson::parse(store.SampleJson("prj", sampleId).value()); }
};

TEST_F(ProjectSamplesTest, CreateSendsTheDescriptionAndTagsOnlyWhenGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // An empty description counts as not given, so "" yields the same body as no flags. A comma does
  // not split a tag: "a" and "b,c" make two tags, not three. Keys come out sorted whatever the
  // order of the flags, as the last case shows.
  const Case cases[] = {
      {{}, R"({"name":"s 1"})"},
      {{"--description", ""}, R"({"name":"s 1"})"},
      {{"--description", "first run"}, R"({"description":"first run","name":"s 1"})"},
      {{"--user-tag", "a", "--user-tag", "b,c"}, R"({"name":"s 1","tags":{"userTags":["a","b,c"]}})"},
      {{"--technical-tag", "t"}, R"({"name":"s 1","tags":{"technicalTags":["t"]}})"},
      {{"--technical-tag", "t", "--user-tag", "u", "--description", "d"},
       R"({"description":"d","name":"s 1","tags":{"technicalTags":["t"],"userTags":["u"]}})"},
  };
  for (const Case& c : cases) {
    // Without this, the second case would also find the first one's POST and the one-body
    // comparison below would fail.
    rest.ClearRequests();
    std::vector<std::string> args = {"projectsamples", "create", "s 1", "-o", "json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(BodiesTo("POST", kSamples), std::vector<std::string>{c.body});
    // The created sample is printed as the service returned it.
    auto printed = ojson::parse(r.out.substr(HTTP.size()));
    EXPECT_EQ(printed["projectId"], "prj");
    EXPECT_EQ(printed["sample"]["name"], "s 1");
    // Looking the sample up by the printed id ties the output to what the store really holds.
    EXPECT_EQ(Stored(printed["sample"]["id"])["sample"]["name"], "s 1");
  }
}

TEST_F(ProjectSamplesTest, CreateFailureNamesTheService) {
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/samples",
              {FakeReply::Problem(409, "Conflict", "name taken", "r-9")});
  auto r = Run({"projectsamples", "create", "s1"});
  EXPECT_EQ(r.status, 1);
  // The text is built from the status and reason, the problem's title, its detail and its
  // reference, so "Conflict" appears twice. Create puts the name of its service in front; the
  // update, link, complete and delete failures below start directly with the status.
  EXPECT_EQ(r.out, HTTP + "Error in Create project sample service : 409 Conflict : Conflict : name taken (ref. r-9)\n");

  r = Run({"projectsamples", "create"});
  EXPECT_EQ(r.status, 1);
  // The argument count is refused before the HTTP text is printed, so the message is the whole
  // output.
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 0\n");
}

// A sample with every field the record knows, as the service sends it.
const std::string kFullSample =
    R"({"id":"smp-full","timeCreated":"2024-03-01T12:00:00.5+02:00","timeModified":"2024-03-02T08:00:00Z",)"
    R"("ownerId":"o-1","tenantId":"t-1","tenantName":null,"name":"before","description":"kept",)"
    R"("tags":{"technicalTags":["t1","t2"],"userTags":["a","b","a"],"connectorTags":[],"runInTags":null},)"
    R"("region":{"id":"r-1","timeCreated":"2023-01-01T00:00:00Z","timeModified":"2023-01-01T00:00:00Z",)"
    R"("ownerId":"o","tenantId":"t","tenantName":"tn","code":"EU","cityName":"Frankfurt","country":{"id":"c-1",)"
    R"("timeCreated":"2023-01-01T00:00:00Z","timeModified":"2023-01-01T00:00:00Z","ownerId":"o","tenantId":"t",)"
    R"("code":"DE","name":"Germany","region":"EU"}},)"
    R"("status":"OPEN","metadataValid":true,"metadata":[{"id":"m-1","name":"depth","values":["30x"]}],)"
    R"("sequencingRuns":[{"id":"sr-1","instrumentRunId":"ir-1","name":"run one"}]})";

// Update reads the sample, changes the flagged fields and sends the whole record back. The sample
// used here has null, empty and nested values, so a field lost or altered between the read and the
// PUT makes the comparison fail.
TEST_F(ProjectSamplesTest, UpdateSendsTheSampleBackWithOnlyTheFlaggedFieldsChanged) {
  const std::string id = store.AddSampleJson("prj", kFullSample);
  // Taken before the command runs, because the PUT changes the stored sample.
  const ojson before = Stored(id);
  auto r = Run({"projectsamples", "update", id, "--name", "after", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto puts = To("PUT", kSamples + "/" + id);
  ASSERT_EQ(puts.size(), 1u);
  // The update is sent without a version condition.
  EXPECT_FALSE(puts[0].Header("If-Match"));
  ojson expected = before;
  expected["sample"]["name"] = "after";
  // The record writes its keys sorted; compare by value.
  EXPECT_EQ(nlohmann::json::parse(puts[0].body), nlohmann::json::parse(expected.dump()));
  // The service's answer is printed.
  EXPECT_EQ(ojson::parse(r.out.substr(HTTP.size()))["sample"]["name"], "after");
}

// Removing drops every equal entry and is case-sensitive: "A" leaves ["a","b","a"] alone. Adding
// also removes repeats already in the list: with "c", ["a","b","a"] becomes ["a","b","c"]. A
// removal alone keeps repeats, so taking out "b" leaves ["a","a"]. Adding a tag that is present,
// such as "t1", does not double it.
TEST_F(ProjectSamplesTest, UpdateChangesTheTagLists) {
  struct Case {
    std::vector<std::string> flags;
    std::string userTags;
    std::string technicalTags;
  };
  // Read: userTags ["a","b","a"], technicalTags ["t1","t2"], connectorTags [], runInTags null.
  const Case cases[] = {
      {{}, R"(["a","b","a"])", R"(["t1","t2"])"},
      {{"--remove-user-tag", "b"}, R"(["a","a"])", R"(["t1","t2"])"},
      {{"--add-user-tag", "c"}, R"(["a","b","c"])", R"(["t1","t2"])"},
      {{"--add-user-tag", "b", "--remove-user-tag", "a"}, R"(["b"])", R"(["t1","t2"])"},
      {{"--remove-user-tag", "a", "--remove-user-tag", "b"}, "[]", R"(["t1","t2"])"},
      {{"--remove-user-tag", "A"}, R"(["a","b","a"])", R"(["t1","t2"])"},
      {{"--add-tech-tag", "t1", "--add-tech-tag", "t3"}, R"(["a","b","a"])", R"(["t1","t2","t3"])"},
      {{"--remove-tech-tag", "t1", "--remove-tech-tag", "t2"}, R"(["a","b","a"])", "[]"},
  };
  ojson unnamed = ojson::parse(kFullSample);
  // Without a fixed id each case gets a sample of its own. The loop does not clear the recorded
  // requests, so the check for exactly one PUT depends on the ids being different.
  unnamed.erase("id");
  for (const Case& c : cases) {
    const std::string id = store.AddSampleJson("prj", unnamed.dump());
    // The description changes in every case, so the case without tag flags still has something to
    // update and shows that the lists pass through as read.
    std::vector<std::string> args = {"projectsamples", "update", id, "--description", "new"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    auto puts = To("PUT", kSamples + "/" + id);
    ASSERT_EQ(puts.size(), 1u);
    ojson sample = ojson::parse(puts[0].body)["sample"];
    EXPECT_EQ(sample["tags"]["userTags"].dump(), c.userTags) << puts[0].body;
    EXPECT_EQ(sample["tags"]["technicalTags"].dump(), c.technicalTags) << puts[0].body;
    // An empty list and a null one must stay distinct when the record is written back.
    EXPECT_EQ(sample["tags"]["connectorTags"].dump(), "[]");
    EXPECT_EQ(sample["tags"]["runInTags"].dump(), "null");
    EXPECT_EQ(sample["description"], "new");
    EXPECT_EQ(sample["name"], "before");
  }
  // A list that was null and has nothing removed from it stays null.
  const std::string id = store.AddSample("prj", "bare");
  auto r = Run({"projectsamples", "update", id, "--remove-user-tag", "x"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ojson::parse(To("PUT", kSamples + "/" + id).at(0).body)["sample"]["tags"]["userTags"].dump(), "null");
}

TEST_F(ProjectSamplesTest, UpdateFailures) {
  const std::string id = store.AddSample("prj", "s");
  auto r = Run({"projectsamples", "update", "nope", "--name", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Sample nope not found (ref. ref-404)\n");
  // The failed read ends the command, so no PUT follows.
  EXPECT_TRUE(To("PUT", kSamples + "/nope").empty());

  // Only the PUT is scripted; the read before it is still answered from the store, so this failure
  // belongs to the write.
  rest.Script("PUT", "/vesk/rest/api/projects/{projectId}/samples/{sampleId}",
              {FakeReply::Problem(412, "Precondition Failed", "changed meanwhile")});
  r = Run({"projectsamples", "update", id, "--name", "x"});
  EXPECT_EQ(r.status, 1);
  // The scripted problem has no reference, which leaves the parentheses as "(ref. )".
  EXPECT_EQ(r.out, HTTP + "412 Precondition Failed : Precondition Failed : changed meanwhile (ref. )\n");
  // Name lookups are not made: the argument is the id.
  EXPECT_TRUE(To("POST", kSamples + ":search").empty());
}

// Each --data-id becomes one request, sent in the order of the flags. The first failure ends the
// run, and what was done before it is not undone: d1 stays linked although the command exits with
// 1.
TEST_F(ProjectSamplesTest, LinkAndUnlinkStopAtTheFirstFailure) {
  const std::string sample = store.AddSample("prj", "s");
  const std::string d1 = store.AddFile("prj", "/a.txt");
  const std::string d3 = store.AddFile("prj", "/c.txt");
  auto r = Run({"projectsamples", "link", sample, "--data-id", d1, "--data-id", "missing,x", "--data-id", d3});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Data not found (ref. ref-404)\n");
  EXPECT_EQ(store.SampleData("prj", sample), std::vector<std::string>{d1});
  // The value with a comma is one data id; the third is never tried.
  std::vector<std::string> sent;
  for (const auto& req : ServiceRequests()) sent.push_back(req.method + " " + req.target);
  const std::string data = "POST /vesk/rest/api" + kSamples + "/" + sample + "/data/";
  // The comma is percent-encoded in the path. Comparing the full list also shows that no lookup
  // precedes the links.
  EXPECT_EQ(sent, (std::vector<std::string>{data + d1, data + "missing%2Cx"}));

  r = Run({"projectsamples", "link", sample, "--data-id", d3});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(store.SampleData("prj", sample), (std::vector<std::string>{d1, d3}));

  rest.ClearRequests();
  // The failing id stands in the middle: d3 before it is unlinked for good, while d1 after it
  // keeps its link.
  r = Run({"projectsamples", "unlink", sample, "--data-id", d3, "--data-id", "never", "--data-id", d1});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Linked data not found (ref. ref-404)\n");
  EXPECT_EQ(store.SampleData("prj", sample), std::vector<std::string>{d1});
  EXPECT_TRUE(To("POST", kSamples + "/" + sample + "/data/" + d1 + ":unlink").empty());

  r = Run({"projectsamples", "unlink", sample, "--data-id", d1});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_TRUE(store.SampleData("prj", sample).empty());

  for (const char* verb : {"link", "unlink"}) {
    rest.ClearRequests();
    r = Run({"projectsamples", verb, sample});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "required flag(s) \"data-id\" not set\n");
    // The missing flag is found before the service is contacted.
    EXPECT_TRUE(ServiceRequests().empty());
  }
}

TEST_F(ProjectSamplesTest, CompleteSetsTheSampleAvailable) {
  const std::string id = store.AddSample("prj", "s");
  auto r = Run({"projectsamples", "complete", id});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(Stored(id)["sample"]["status"], "AVAILABLE");
  // The action is carried by the ":complete" suffix alone; the POST has no body.
  EXPECT_EQ(To("POST", kSamples + "/" + id + ":complete").at(0).body, "");

  r = Run({"projectsamples", "complete", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Sample nope not found (ref. ref-404)\n");
}

// Deletion is a POST whose path suffix selects the kind, not an HTTP DELETE.
TEST_F(ProjectSamplesTest, DeleteCallsTheOperationOfItsOneFlag) {
  const std::pair<std::string, std::string> cases[] = {
      {"--deep", ":deleteDeep"},
      {"--with-input", ":deleteWithInput"},
      {"--mark", ":deleteMark"},
      {"--unlink", ":deleteUnlink"},
  };
  for (const auto& [flag, action] : cases) {
    const std::string id = store.AddSample("prj", "s");
    // The size check below then counts this run only and proves that the one POST is sent without
    // a lookup first.
    rest.ClearRequests();
    auto r = Run({"projectsamples", "delete", id, flag});
    ASSERT_EQ(r.status, 0) << flag << r.out;
    EXPECT_EQ(r.out, HTTP);
    auto sent = ServiceRequests();
    ASSERT_EQ(sent.size(), 1u) << flag;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/vesk/rest/api" + kSamples + "/" + id + action);
    EXPECT_EQ(sent[0].body, "");
  }
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/samples/{sampleId}:deleteMark",
              {FakeReply::Problem(403, "Forbidden", "not yours", "r-3")});
  // No sample "x" was added; the scripted reply answers for the route whatever the id is.
  auto r = Run({"projectsamples", "delete", "x", "--mark"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "403 Forbidden : Forbidden : not yours (ref. r-3)\n");
}

// Exactly one deletion flag is required, so none and several are both refused, each with its own
// message. Every expected text lacks the HTTP prefix because the command stops before it gets that
// far.
TEST_F(ProjectSamplesTest, DeleteFlagRulesComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"projectsamples", "delete", "s"},
       "Please use a flag --deep, --with-input, or --unlink to indicate the method of deletion.\n"},
      {{"projectsamples", "delete", "s", "--deep", "--mark"}, "There can only be 1 flag defined.\n"},
      {{"projectsamples", "delete", "s", "--with-input", "--unlink", "--deep", "--mark"},
       "There can only be 1 flag defined.\n"},
      {{"projectsamples", "delete", "s", "--deep", "--project-id", "other"}, "unknown flag: --project-id\n"},
      {{"projectsamples", "delete", "--deep"}, "accepts 1 arg(s), received 0\n"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(ServiceRequests().empty()) << c.out;
  }
}

TEST_F(ProjectSamplesTest, TheProjectComesFromTheFlagTheEnvironmentOrTheSession) {
  // The sample exists only in "other" while the session says prj, so a success shows that the
  // session's project was overridden.
  const std::string inOther = store.AddSample("other", "s");
  auto r = Run({"projectsamples", "complete", inOther, "--project-id", "other"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetsTo("POST", "/projects/other/samples/" + inOther + ":complete").size(), 1u);
  // The flag holds for one run and is not saved to the session.
  EXPECT_NE(Session().find("project-id: prj"), std::string::npos) << Session();

  // delete has no --project-id; it takes the environment's project.
  r = Run({"projectsamples", "delete", inOther, "--deep"}, {{"VESKV2_PROJECT_ID", "other"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TargetsTo("POST", "/projects/other/samples/" + inOther + ":deleteDeep").size(), 1u);

  // With no flag, no environment variable and an empty session id, there is no project left to
  // use, and the command fails without a request.
  home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: \"\"\n");
  rest.ClearRequests();
  r = Run({"projectsamples", "delete", "s", "--deep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project Id is not available.\n");
  EXPECT_TRUE(ServiceRequests().empty());
}

}  // namespace
}  // namespace cmdse2e
