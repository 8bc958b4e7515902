// projectdata copy and move: the batch bodies and the final state of the job.
// The fake's job is final in the creation reply (no wait); the polling itself
// is tested with an injected sleeper in tests/vesk.
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using json = nlohmann::json;

// The source file lives in prj-2 and the destination folder in the current project, so each batch
// crosses projects. Tests run a command, read the batch request with Body and, where JSON follows
// the job line, the printed reply with Printed.
class CopyMoveTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    source = store.AddFile("prj-2", "/in/s.txt");
    target = store.AddFolder(P, "/out/");
  }
  // The kind is "Copy" or "Move" and completes the route, as in dataCopyBatch. Exactly one such
  // request must be on record, so clear earlier ones before a second run. EXPECT is used because
  // ASSERT cannot leave a function that returns a value; the null result then avoids indexing an
  // empty list.
  json Body(const std::string& kind) const {
    auto sent = To("POST", "/projects/prj-1/data" + kind + "Batch");
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? json() : json::parse(sent[0].body);
  }
  // The batch printed as JSON after the job line.
  static json Printed(const testsupport::RunResult& r, const std::string& jobLine) {
    EXPECT_EQ(r.out.rfind(HTTP + jobLine, 0), 0u) << r.out;
    // The JSON is cut from the first "{" to the last "}", because a failed job adds a line after
    // it.
    size_t brace = r.out.find('{');
    return brace == std::string::npos ? json() : json::parse(r.out.substr(brace, r.out.rfind('}') - brace + 1));
  }
  std::string source, target;
};

TEST_F(CopyMoveTest, CopySendsOneItemWithItsOptions) {
  struct Case {
    std::vector<std::string> flags;
    json body;
  };
  // Without flags the body still carries the defaults, "SKIP" and three times false, but no
  // destinationFolderId. The given action is passed on as typed, in lower case. The last case
  // leaves its body null, which skips the full comparison; it shows that a destination may be an
  // id as well as a path.
  const Case cases[] = {
      {{source},
       {{"actionOnExist", "SKIP"},
        {"copyInstrumentInfo", false},
        {"copyTechnicalTags", false},
        {"copyUserTags", false},
        {"items", {{{"dataId", source}}}}}},
      {{"/in/s.txt", "--source-project-id", "prj-2", "--destination-folder", "/out/", "--copy-user-tags",
        "--copy-technical-tags", "--copy-instrument-info", "--action-on-exist", "overwrite"},
       {{"actionOnExist", "overwrite"},
        {"copyInstrumentInfo", true},
        {"copyTechnicalTags", true},
        {"copyUserTags", true},
        {"destinationFolderId", target},
        {"items", {{{"dataId", source}}}}}},
      {{source, "--destination-folder", target}, {}},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"copy"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"-o", "json"});
    auto r = RunData(args);
    ASSERT_EQ(r.status, 0) << c.flags[0] << r.out;
    json body = Body("Copy");
    if (!c.body.is_null()) {
      EXPECT_EQ(body, c.body) << c.flags[0];
    }
    // Only the first case has a single argument, and it is the one without a destination.
    EXPECT_EQ(body.value("destinationFolderId", ""), c.flags.size() > 1 ? target : "") << c.flags[0];
    json batch = Printed(r, "job.id   ");
    EXPECT_EQ(batch["job"]["status"], "SUCCEEDED");
    // The printed id must be the batch's own job id, with the JSON starting on the very next line.
    EXPECT_EQ(r.out.rfind(HTTP + "job.id   " + batch["job"].value("id", "") + "\n{", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Copying"), std::string::npos);
  }
  // The copy landed in the current project.
  EXPECT_EQ(store.DataIds(P).size(), 4u);
}

TEST_F(CopyMoveTest, MoveSendsOneItemAndItsDestination) {
  auto r = RunData({"move", "/in/s.txt", "--source-project-id", "prj-2", "--destination-folder", "/out/"});
  ASSERT_EQ(r.status, 0) << r.out;
  // A move sends none of the copy options, just the destination and the item.
  EXPECT_EQ(Body("Move"),
            json::parse(R"({"destinationFolderId":")" + target + R"(","items":[{"dataId":")" + source + R"("}]})"));
  // The item keeps its id and changes project: it is gone from prj-2 and found in the current one
  // under the new path.
  EXPECT_FALSE(store.DataJson("prj-2", source));
  EXPECT_EQ(json::parse(*store.DataJson(P, source))["details"]["path"], "/out/s.txt");
  EXPECT_EQ(r.out.rfind(HTTP + "job.id   job.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\njob.status                        SUCCEEDED\n"), std::string::npos) << r.out;
}

