// projectpipelines link, unlink, list and input.
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

// Both ids carry the code "dup", so a lookup by that code has two candidates. kDupLast is linked
// after kDupFirst in SetUp, and the tests expect it to be the one taken.
const std::string kDupFirst = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
const std::string kDupLast = "6fa459ea-ee8a-3ca4-894e-db77e160355e";
// It has the form of a UUID and SetUp links it to no project, so link can succeed with it only by
// taking the word as an id.
const std::string kUnlinked = "9a3b1c2d-0000-4000-8000-000000000001";
const std::string kProject = "/projects/p-1/pipelines";

class ProjectPipelinesTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    store.AddPipelineJson(R"({"id":")" + kDragen + R"(","code":"dragen","description":"DRAGEN germline"})",
                          R"({"items":[{"id":"in-1","code":"reads","required":true,"multiValue":false},)"
                          R"({"id":"in-2","code":"ref","required":false,"multiValue":true}]})");
    store.AddPipelineJson(R"({"id":")" + kDupFirst + R"(","code":"dup","description":"first"})");
    store.AddPipelineJson(R"({"id":")" + kDupLast + R"(","code":"dup","description":"last"})");
    store.AddPipelineJson(R"({"id":"pl-plain","code":"Plain","description":""})");
    store.AddPipelineJson(R"({"id":")" + kUnlinked + R"(","code":"loose","description":"in no project"})");
    // The order of the ids is the order of the replies, which the choice among equal codes and the
    // expected table rely on. src-1 is the source for link; p-1 is the project RunIn names, and it
    // also gets pl-plain, an id that is not a UUID.
    for (const std::string& id : {kDragen, kDupFirst, kDupLast}) store.LinkPipeline("src-1", id);
    for (const std::string& id : {kDragen, kDupFirst, kDupLast, std::string("pl-plain")}) store.LinkPipeline("p-1", id);
  }

  testsupport::RunResult RunIn(std::vector<std::string> args) {
    args.insert(args.end(), {"--project-id", "p-1"});
    return Run(args);
  }

  // "METHOD target" of every request but the token fetch.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    // sizeof counts the closing NUL, so one less is the prefix length, 14:
    // "/vesk/rest/api/projects/p-1/pipelines" becomes "/projects/p-1/pipelines". A target shorter
    // than the prefix would make substr throw.
    for (const auto& r : ServiceRequests())
      out.push_back(r.method + " " + r.target.substr(sizeof("/vesk/rest/api") - 1));
    return out;
  }
};

TEST_F(ProjectPipelinesTest, LinkByCodeFromTheSourceProjectOrById) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sent;
    std::string project;
    std::string linked;
  };
  // Each case links into a project of its own, so the final comparison with a single id also shows
  // that nothing else was linked. For "dup" the reply of src-1 holds kDragen, kDupFirst and
  // kDupLast, and the POST names kDupLast.
  const Case cases[] = {
      {{"link", "dragen", "--source-project-id", "src-1"},
       {"GET /projects/src-1/pipelines", "POST /projects/p-2/pipelines/" + kDragen},
       "p-2",
       kDragen},
      // Codes shared by several pipelines give the last one of the reply.
      {{"link", "dup", "--source-project-id", "src-1"},
       {"GET /projects/src-1/pipelines", "POST /projects/p-3/pipelines/" + kDupLast},
       "p-3",
       kDupLast},
      // A UUID is the id: no lookup, and the source project is not consulted.
      {{"link", kUnlinked, "--source-project-id", "src-1"},
       {"POST /projects/p-4/pipelines/" + kUnlinked},
       "p-4",
       kUnlinked},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectpipelines"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--project-id", c.project});
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HTTP) << c.args[1];
    EXPECT_EQ(Sent(), c.sent) << c.args[1];
    EXPECT_EQ(store.ProjectPipelines(c.project), std::vector<std::string>{c.linked});
  }
}

TEST_F(ProjectPipelinesTest, LinkFailures) {
  // One reply is enough: of the cases below, just the one with kDragen gets as far as the POST.
  // Those before it fail on the code lookup or its missing flag, and the last one lacks its
  // argument.
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/pipelines/{pipelineId}",
              {FakeReply::Problem(409, "Conflict", "already linked", "ref-9")});
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> sent;
  };
  // A failure found before any request prints its message alone, while one found after a request
  // has the HTTP text in front. "Dragen" fails although src-1 has "dragen", because capitals count
  // when codes are compared.
  const Case cases[] = {
      {{"link", "dragen"}, "Missing argument source-project-id.\n", {}},
      // A code the source project lacks is not tried as an id.
      {{"link", "Dragen", "--source-project-id", "src-1"},
       HTTP + "No pipeline found for code Dragen\n",
       {"GET /projects/src-1/pipelines"}},
      {{"link", "dragen", "--source-project-id", "src-empty"},
       HTTP + "No pipelines found for project src-empty\n",
       {"GET /projects/src-empty/pipelines"}},
      {{"link", kDragen},
       HTTP + "409 Conflict : Conflict : already linked (ref. ref-9)\n",
       {"POST " + kProject + "/" + kDragen}},
      {{"link"}, "accepts 1 arg(s), received 0\n", {}},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projectpipelines"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunIn(args);
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Sent(), c.sent) << c.out;
  }
}

