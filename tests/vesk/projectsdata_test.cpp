// The projectdata helpers in process: the wait for copy and move batches
// with an injected sleeper, and the service helpers against the fake REST
// service.
#include "veskcommands/projectsdata.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_store.h"
#include "utils/output.h"
#include "vesk/client_fixture.h"

namespace veskv2::cmd::vesk {
namespace {

using testsupport::FakeReply;
using json = nlohmann::json;

// UnmarshalJSON returns an error that tests true on failure, hence the EXPECT_FALSE. A text that
// does not parse marks the test as failed, but the batch is still returned.
sdk::ProjectDataMoveBatch batchJson(const std::string& text) {
  sdk::ProjectDataMoveBatch b;
  EXPECT_FALSE(b.UnmarshalJSON(text)) << text;
  return b;
}

// The creation reply with a job in the given state ("null": a null job, "": no job field).
sdk::ProjectDataMoveBatch batchWith(const std::string& status) {
  // A missing job field and a null job are kept apart because a creation reply is treated
  // differently for each: without the field the batch is printed at once, with null it is polled.
  if (status.empty()) return batchJson(R"({"id":"mvb-1"})");
  if (status == "null") return batchJson(R"({"id":"mvb-1","job":null})");
  return batchJson(R"({"id":"mvb-1","job":{"id":"job-1","status":")" + status + R"("}})");
}

// Runs followBatch with its sleeper, its reads and its output all replaced by recorders, so that
// no time passes and each step can be counted. The recorders gather over several calls within one
// test; a test clears those it checks again.
class FollowBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::SetOutputStream(&out);
    OutputFormat = "json";
    polling.progress = "Moving";
    // Notes the seconds asked for and returns at once, so even twenty polls at thirty seconds take
    // no time.
    polling.sleep = [this](std::chrono::seconds s) { sleeps.push_back(s.count()); };
  }
  // The output stream is shared by the whole process and must not go on pointing at out, which
  // goes away with the fixture.
  void TearDown() override { utils::SetOutputStream(nullptr); }

  // Follows the creation reply; each poll answers the next of replies (the last repeated).
  support::Err follow(const std::string& created, const std::vector<std::string>& replies) {
    auto read = [this, replies](const std::string& batchId) -> support::Result<sdk::ProjectDataMoveBatch> {
      reads.push_back(batchId);
      // The read is noted before the reply is chosen, so the count starts at 1: with two replies,
      // reads 1, 2 and 3 take indexes 0, 1 and 1. The list must not be empty, since 0 - 1 wraps
      // around and at() throws. Reads left over from an earlier call shift the start, which does
      // no harm when there is a single reply.
      const std::string& next = replies.at(std::min(reads.size(), replies.size()) - 1);
      if (next == "fail") return support::Error("503 Service Unavailable : Busy : later (ref. r)");
      return batchWith(next);
    };
    return followBatch<sdk::ProjectDataMoveBatch>(batchWith(created), polling, read);
  }

  std::ostringstream out;
  BatchPolling polling;
  std::vector<int64_t> sleeps;
  std::vector<std::string> reads;
};

// Only the beginning of the printed batch, up to the opening of its job, so that it fits whatever
// the status is.
const std::string kPrinted = "{\n\t\"id\": \"mvb-1\",\n\t\"job\": {";

TEST_F(FollowBatchTest, PollsUntilTheJobIsFinalAndPrintsTheLastBatch) {
  // The wait comes before each read: sleep 30, read QUEUED, sleep 30, read SUCCEEDED. That makes
  // two sleeps, two reads and two progress lines, although three states were seen.
  auto err = follow("RUNNING", {"QUEUED", "SUCCEEDED"});
  EXPECT_FALSE(err) << err->Text();
  EXPECT_EQ(reads, (std::vector<std::string>{"mvb-1", "mvb-1"}));
  EXPECT_EQ(sleeps, (std::vector<int64_t>{30, 30}));
  // rfind with position 0 tests for a prefix: the job id line comes first, then one progress line
  // for each poll, then the batch.
  EXPECT_EQ(out.str().rfind("job.id   job-1\nMoving\nMoving\n" + kPrinted, 0), 0u) << out.str();
  EXPECT_NE(out.str().find("\"status\": \"SUCCEEDED\""), std::string::npos) << out.str();

  // Already final: no progress line, no wait.
  out.str("");
  sleeps.clear();
  reads.clear();
  // The scripted reply would turn any read into an error, so success here means that the service
  // was not polled.
  EXPECT_FALSE(follow("SUCCEEDED", {"fail"}));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(out.str().rfind("job.id   job-1\n" + kPrinted, 0), 0u) << out.str();
}

