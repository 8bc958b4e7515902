// projects enter: every textual form of a UUID is read as a project id, and
// the session keeps the id the service returns, never the word as typed.
#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ProjectsEnterFormsTest : public CmdsTest {};

TEST_F(ProjectsEnterFormsTest, UuidFormsAreFetchedByIdAndTheReturnedIdIsStored) {
  struct Case {
    std::string word;
    std::string target;  // the project read, with the word as typed
  };
  const Case cases[] = {
      {"{" + kId + "}", "/vesk/rest/api/projects/%7B" + kId + "%7D"},
      {"urn:uuid:" + kId, "/vesk/rest/api/projects/urn:uuid:" + kId},
      {"URN:UUID:" + kId, "/vesk/rest/api/projects/URN:UUID:" + kId},
      {"0F8FAD5BD9CB469FA16570867728950E", "/vesk/rest/api/projects/0F8FAD5BD9CB469FA16570867728950E"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: before\n");
    rest.Script("GET", "/vesk/rest/api/projects/{projectId}",
                {FakeReply::Json(R"({"id":")" + kId + R"(","name":"by-uuid","ownerId":"o-9"})")});
    auto r = Run({"projects", "enter", c.word});
    ASSERT_EQ(r.status, 0) << c.word << r.out;
    EXPECT_EQ(r.out, HTTP + "Context switched to project " + c.word + "\n");
    auto reads = ServiceRequests();
    ASSERT_EQ(reads.size(), 1u) << c.word;
    EXPECT_EQ(reads[0].method, "GET");
    EXPECT_EQ(reads[0].target, c.target);
    EXPECT_NE(Session().find("project-id: " + kId + "\n"), std::string::npos) << c.word << "\n" << Session();
  }
}

// Words that only look like a UUID are names: a search, and no match.
TEST_F(ProjectsEnterFormsTest, NearUuidsAreNames) {
  const std::string words[] = {
      kId.substr(0, 35),                       // one digit short
      "0f8fad5bd9cb469fa16570867728950",       // 31 digits
      "urn:uid:" + kId,                        // wrong prefix
      "0f8fad5b-d9cb-469f-a165-70867728950g",  // not hexadecimal
      "0f8fad5bd9cb-469f-a165-70867728950e-",  // hyphens misplaced
  };
  for (const std::string& word : words) {
    rest.ClearRequests();
    auto r = Run({"projects", "enter", word});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, HTTP + "no matching project found\n") << word;
    EXPECT_EQ(To("GET", "/projects").size(), 1u) << word;
  }
}

}  // namespace
}  // namespace cmdse2e