// A path needs the project it lives in; nothing is sent without it.
TEST_F(CopyMoveTest, ASourcePathWithoutItsProjectIsRefused) {
  for (const std::string command : {"copy", "move"}) {
    rest.ClearRequests();
    auto r = RunData({command, "/in/s.txt"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "source-project-id is mandatory when using source path.\n") << command;
    EXPECT_TRUE(Sent().empty()) << command;
  }
  // A destination path is looked up in the current project: without its
  // trailing "/" it names a file, and none is there.
  auto r = RunData({"move", source, "--destination-folder", "/out"});
  EXPECT_EQ(r.status, 1);
  // The HTTP text shows that the lookup was reached, unlike the refusal above, which prints its
  // message alone.
  EXPECT_EQ(r.out, HTTP + "No data found for path </out>. Path is case sensitive.\n");
  EXPECT_TRUE(To("POST", Data + "MoveBatch").empty());
}

// Any final status but SUCCEEDED gives exit 1, PARTIALLY_SUCCEEDED included. The batch is printed
// first, so its details are still available, and the failure line follows the JSON.
TEST_F(CopyMoveTest, AJobThatEndsOtherThanSucceededFailsTheCommandAfterTheBatch) {
  for (const std::string status : {"FAILED", "STOPPED", "PARTIALLY_SUCCEEDED"}) {
    for (const std::string command : {"copy", "move"}) {
      store.SetBatchJobStatuses({status});
      // Each run gets a new file, since a move takes its source out of prj-2; status and command
      // together keep the paths distinct.
      const std::string id = store.AddFile("prj-2", "/in/" + status + command);
      auto r = RunData({command, id, "-o", "json"});
      EXPECT_EQ(r.status, 1) << status << command;
      json batch = Printed(r, "job.id   ");
      const std::string job = batch["job"].value("id", "");
      EXPECT_EQ(batch["job"]["status"], status);
      EXPECT_EQ(r.out.substr(r.out.rfind('}') + 1), "\nJob " + job + " ended with status " + status + "\n") << r.out;
    }
  }
}

// RUNNING is not a final status, so a command that waited would have to poll. With --background
// the reply follows the HTTP text directly, with no job line in front.
TEST_F(CopyMoveTest, BackgroundAndJoblessBatchesPrintTheReplyAtOnce) {
  store.SetBatchJobStatuses({"RUNNING"});
  auto r = RunData({"copy", source, "--background", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json batch = json::parse(r.out.substr(HTTP.size()));
  EXPECT_EQ(batch["job"]["status"], "RUNNING");
  // No GET for the batch means that its state was never asked for again.
  EXPECT_TRUE(To("GET", Data + "CopyBatch/" + batch.value("id", "")).empty());

  // The earlier copy left the source in prj-2, so it can still be moved. The polling interval is
  // accepted but has nothing to act on here.
  r = RunData({"move", source, "--background", "--polling-interval", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind(HTTP + "id    ", 0), 0u) << r.out;

  // No job in the reply: nothing to wait for.
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/dataCopyBatch",
              {FakeReply::Json(R"({"id":"cpb-x","copyUserTags":false,"copyTechnicalTags":false,
                                  "copyInstrumentInfo":false,"actionOnExist":"SKIP"})",
                               201)});
  // There is no --background here: the missing job alone makes the command print the reply and
  // succeed.
  r = RunData({"copy", source, "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(json::parse(r.out.substr(HTTP.size()))["id"], "cpb-x");
}

// The job's id comes from the service: its line cannot drive the terminal.
TEST_F(CopyMoveTest, TheJobLineShowsTheIdEscaped) {
  for (const std::string command : {"copy", "move"}) {
    const std::string route = command == "copy" ? "dataCopyBatch" : "dataMoveBatch";
    rest.Script("POST", "/vesk/rest/api/projects/{projectId}/" + route,
                {FakeReply::Json(R"({"id":"b-1","job":{"id":"j\u001b[2J\r\u009b1","status":"SUCCEEDED"}})", 201)});
    auto r = RunData({command, source});
    ASSERT_EQ(r.status, 0) << command << r.out;
    EXPECT_EQ(r.out.rfind(HTTP + "job.id   j\\x1b[2J\\r\\u009b1\n", 0), 0u) << command << r.out;
  }
}

TEST_F(CopyMoveTest, RefusedBatchesAreTheApiError) {
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/dataMoveBatch",
              {FakeReply::Problem(403, "Forbidden", "read-only project", "ref-m")});
  auto r = RunData({"move", source});
  EXPECT_EQ(r.status, 1);
  // A refused batch has no job, so the error follows the HTTP text without a job line.
  EXPECT_EQ(r.out, HTTP + "403 Forbidden : Forbidden : read-only project (ref. ref-m)\n");
}

}  // namespace
}  // namespace cmdse2e
