// projects get, enter and exit.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

// The enter command treats a word in this form as an id: the unknown UUID in the failure test gets
// a 404, not "no matching project found".
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Each test starts with a fresh set of projects, then runs the command line and checks three
// things: the printed text, the requests the service received and the project-id line left in the
// session file.
class ProjectsTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // alpha, alpha2 and Alpha differ by one letter or by case, so only an exact, case-sensitive
    // comparison picks one of them. The word ALPHA must then match none.
    alphaId = rest.AddProject("alpha");
    rest.AddProject("alpha2");
    rest.AddProject("Alpha");
    rest.AddProject("dup");
    rest.AddProject("dup");
    // Given as JSON because the id has to be a known UUID, while AddProject hands back an id of
    // its own.
    rest.AddProjectJson(R"({"id":")" + kUuid + R"(","name":"by-uuid","ownerId":"o-9","tenantId":"t"})");
  }
  void WriteSession(const std::string& projectId) {
    // The id stands unquoted at the end of its line, which lets tests search for the exact line
    // afterwards.
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: " + projectId + "\n");
  }
  std::string alphaId;
};

TEST_F(ProjectsTest, GetPrintsTheProjectByWordOrCurrentProject) {
  auto r = Run({"projects", "get", alphaId, "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The output begins with the HTTP text, which is not JSON, so it is cut off before parsing.
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  EXPECT_EQ(doc["id"], alphaId);
  EXPECT_EQ(doc["name"], "alpha");

  WriteSession(kUuid);
  r = Run({"projects", "get"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("by-uuid"), std::string::npos) << r.out;
  EXPECT_EQ(TargetsTo("GET", "/projects/" + kUuid).size(), 1u);

  // A typed id is for this run only.
  r = Run({"projects", "get", alphaId});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(Session().find("project-id: " + kUuid), std::string::npos) << Session();
}

TEST_F(ProjectsTest, GetFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    // False where the command must fail on its arguments or on a session without a project, before
    // it contacts the service.
    bool requested;
  };
  const Case cases[] = {
      {{"projects", "get"}, "No project id available.\n", false},
      {{"projects", "get", "nope"}, HTTP + "Project with project id nope not found\n", true},
      {{"projects", "get", "a", "b"}, "accepts at most 1 arg(s), received 2\n", false},
      {{"projects", "get", "--project-id", "x"}, "unknown flag: --project-id\n", false},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(!ServiceRequests().empty(), c.requested) << c.out;
  }
  // alphaId exists, so the 403 can only come from this script. The printed line holds the status,
  // the title, the detail and the reference, in that order.
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}", {FakeReply::Problem(403, "Forbidden", "not yours", "r-1")});
  auto r = Run({"projects", "get", alphaId});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "403 Forbidden : Forbidden : not yours (ref. r-1)\n");
}

TEST_F(ProjectsTest, EnterByUuidOrNameStoresTheId) {
  struct Case {
    std::string word;
    std::string storedId;
  };
  // The name case has to stay last: the requests are cleared before each run, so the check after
  // the loop sees only what the last case sent.
  const Case cases[] = {{kUuid, kUuid}, {"alpha", alphaId}};
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = Run({"projects", "enter", c.word});
    ASSERT_EQ(r.status, 0) << r.out;
    // The message repeats the typed word, while the session gets the id. For "alpha" the two
    // differ.
    EXPECT_EQ(r.out, HTTP + "Context switched to project " + c.word + "\n");
    EXPECT_NE(Session().find("project-id: " + c.storedId + "\n"), std::string::npos) << Session();
  }
  // The name is looked up with a search and no page size.
  EXPECT_EQ(TargetsTo("GET", "/projects"), (std::vector<std::string>{"/vesk/rest/api/projects?search=alpha"}));
}

TEST_F(ProjectsTest, EnterConfirmsInEachOutputFormat) {
  // Only JSON puts the message in quotes, as a JSON string; yaml and table print the bare text.
  const std::pair<std::string, std::string> cases[] = {
      {"json", "\"Context switched to project alpha\"\n"},
      {"yaml", "Context switched to project alpha\n"},
      {"table", "Context switched to project alpha\n"},
  };
  for (const auto& [format, out] : cases) {
    auto r = Run({"projects", "enter", "alpha", "-o", format});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HTTP + out) << format;
  }
}

TEST_F(ProjectsTest, EnterFailuresLeaveTheSessionAlone) {
  // A recognisable old value: if a failed enter wrote or cleared the project, this line would be
  // gone.
  WriteSession("before");
  const std::pair<std::string, std::string> cases[] = {
      {"ALPHA", "no matching project found"},
      {"dup", "2 projects found for given name : dup. Please use projectId"},
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427",
       "404 Not Found : Not Found : No project with id 1b4e28ba-2fa1-11d2-883f-0016d3cca427 (ref. ref-404)"},
  };
  for (const auto& [word, message] : cases) {
    auto r = Run({"projects", "enter", word});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, HTTP + message + "\n");
    EXPECT_NE(Session().find("project-id: before\n"), std::string::npos) << Session();
  }
  auto r = Run({"projects", "enter"});
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 0\n");
}

TEST_F(ProjectsTest, EnterFollowsThePagesOfTheNameSearch) {
  // Each page holds one project named multi, and multi-x must not count. A search that stopped
  // after page one would see a single match and wrongly enter "a".
  rest.Script(
      "GET", "/vesk/rest/api/projects",
      {FakeReply::Json(R"({"items":[{"id":"a","name":"multi"},{"id":"b","name":"multi-x"}],"nextPageToken":"n2"})"),
       FakeReply::Json(R"({"items":[{"id":"c","name":"multi"}],"nextPageToken":null})")});
  auto r = Run({"projects", "enter", "multi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "2 projects found for given name : multi. Please use projectId\n");
  EXPECT_EQ(TargetsTo("GET", "/projects"),
            (std::vector<std::string>{"/vesk/rest/api/projects?search=multi",
                                      "/vesk/rest/api/projects?pageToken=n2&search=multi"}));
}

TEST_F(ProjectsTest, ExitClearsTheProject) {
  WriteSession(alphaId);
  auto r = Run({"projects", "exit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Removing project from context\n");
  // The key stays in the file with a quoted empty value; the line is not removed.
  EXPECT_NE(Session().find("project-id: \"\"\n"), std::string::npos) << Session();
  EXPECT_TRUE(ServiceRequests().empty());

  // --project-id is accepted and changes nothing; words are refused.
  r = Run({"projects", "exit", "--project-id", "zzz", "-o", "json"});
  EXPECT_EQ(r.out, "\"Removing project from context\"\n");
  EXPECT_EQ(Session().find("zzz"), std::string::npos) << Session();
  r = Run({"projects", "exit", "now"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown command \"now\" for \"veskv2 projects exit\"\n");
}

TEST_F(ProjectsTest, EnterAndExitInNonWritableMode) {
  // A home of its own, with no config file or application folder. The address and key therefore
  // come as flags, and plain HTTP is chosen through the environment.
  framee2e::Home bare;
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"-s", rest.HostPort(), "-k", rest.ApiKey()});
    return bare.Run(args, {{"VESK_USE_HTTP", "1"}});
  };
  auto r = run({"projects", "enter", "alpha"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP +
                       "Cannot enter project because config file does not exists. Please use command 'config set' to "
                       "create the config file before entering the project.\n");
  r = run({"projects", "exit"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Config File Not Found: no file is in use\n");
  // Neither failed command may create the folder as a side effect.
  EXPECT_FALSE(bare.Exists(bare.AppFolder()));
}

}  // namespace
}  // namespace cmdse2e