TEST_F(FollowBatchTest, TheIntervalIsAtLeastThirtySeconds) {
  // Pairs of the given interval and the one waited, in seconds. Values below 30, negative ones
  // included, are raised to 30; larger ones are kept as they are, up to the largest int64_t, which
  // must pass through without overflow.
  const std::pair<int64_t, int64_t> cases[] = {
      {5, 30},  {0, 30},
      {-7, 30}, {std::numeric_limits<int64_t>::min(), 30},
      {45, 45}, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
  };
  for (const auto& [given, waited] : cases) {
    sleeps.clear();
    polling.interval = given;
    // The first poll is already final, so exactly one sleep is recorded for each interval.
    EXPECT_FALSE(follow("RUNNING", {"SUCCEEDED"}));
    EXPECT_EQ(sleeps, (std::vector<int64_t>{waited})) << given;
  }
}

TEST_F(FollowBatchTest, OnlyTheFourFinalStatesEndTheWait) {
  // Letter case counts: "succeeded" is not final.
  auto err = follow("succeeded", {"Running", "", "PARTIALLY_SUCCEEDED"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Job job-1 ended with status PARTIALLY_SUCCEEDED");
  // One wait each for "succeeded", "Running" and the reply without a job. A job that is missing
  // from a later reply does not end the wait, unlike one missing from the creation reply.
  EXPECT_EQ(sleeps.size(), 3u);
  // The batch is printed before the error.
  EXPECT_NE(out.str().find("\"status\": \"PARTIALLY_SUCCEEDED\""), std::string::npos) << out.str();

  // The other two final states that count as failures; of the four, only SUCCEEDED ends without an
  // error.
  for (const std::string status : {"FAILED", "STOPPED"}) {
    out.str("");
    err = follow("RUNNING", {status});
    ASSERT_TRUE(err) << status;
    EXPECT_EQ(err->Text(), "Job job-1 ended with status " + status);
    EXPECT_EQ(out.str().rfind("job.id   job-1\nMoving\n" + kPrinted, 0), 0u) << out.str();
  }
}

TEST_F(FollowBatchTest, ANullJobIsPolledUntilItAppearsOrTwentyPollsHavePassed) {
  // In a poll's reply a null job and a missing one are treated alike: both are polled past until
  // RUNNING and then SUCCEEDED arrive, four reads in all.
  EXPECT_FALSE(follow("null", {"null", "", "RUNNING", "SUCCEEDED"}));
  EXPECT_EQ(reads.size(), 4u);
  // The job id line is printed once, from the creation reply, and stays empty even though job-1
  // turns up later.
  EXPECT_EQ(out.str().rfind("job.id   \nMoving\nMoving\nMoving\nMoving\n" + kPrinted, 0), 0u) << out.str();

  out.str("");
  reads.clear();
  auto err = follow("null", {"null"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "The job of batch mvb-1 is still unknown after 20 polls");
  EXPECT_EQ(reads.size(), 20u);
  // No brace in the output means that no batch was printed: giving up on an unknown job leaves
  // only the job id and progress lines.
  EXPECT_EQ(out.str().find('{'), std::string::npos) << out.str();

  // A job that comes and goes again starts the count anew.
  reads.clear();
  // Nineteen nulls stay one short of the limit, RUNNING sets the count back to zero, and the last
  // null is repeated for twenty more reads: 19 + 1 + 20 = 40. Without the new start the wait would
  // end at read 21.
  std::vector<std::string> replies(19, "null");
  replies.push_back("RUNNING");
  replies.push_back("null");
  err = follow("RUNNING", replies);
  ASSERT_TRUE(err);
  EXPECT_EQ(reads.size(), 40u);
}

TEST_F(FollowBatchTest, AFailedPollEndsTheWaitWithItsError) {
  auto err = follow("RUNNING", {"RUNNING", "fail"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "503 Service Unavailable : Busy : later (ref. r)");
  // Compared in full: the progress line of the failing poll is there, as it is printed before the
  // read, and no batch follows it.
  EXPECT_EQ(out.str(), "job.id   job-1\nMoving\nMoving\n");
}

TEST_F(FollowBatchTest, BackgroundAndJoblessBatchesArePrintedAtOnce) {
  // In the background the batch is printed as the creation reply gave it, with neither a job id
  // line nor a wait, though its job is still RUNNING.
  polling.background = true;
  EXPECT_FALSE(follow("RUNNING", {"fail"}));
  EXPECT_EQ(out.str().rfind(kPrinted, 0), 0u) << out.str();
  polling.background = false;
  out.str("");
  EXPECT_FALSE(follow("", {"fail"}));
  // The creation reply had no job field, yet the batch is printed with a null job.
  EXPECT_EQ(out.str(), "{\n\t\"id\": \"mvb-1\",\n\t\"job\": null\n}\n");
  // Neither recorder was cleared in this test, so this covers both the background and the jobless
  // call.
  EXPECT_TRUE(reads.empty());
  EXPECT_TRUE(sleeps.empty());
}

class HelpersTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The project is a process-wide setting: folderExists takes no project id and gets it from
    // here.
    ProjectId = "prj-1";
  }
  // Gives the full request targets, query string included, for a path below prj-1, so that tests
  // can check which parameters were sent and which were left out.
  std::vector<std::string> Targets(const std::string& method, const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : rest.RequestsTo(method, "/vesk/rest/api/projects/prj-1" + path)) out.push_back(r.target);
    return out;
  }

  testsupport::FakeStore store{rest};
};

TEST_F(HelpersTest, DownloadUrlsAreAskedForInBlocksOfAThousand) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2500; ++i) ids.push_back(store.AddFile("prj-1", "/f" + std::to_string(i)));
  // Each case takes the first count ids and lists the block sizes expected: 1001 ids go out as
  // 1000 and 1, and no ids at all send no request.
  const std::pair<size_t, std::vector<size_t>> cases[] = {
      {0, {}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
  for (const auto& [count, blocks] : cases) {
    rest.ClearRequests();
    std::vector<std::string> wanted(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count));
    auto urls = getDownloadUrls("prj-1", wanted);
    ASSERT_TRUE(urls) << urls.error().Text();
    ASSERT_EQ(urls->size(), count);
    // back() must not be called on an empty list. Otherwise the last URL belonging to the last id
    // shows that the blocks are joined in the order asked for.
    if (count > 0) {
      EXPECT_EQ(urls->back().GetDataId(), wanted.back());
    }
    std::vector<size_t> sent;
    for (const auto& r : rest.RequestsTo("POST", "/vesk/rest/api/projects/prj-1/data:createDownloadUrls")) {
      json body = json::parse(r.body);
      EXPECT_FALSE(body.contains("dataPaths"));
      sent.push_back(body["dataIds"].size());
    }
    EXPECT_EQ(sent, blocks) << count;
  }
  // The first block succeeds and the second fails: the whole call then fails, and the URL already
  // received is not handed out.
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createDownloadUrls",
              {FakeReply::Json(R"({"items":[{"dataId":"a","dataUrn":"u","dataPath":"/a","url":"http://x"}]})"),
               FakeReply::Problem(500, "Broken", "second block", "r2")});
  auto urls = getDownloadUrls("prj-1", ids);
  ASSERT_FALSE(urls);
  EXPECT_EQ(urls.error().Text(),
            "Error in get download urls for data ids of project id prj-1: 500 Internal Server Error : Broken : second "
            "block (ref. r2)");
}