TEST_F(ProjectPipelinesTest, UnlinkByCodeOrWithTheWordAsId) {
  struct Case {
    std::string word;
    int status;
    std::string out;
    std::string deleted;  // the pipeline id in the DELETE
  };
  // The cases share one store and build on each other: "dup" takes away kDupLast and "pl-plain"
  // takes away itself, which leaves kDragen and kDupFirst for the check after the loop. The code
  // of pl-plain is "Plain", so the word matches no code and goes out as the id.
  const Case cases[] = {
      {"dup", 0, HTTP, kDupLast},
      // A code typed with other capitals is sent as the id, as it stands.
      {"DRAGEN", 1, HTTP + "404 Not Found : Not Found : Linked pipeline not found (ref. ref-404)\n", "DRAGEN"},
      {"pl-plain", 0, HTTP, "pl-plain"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = RunIn({"projectpipelines", "unlink", c.word});
    EXPECT_EQ(r.status, c.status) << c.word;
    EXPECT_EQ(r.out, c.out) << c.word;
    // unlink reads the project's pipelines first in each case, unlike link, which skips the lookup
    // for a UUID.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"GET " + kProject, "DELETE " + kProject + "/" + c.deleted})) << c.word;
  }
  EXPECT_EQ(store.ProjectPipelines("p-1"), (std::vector<std::string>{kDragen, kDupFirst}));

  // Without pipelines in the project even a UUID is not unlinked.
  rest.ClearRequests();
  auto r = Run({"projectpipelines", "unlink", kDragen, "--project-id", "p-none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No pipelines found for project p-none\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET /projects/p-none/pipelines"});
}

TEST_F(ProjectPipelinesTest, ListPrintsTheProjectsPipelinesFromOneRequest) {
  // The extra words are ignored here, whereas projects list refuses them.
  auto r = RunIn({"projectpipelines", "list", "extra", "words"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Every column is as wide as its longest cell, header included: 36 for a UUID, so pl-plain is
  // filled up with 28 spaces, and 15 for "DRAGEN germline", more than the 11 of its header.
  EXPECT_EQ(r.out, HTTP + B + "ID                                  " + R + " \t" + B + "CODE  " + R + " \t" + B +
                       "DESCRIPTION    " + R + "  \n" + kDragen + "\tdragen\tDRAGEN germline\t\n" + kDupFirst +
                       "\tdup   \tfirst          \t\n" + kDupLast +
                       "\tdup   \tlast           \t\n"
                       "pl-plain                            \tPlain \t               \t\n"
                       "No of items :  4\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + kProject});

  r = RunIn({"projectpipelines", "list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto doc = nlohmann::json::parse(r.out.substr(HTTP.size()));
  ASSERT_EQ(doc["items"].size(), 4u);
  // An item is the link, not the pipeline itself: the pipeline sits one level down, next to the id
  // of the project.
  EXPECT_EQ(doc["items"][0]["pipeline"]["code"], "dragen");
  EXPECT_EQ(doc["items"][0]["projectId"], "p-1");

  r = Run({"projectpipelines", "list", "--project-id", "p-none"});
  // A project without pipelines is a success here, whereas unlink treats the same reply as an
  // error.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HTTP + "No resources found\n");
}

TEST_F(ProjectPipelinesTest, InputListsTheParametersOfThePipelineId) {
  auto r = RunIn({"projectpipelines", "input", kDragen});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + B + "ID  " + R + " \t" + B + "CODES" + R + " \t" + B + "REQUIRED" + R + " \t" + B +
                       "MULTI VALUE" + R + "  \n" +
                       "in-1\treads\ttrue    \tfalse      \t\n"
                       "in-2\tref  \tfalse   \ttrue       \t\n"
                       "No of items :  2\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + kProject + "/" + kDragen + "/inputParameters"});

  // A code is sent as the id; the service's error is shown.
  rest.ClearRequests();
  r = RunIn({"projectpipelines", "input", "dragen"});
  EXPECT_EQ(r.status, 1);
  // The pager prints the error line; the command then fails with an empty one.
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Pipeline dragen not found (ref. ref-404)\n\n");
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + kProject + "/dragen/inputParameters"});
}

TEST_F(ProjectPipelinesTest, AFailedListingFails) {
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/pipelines",
              {FakeReply::Problem(500, "Boom", "went wrong", "r-5")});
  auto r = RunIn({"projectpipelines", "list"});
  EXPECT_EQ(r.status, 1);
  // The line is built from the status with its standard name, then the title, detail and reference
  // of the problem reply. The empty line after it is the command's own failure, as with input.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Boom : went wrong (ref. r-5)\n\n");
}

TEST_F(ProjectPipelinesTest, EveryCommandNeedsAProject) {
  // link gets a UUID, so a missing source project cannot be the reason for its failure.
  const std::vector<std::string> commands[] = {
      {"link", kDragen}, {"unlink", "dragen"}, {"list"}, {"input", kDragen}, {"create", "cwl", "code"}};
  for (const auto& words : commands) {
    std::vector<std::string> args = {"projectpipelines"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_EQ(r.out, "Project Id is not available.\n") << words[0];
  }
  // Nothing was cleared in the loop, so this covers all five commands.
  EXPECT_TRUE(ServiceRequests().empty());
}

}  // namespace
}  // namespace cmdse2e
