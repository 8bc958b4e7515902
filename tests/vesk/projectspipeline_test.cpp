// The projectpipelines group's shared lookups and the creation message, in process.
#include "veskcommands/projectspipeline.h"

#include <gtest/gtest.h>

#include "support/fake_store.h"
#include "vesk/client_fixture.h"

namespace veskv2::cmd::vesk {
namespace {

using testsupport::FakeReply;

// Checks how a pipeline code or id is resolved within a project, and which text is shown when a
// creation request fails. The lookups run through the client fixture against a fake store whose
// project p-1 is filled before each test, so results depend on the order in which pipelines are
// linked. The message cases need no server and pass hand-made responses straight to the function.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Never added to the store, so a lookup can return it only by accepting the word as a UUID.
const std::string kOther = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Gives each test a project with three pipelines, two of which share the code "dragen" and one of
// which differs from it only in case.
class PipelineLookupTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    store.AddPipelineJson(R"({"id":"pl-a","code":"Dragen"})");
    store.AddPipelineJson(R"({"id":")" + kUuid + R"(","code":"dragen"})");
    store.AddPipelineJson(R"({"id":"pl-b","code":"dragen"})");
    // Link order matters: "dragen" matches kUuid and then pl-b, and the tests expect the later
    // one, pl-b.
    for (const char* id : {"pl-a", kUuid.c_str(), "pl-b"}) store.LinkPipeline("p-1", id);
  }

  // Built from the base class's rest member, which exists by then because bases are constructed
  // before members.
  testsupport::FakeStore store{rest};
};

// What the start commands make of their argument: a code of the project
// (exactly, the last of several), else a UUID taken as it is.
TEST_F(PipelineLookupTest, CodeOrIdToPipelineId) {
  struct Case {
    std::string project;
    std::string word;
    std::string id;  // empty: the error below
    std::string error;
  };
  const Case cases[] = {
      {"p-1", "dragen", "pl-b", ""},
      {"p-1", "Dragen", "pl-a", ""},
      {"p-1", kOther, kOther, ""},
      {"p-1", "DRAGEN", "", "Code does not exist or pipeline id has invalid format"},
      {"p-1", "", "", "Code does not exist or pipeline id has invalid format"},
      // A project without pipelines fails whatever the word.
      {"p-empty", kOther, "", "No pipelines found for project p-empty"},
  };
  for (const Case& c : cases) {
    auto id = fetchProjectPipelineIdByCodeOrId(c.project, c.word);
    if (c.id.empty()) {
      ASSERT_FALSE(id) << c.word;
      EXPECT_EQ(id.error().Text(), c.error) << c.word;
    } else {
      ASSERT_TRUE(id) << c.word << ": " << id.error().Text();
      EXPECT_EQ(*id, c.id) << c.word;
    }
  }
  // A failed listing is reported even for kOther, which was accepted as a UUID above, so the
  // listing comes before the UUID fallback.
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/pipelines",
              {FakeReply::Problem(403, "Forbidden", "not yours", "r-3")});
  auto id = fetchProjectPipelineIdByCodeOrId("p-1", kOther);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "403 Forbidden : Forbidden : not yours (ref. r-3)");
}

TEST_F(PipelineLookupTest, LookupByCodeSaysWhenTheCodeIsUnknown) {
  ProjectPipelineLookup found = fetchProjectPipelineIdByName("p-1", "dragen");
  ASSERT_TRUE(found.pipeline);
  EXPECT_FALSE(found.err);
  EXPECT_EQ(found.pipeline->GetPipeline().GetId(), "pl-b");
  EXPECT_EQ(found.pipeline->GetProjectId(), "p-1");

  ProjectPipelineLookup unknown = fetchProjectPipelineIdByName("p-1", "nope");
  // This flag separates an unknown code from a project without pipelines; both set err, but the
  // latter, checked below, leaves the flag false.
  EXPECT_TRUE(unknown.pipelineCodeNotFound);
  ASSERT_TRUE(unknown.err);
  EXPECT_EQ(unknown.err->Text(), "No pipeline found for code nope");

  ProjectPipelineLookup none = fetchProjectPipelineIdByName("p-empty", "dragen");
  EXPECT_FALSE(none.pipelineCodeNotFound);
  EXPECT_FALSE(none.pipeline);
  ASSERT_TRUE(none.err);
}

TEST(CreationMessage, DetailOfAJsonObjectElseTheBody) {
  // Valid JSON nested 100,000 levels deep, which a parser recursing without a limit could answer
  // by exhausting the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepDetail = R"({"detail":)" + std::string(1000, '{') + std::string(1000, '}') + "}";
  // A string detail is shown decoded, and other values as compact JSON with their members in the
  // order received ("z" before "b"). Null and a missing detail both give "<nil>". A body that is
  // not a JSON object, is cut short or holds an invalid UTF-8 byte comes back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"detail":"code in use","title":"Bad Request"})", "code in use"},
      {R"({"detail":"caf\u00e9 \"quoted\""})", "café \"quoted\""},
      {R"({"detail":42})", "42"},
      {R"({"detail":true})", "true"},
      {R"({"detail":["a",{"z":null,"b":1}]})", R"(["a",{"z":null,"b":1}])"},
      {R"({"detail":null})", "<nil>"},
      {R"({"title":"no detail"})", "<nil>"},
      {"<html>Bad Gateway</html>", "<html>Bad Gateway</html>"},
      {"", ""},
      {R"(["detail"])", R"(["detail"])"},
      {R"("just text")", R"("just text")"},
      {"{\"detail\":\"bad \xff byte\"}", "{\"detail\":\"bad \xff byte\"}"},
      {R"({"detail":"cut)", R"({"detail":"cut)"},
      // Nesting past what is kept: the body as it came.
      {deep, deep},
      {deepDetail, deepDetail},
  };
  for (const auto& [body, want] : cases) {
    support::http::Response response;
    // The status is the same for every case, so only the body can account for differing messages.
    response.statusCode = 400;
    response.body = body;
    EXPECT_EQ(getErrorMessage(response), want) << body.substr(0, 40);
  }
}

}  // namespace
}  // namespace veskv2::cmd::vesk