TEST_F(HelpersTest, ChildrenPagesAlwaysSendTheTokenAndAThousandItems) {
  const std::string folder = store.AddFolder("prj-1", "/runs/");
  store.AddFile("prj-1", "/runs/a");
  // Even for the first page the empty token is sent, as "pageToken=" at the end of the target
  // below.
  auto page = getChildren("prj-1", folder, "");
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_EQ(page->GetItems().size(), 1u);
  EXPECT_EQ(Targets("GET", "/data/" + folder + "/children"),
            (std::vector<std::string>{"/vesk/rest/api/projects/prj-1/data/" + folder +
                                      "/children?pageSize=1000&pageToken="}));
  page = getChildren("prj-1", "nope", "t");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Text(),
            "Error in get children for data id : nope of project id prj-1: 404 Not Found : Not Found : Folder not "
            "found (ref. ref-404)");
}

TEST_F(HelpersTest, CreationsSendTheFolderOnlyWhenItIsNamed) {
  const std::string folder = store.AddFolder("prj-1", "/runs/");
  // An empty folder id together with the root path "/" counts as no folder named, so the body
  // checked below holds nothing but the name.
  auto file = createFileTemporaryCredentials("prj-1", "a.txt", "", "/", "");
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->credentials.GetAwsTempCredentials().GetBucket(), "bucket");
  auto folderWithSession = createFolderUploadSession("prj-1", "sub", folder, "/runs");
  ASSERT_TRUE(folderWithSession) << folderWithSession.error().Text();
  EXPECT_FALSE(folderWithSession->session.GetId().empty());
  auto data = createProjectsData("prj-1", "b", "FILE", "", "/runs/", "BAM");
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(data->GetDetails().GetPath(), "/runs/b");

  // Gives the body of the latest request to the path, or a null value if there was none, so that a
  // request never sent fails the comparison instead of reading from an empty list.
  auto body = [&](const std::string& path) {
    auto sent = rest.RequestsTo("POST", "/vesk/rest/api/projects/prj-1" + path);
    return sent.empty() ? json() : json::parse(sent.back().body);
  };
  EXPECT_EQ(body("/data:createFileWithTemporaryCredentials"), json::parse(R"({"name":"a.txt"})"));
  // Here both the folder id and its path were given, and both are sent. The comparison is between
  // parsed values, so the order of the keys does not matter.
  EXPECT_EQ(body("/data:createFolderWithUploadSession"),
            json::parse(R"({"folderId":")" + folder + R"(","folderPath":"/runs","name":"sub","nonIndexed":false})"));
  EXPECT_EQ(body("/data"), json::parse(R"({"dataType":"FILE","folderPath":"/runs/","formatCode":"BAM","name":"b"})"));

  // A reply without credentials gives empty ones.
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createFileWithTemporaryCredentials",
              {FakeReply::Json(R"({"data":{"id":"d"},"projectId":"prj-1","tempCredentials":null})", 201)});
  file = createFileTemporaryCredentials("prj-1", "c", "", "", "");
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->data.GetId(), "d");
  EXPECT_FALSE(file->credentials.HasAwsTempCredentials());
}

