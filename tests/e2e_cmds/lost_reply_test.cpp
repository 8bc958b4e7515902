// A POST whose reply is lost after the service acted on it: the command fails
// with the transport error and the service receives the request once, so no
// second folder, item or action comes of it.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"
#include "support/fault_proxy.h"
#include "support/process.h"

namespace cmdse2e {
namespace {

using json = nlohmann::json;
using testsupport::Fault;

const std::string lost =
    ": the connection was lost before the reply came; the request may have been carried out and is not sent again\n";

class LostReplyTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    home.WriteConfig(framee2e::ConfigText(proxy.hostPort(), rest.ApiKey()));
    folder = store.AddFolder(P, "/in/");
    file = store.AddFile(P, "/in/a.txt", 3);
  }
  // Every item of project P on that path.
  size_t ItemsOn(const std::string& path) const {
    size_t n = 0;
    for (const std::string& id : store.DataIds(P)) {
      if (json::parse(*store.DataJson(P, id))["details"].value("path", "") == path) ++n;
    }
    return n;
  }
  std::string Url(const std::string& apiPath) const {
    return "http://" + proxy.hostPort() + "/vesk/rest/api" + apiPath;
  }

  testsupport::FaultProxy proxy{rest.Port()};
  testsupport::TempDir local;
  std::string folder, file;
};

// Each command sends the POST after requests of its own, on the kept connection.
TEST_F(LostReplyTest, TheCommandFailsAndThePostReachesTheServiceOnce) {
  testsupport::WriteFile(local.path() + "/b.txt", "bytes");
  std::filesystem::create_directories(local.path() + "/run1");
  testsupport::WriteFile(local.path() + "/run1/c.txt", "bytes");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string post;       // the path whose reply is lost
    std::string createdOn;  // a path that must hold exactly one item; empty: none
    std::string prefix;     // of the error line
  };
  const Case cases[] = {
      {"file upload",
       {"upload", local.path() + "/b.txt", "/in/"},
       Data + ":createFileWithTemporaryCredentials",
       "/in/b.txt",
       "Error in Create file project data service : "},
      {"folder upload",
       {"upload", local.path() + "/run1", "/in/"},
       Data + ":createFolderWithUploadSession",
       "/in/run1/",
       "Error in Create folder project data service : "},
      {"an action without a body",
       {"archive", "/in/a.txt"},
       Data + "/" + file + ":archive",
       "",
       "Error during archive for data id : " + file + " of project id " + P + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest.ClearRequests();
    proxy.ClearRules();
    proxy.AddRule({"POST", "/vesk/rest/api" + c.post, 1, 0, Fault::ResetAfterForward, 0, {}});
    auto r = RunData(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + c.prefix + "POST " + Url(c.post) + lost);
    EXPECT_EQ(To("POST", c.post).size(), 1u);
    EXPECT_EQ(proxy.Forwarded("POST", "/vesk/rest/api" + c.post), 1);
    if (!c.createdOn.empty()) {
      EXPECT_EQ(ItemsOn(c.createdOn), 1u);
    }
  }
}

// A request that hears nothing for the stall limit (made short here) fails
// the command; a POST is not sent again.
TEST_F(LostReplyTest, ARequestThatHearsNothingFailsTheCommand) {
  const std::string stalled = ": no data moved for 2 seconds\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, target;  // the request that hears nothing
    std::string out;             // after "Using HTTP..."
  };
  const std::string list = Data + "?pageSize=1000&pageToken=";
  const Case cases[] = {
      {"an action",
       {"archive", "/in/a.txt"},
       "POST",
       Data + "/" + file + ":archive",
       "Error during archive for data id : " + file + " of project id " + P + ": POST " +
           Url(Data + "/" + file + ":archive") + stalled},
      // The pager's own empty error line follows.
      {"a listing", {"list"}, "GET", list, "GET " + Url(list) + stalled + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest.ClearRequests();
    proxy.ClearRules();
    const std::string target = "/vesk/rest/api" + c.target;
    proxy.AddRule({c.method, target, 1, 0, Fault::Stall, 0, std::chrono::minutes(10)});
    const int before = proxy.Forwarded(c.method, target);
    auto r = RunData(c.args, {{"VESK_TEST_REST_STALL_SECONDS", "2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + c.out);
    EXPECT_EQ(proxy.Forwarded(c.method, target) - before, 1);
    size_t reached = 0;
    for (const auto& q : rest.Requests()) reached += q.method == c.method && q.target == target;
    EXPECT_EQ(reached, 1u);
  }
}

// A reply that trickles (blanks before its body), slower than a byte a second
// yet never the stall limit (made short here) apart, is heard out.
TEST_F(LostReplyTest, AReplyThatTricklesIsHeardOut) {
  const std::string list = "/vesk/rest/api" + Data + "?pageSize=1000&pageToken=";
  proxy.AddRule({"GET", list, 1, 0, Fault::KeepAlive, 5, std::chrono::milliseconds(1250)});
  auto r = RunData({"list", "-o", "json"}, {{"VESK_TEST_REST_STALL_SECONDS", "3"}});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.out.rfind(HTTP, 0), 0u) << r.out;
  EXPECT_EQ(json::parse(r.out.substr(HTTP.size()))["items"].size(), 2u);
  int keptAlive = 0;
  for (const auto& q : proxy.Requests()) keptAlive += q.applied == Fault::KeepAlive;
  EXPECT_EQ(keptAlive, 1);
}

// The pipeline creation form goes out after the analysis-storage lookup.
TEST_F(LostReplyTest, APipelineCreationFormIsPostedOnce) {
  catalogue.AddProjectAnalysisStorageJson(R"({"id":"as-s","name":"Small"})");
  testsupport::WriteFile(local.path() + "/params.xml", "<pd/>");
  testsupport::WriteFile(local.path() + "/wf.cwl", "cwlVersion: v1.2");
  const std::string post = "/projects/p-1/pipelines:createCwlPipeline";
  proxy.AddRule({"POST", "/vesk/rest/api" + post, 1, 0, Fault::ResetAfterForward, 0, {}});
  auto r =
      Run({"projectpipelines", "create", "cwl", "code", "--description", "d", "--storage-size", "small", "--parameter",
           local.path() + "/params.xml", "--workflow", local.path() + "/wf.cwl", "--project-id", "p-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "POST " + Url(post) + lost);
  EXPECT_EQ(proxy.Forwarded("POST", "/vesk/rest/api" + post), 1);
  EXPECT_EQ(store.ProjectPipelines("p-1").size(), 1u);
}

}  // namespace
}  // namespace cmdse2e