TEST_F(HelpersTest, SessionsAndCredentialsCarryTheirPrefixes) {
  const std::string folder = store.AddFolder("prj-1", "/runs/");
  auto session = folderUploadSessions("prj-1", folder);
  ASSERT_TRUE(session) << session.error().Text();
  // The session has to be opened first, as its id is part of the path that completes it; the 3 is
  // sent as the number of files expected.
  auto completed = folderUploadSessionsComplete("prj-1", folder, session->GetId(), 3);
  ASSERT_TRUE(completed) << completed.error().Text();
  EXPECT_EQ(completed->GetStatus(), "COMPLETED");
  auto sent = rest.RequestsTo("POST", "/vesk/rest/api/projects/prj-1/data/" + folder + "/folderUploadSessions/" +
                                          session->GetId() + ":complete");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({"numberOfExpectedUploadedFiles":3})"));

  // Begins with the colon, so the blank before it depends on the prefix: "service " gives "service
  // : 404", while a prefix ending in the project id gives "prj-1: 404".
  const std::string api = ": 404 Not Found : Not Found : ";
  EXPECT_EQ(folderUploadSessions("prj-1", "nope").error().Text(),
            "Error in create folder upload session data service " + api + "Folder not found (ref. ref-404)");
  // Completing a session reports under the same prefix as creating one; only the detail tells the
  // two apart.
  EXPECT_EQ(
      folderUploadSessionsComplete("prj-1", folder, "nope", 1).error().Text(),
      "Error in create folder upload session data service " + api + "Folder upload session not found (ref. ref-404)");
  EXPECT_EQ(getTemporaryCredentials("prj-1", "nope").error().Text(),
            "Error in get temporary credentials service " + api + "Data not found (ref. ref-404)");
  EXPECT_EQ(
      getDownloadUrl("prj-1", "nope").error().Text(),
      "Error in get download url for data id : nope of project id prj-1" + api + "Data nope not found (ref. ref-404)");
  // The two download URL helpers fail with the same text except for their beginning, "Error in"
  // for the one and "Error during" for this one.
  EXPECT_EQ(getDownloadUrlProjectData("prj-1", "nope").error().Text(),
            "Error during get download url for data id : nope of project id prj-1" + api +
                "Data nope not found (ref. ref-404)");
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createFileWithTemporaryCredentials",
              {FakeReply::Problem(400, "Bad Request", "bad name", "r")});
  EXPECT_EQ(createFileTemporaryCredentials("prj-1", "x", "", "", "").error().Text(),
            "Error in Create file project data service : 400 Bad Request : Bad Request : bad name (ref. r)");
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createFolderWithUploadSession",
              {FakeReply::Problem(400, "Bad Request", "bad name", "r")});
  EXPECT_EQ(createFolderUploadSession("prj-1", "x", "", "").error().Text(),
            "Error in Create folder project data service : 400 Bad Request : Bad Request : bad name (ref. r)");

  // A count the request cannot carry is refused before it is sent.
  rest.ClearRequests();
  // The values just outside the accepted range on either side, -1 and 2147483648. The maximum is
  // widened to int64_t before 1 is added, as the sum would overflow in 32 bits.
  for (int64_t n : {int64_t{-1}, int64_t{std::numeric_limits<int32_t>::max()} + 1}) {
    auto refused = folderUploadSessionsComplete("prj-1", folder, session->GetId(), n);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), "An upload session cannot expect " + std::to_string(n) + " files");
  }
  EXPECT_TRUE(rest.Requests().empty());
}

TEST_F(HelpersTest, FolderExistsAsksForFoldersUnderThePath) {
  store.AddFolder("prj-1", "/runs/");
  store.AddFile("prj-1", "/other.txt");
  // "/oth" is the beginning of a file's path but of no folder's, so it does not exist as a folder.
  // The empty path stands for the root and is found.
  const std::pair<std::string, bool> cases[] = {{"/runs", true}, {"/runs/", true}, {"/oth", false}, {"", true}};
  for (const auto& [path, exists] : cases) {
    auto found = folderExists(path);
    ASSERT_TRUE(found) << found.error().Text();
    EXPECT_EQ(*found, exists) << path;
  }
  // The path is sent as given, with or without its trailing slash, and with slashes encoded as
  // %2F. For the empty path the filePath parameter is left out altogether.
  EXPECT_EQ(Targets("GET", "/data"),
            (std::vector<std::string>{"/vesk/rest/api/projects/prj-1/data?filePath=%2Fruns&type=FOLDER",
                                      "/vesk/rest/api/projects/prj-1/data?filePath=%2Fruns%2F&type=FOLDER",
                                      "/vesk/rest/api/projects/prj-1/data?filePath=%2Foth&type=FOLDER",
                                      "/vesk/rest/api/projects/prj-1/data?type=FOLDER"}));
  rest.ClearRequests();
  // "/" is treated like the empty path: the request carries no filePath either.
  EXPECT_TRUE(*folderExists("/"));
  EXPECT_EQ(Targets("GET", "/data"), (std::vector<std::string>{"/vesk/rest/api/projects/prj-1/data?type=FOLDER"}));

  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data", {FakeReply::Problem(401, "Unauthorized", "no", "x")});
  auto found = folderExists("/runs");
  ASSERT_FALSE(found);
  // Unlike the other helpers, folderExists passes the service's error on without a prefix of its
  // own.
  EXPECT_EQ(found.error().Text(), "401 Unauthorized : Unauthorized : no (ref. x)");
}

// Without any reply, an id is not taken for a path: the read's own error.
TEST_F(HelpersTest, AReadWithoutReplyIsReportedAsItIs) {
  // A port nothing listens on.
  ServerURL = "127.0.0.1:1";
  // As in the fixture's SetUp, the client is reset whenever the server address changes, so that no
  // client made for the old address is used again.
  resetConsoleClient();
  useHTTPPrinted = true;
  auto item = getProjectDataFromPathOrId("some-id");
  ASSERT_FALSE(item);
  // Only the prefix is compared, since the rest is the text of the connection failure.
  EXPECT_EQ(item.error().Text().rfind("Error in get data for an id : ", 0), 0u) << item.error().Text();
  // A value that begins with a slash is looked up as a path, and its error names that path.
  auto path = getProjectDataFromPathOrId("/runs/a.txt");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Text().rfind("Error in get data for path /runs/a.txt: ", 0), 0u) << path.error().Text();
}

}  // namespace
}  // namespace veskv2::cmd::vesk
