// projectdata upload end to end: the real binary against the fake REST
// service, which hands out credentials of the signature-checking S3 server;
// uploaded objects are read back and compared byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e_cmds/projectsdata_fixture.h"
#include "support/process.h"
#include "support/progress_lines.h"
#include "support/s3/client.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::FakeReply;
using testsupport::S3Server;

// The route pattern with its placeholders, as Script takes it. Checks on recorded requests use the
// concrete path with the ids filled in.
const std::string kCompleteRoute =
    "/vesk/rest/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{sessionId}:complete";
// The prompt ends without a line break and the answer is not echoed, so the next output follows it
// on the same line.
const std::string kPrompt =
    "Folder already exists. Upload may overwrite existing content. Do you want to continue? (y/n): ";

// Matches anywhere in the output; callers include the line break where the end of the line
// matters.
bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

// Whether the item table shows the field with that value.
bool shows(const std::string& out, const std::string& field, const std::string& value) {
  // Field and value both go into the pattern as they are, so callers escape the dot in a name such
  // as details.path. The line breaks at both ends keep a longer field name or value from matching.
  return std::regex_search(out, std::regex("(^|\n)" + field + " +" + value + "\n"));
}

// Each test gets a temporary local folder and an object prefix of its own on the S3 test server.
// Make writes a local file and returns its bytes, Upload runs the command, Bodies gives the JSON
// sent to the fake service, and Object reads back what was stored, for comparison with the bytes
// from Make.
class UploadTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    std::string why;
    s3 = S3Server::Get(&why);
    // The skip leaves SetUp, and the test body is then not run, so the tests can use s3 without a
    // null check.
    if (s3 == nullptr) GTEST_SKIP() << why;
    // Credentials and item prefixes work together: the tests expect an item's object at the
    // prefix, then the project id, then the platform path.
    store.SetTempCredentials(s3->TempCredentials(prefix));
    store.SetItemObjectPrefixes(true);
  }

  // projectdata upload with the words, in project P, from the folder cwd (default: the local folder).
  testsupport::RunResult Upload(std::vector<std::string> words, const std::string& stdinText = "",
                                std::string cwd = "") {
    // The command goes in front and the project flag at the end, so a case lists just its own
    // words, and an empty list really is a call without arguments.
    words.insert(words.begin(), {"projectdata", "upload"});
    words.insert(words.end(), {"--project-id", P});
    testsupport::RunOptions opts;
    // AWS_ENDPOINT_URL_S3 points the S3 requests at the local test server instead of the public
    // service.
    opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}, {"AWS_ENDPOINT_URL_S3", s3->endpoint()}};
    opts.stdinText = stdinText;
    opts.cwd = cwd.empty() ? local.path() : cwd;
    // Here setpriv is the program started, and the binary becomes its first argument after the
    // options, so this must come after the words are complete. Root's capabilities on starting a
    // program are limited by the bounding set. This branch returns before oneCpu is looked at.
    if (permissionsBind && ::geteuid() == 0) {
      // Root reads everything through these two capabilities; without them its permissions are the owner's.
      words.insert(words.begin(), {"--bounding-set=-dac_override,-dac_read_search", VESKV2_BINARY});
      return testsupport::RunProcess("/usr/bin/setpriv", words, opts);
    }
    if (oneCpu) return testsupport::RunVeskv2OnOneCpu(words, opts);
    return testsupport::RunVeskv2(words, opts);
  }

  // A local file below the local folder with reproducible content.
  std::string Make(const std::string& rel, size_t size = 1000) {
    std::string path = local.path() + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    // The seed comes from the relative name, so a name and size give the same bytes again within a
    // run, while different names give different content. Two files uploaded to each other's place
    // would therefore be noticed.
    std::string bytes = testsupport::RandomBytes(size, static_cast<unsigned>(std::hash<std::string>{}(rel)));
    testsupport::WriteFile(path, bytes);
    return bytes;
  }

  std::string Object(const std::string& key) const { return s3->Object(key); }

  std::vector<json> Bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A body that is not JSON, an empty one included, throws here and fails the test.
    for (const auto& r : To(method, path)) out.push_back(json::parse(r.body));
    return out;
  }

  S3Server* s3 = nullptr;
  // Whether Upload runs with file permissions binding it as they bind any user.
  bool permissionsBind = false;
  // Whether Upload runs confined to one processor.
  bool oneCpu = false;
  // Each test writes below its own object prefix.
  const std::string prefix = "up/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
  testsupport::TempDir local;
};

TEST_F(UploadTest, AFileGoesToTheTargetItsFolderOrTheRoot) {
  const std::string bytes = Make("a.txt");
  struct Case {
    std::string target;  // empty: no second word
    std::string path;    // the platform path
    std::string name;
    std::string folderPath;  // of the creation body; empty: not sent
  } cases[] = {
      {"", "/a.txt", "a.txt", ""},
      {"/in/", "/in/a.txt", "a.txt", "/in/"},
      {"/in/b.txt", "/in/b.txt", "b.txt", "/in/"},
  };
  // With no target, a.txt lands in the root. "/in/" ends with a slash, so it is a folder and the
  // local name is kept, giving /in/a.txt. "/in/b.txt" has no final slash, so it names the new
  // file: b.txt in /in/.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    rest.ClearRequests();
    std::vector<std::string> words{"a.txt"};
    if (!c.target.empty()) words.push_back(c.target);
    auto r = Upload(words);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string key = prefix + P + c.path;
    EXPECT_TRUE(has(r.out, "oldFilename= a.txt and newFilename= " + c.name + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "bucket= " + s3->bucket() + "  prefix= " + key + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Using: 1 workers to upload 1 files\n")) << r.out;
    EXPECT_TRUE(shows(r.out, "details\\.path", c.path)) << r.out;
    auto bodies = Bodies("POST", Data + ":createFileWithTemporaryCredentials");
    ASSERT_EQ(bodies.size(), 1u);
    // The body is compared whole, so for the root the folderPath key must be missing, not merely
    // empty.
    json want = {{"name", c.name}};
    if (!c.folderPath.empty()) want["folderPath"] = c.folderPath;
    EXPECT_EQ(bodies[0], want);
    EXPECT_EQ(Object(key), bytes);
  }
}

TEST_F(UploadTest, AnExistingFileIsReplacedWithoutAQuestion) {
  const std::string id = store.AddFile(P, "/in/a.txt", 3);
  const std::string bytes = Make("a.txt", 70000);
  auto r = Upload({"a.txt", "/in/a.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "(y/n)")) << r.out;
  EXPECT_TRUE(shows(r.out, "id", id)) << r.out;
  // The item is kept: no creation is sent, and the credentials are asked for by the id of the file
  // already there.
  EXPECT_TRUE(To("POST", Data + ":createFileWithTemporaryCredentials").empty());
  EXPECT_EQ(To("POST", Data + "/" + id + ":createTemporaryCredentials").size(), 1u);
  EXPECT_EQ(Object(prefix + P + "/in/a.txt"), bytes);
}

TEST_F(UploadTest, ATargetSharedBySeveralItemsIsListedAndNothingIsUploaded) {
  const std::string first = store.AddFile(P, "/in/a.txt");
  const std::string second = store.AddFile(P, "/in/a.txt");
  Make("a.txt");
  // The target is a folder, so the clash shows up only once the local name is added and gives
  // /in/a.txt, the path both items have.
  auto r = Upload({"a.txt", "/in/"});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, first) && has(r.out, second)) << r.out;
  EXPECT_TRUE(has(r.out, "\nRecurring project data path found. Please rerun the command with data id instead.\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Using:")) << r.out;
  EXPECT_TRUE(To("POST", Data + ":createFileWithTemporaryCredentials").empty());
  // No credentials may be asked for: picking one of the two items would overwrite a file the user
  // did not name.
  EXPECT_TRUE(To("POST", Data + "/" + first + ":createTemporaryCredentials").empty());
}

TEST_F(UploadTest, ArgumentCountAndPreRunErrorsComeBeforeAnyUpload) {
  Make("a.txt");
  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      {{}, "requires at least 1 arg(s), only received 0\n"},
      {{"a.txt", "/x/", "/y/"}, "accepts between 1 and 2 arg(s), received 3\n"},
      {{"a.txt", "--new-sample", "--existing-sample", "--sample-name", "s"},
       "new-sample and existing-sample can't both be true\n"},
      {{"a.txt", "--new-sample"}, "when creating a new sample sample-name must be set\n"},
      {{"a.txt", "--existing-sample"}, "when using an existing sample sample-name or sample-id must be set\n"},
      {{"missing.txt"}, "missing.txt does not exist\n"},
      {{"a.txt", "in/"}, "path should start with /\n"},
      {{"a.txt", ""}, "path should start with /\n"},
      {{"/"}, "the root folder / cannot be uploaded; name a folder below it\n"},
      {{"/.."}, "the root folder / cannot be uploaded; name a folder below it\n"},
  };
  // The output is compared whole, so the HTTP text that other tests expect ahead of a run's
  // messages must be absent too. An empty second word counts as a bad path, not as a missing
  // target, and "/.." is refused like "/" because it resolves to the root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    rest.ClearRequests();
    auto r = Upload(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(ServiceRequests().empty());
  }
  // Without a project.
  testsupport::RunOptions opts;
  // The options are built here because Upload adds --project-id by itself.
  opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}};
  opts.cwd = local.path();
  auto r = testsupport::RunVeskv2({"projectdata", "upload", "a.txt"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project Id is not available.\n");
}

TEST_F(UploadTest, AFolderTreeGoesUnderTheSessionPrefixAndWaitsForTheSync) {
  std::map<std::string, std::string> files;
  for (const char* rel : {"a.txt", "lane1/b.fq", "lane1/c.fq", "lane2/d.fq", "z.txt"}) {
    files[rel] = Make(std::string("run1/") + rel, 20000);
  }
  // The first completion request is answered with CLOSED and the second with COMPLETED, so the
  // command has to ask again before it may finish.
  store.SetCompletedSessionStatuses({"CLOSED", "COMPLETED"});
  auto r = Upload({"run1/", "/in/", "--num-workers", "3"});
  ASSERT_EQ(r.status, 0) << r.out;

  // The trailing slash of "run1/" is not part of the name sent.
  EXPECT_EQ(Bodies("POST", Data + ":createFolderWithUploadSession"),
            std::vector<json>{json({{"name", "run1"}, {"folderPath", "/in/"}, {"nonIndexed", false}})});
  const std::string sessionPrefix = prefix + P + "/in/run1/";
  EXPECT_TRUE(has(r.out, "bucket= " + s3->bucket() + "  prefix= " + sessionPrefix + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Using: 3 workers to upload 5 files\n")) << r.out;
  for (const auto& [rel, bytes] : files) EXPECT_EQ(Object(sessionPrefix + rel), bytes) << rel;

  // The ids depend on the fake service numbering items and sessions in one sequence: folder 1,
  // then session 2. Adding an item to the store earlier in this test would shift them.
  auto completions = To("POST", Data + "/fol.1/folderUploadSessions/fus.2:complete");
  ASSERT_EQ(completions.size(), 2u) << r.out;
  // The repeated request must carry the same file count as the first.
  for (const auto& c : completions) EXPECT_EQ(json::parse(c.body), json({{"numberOfExpectedUploadedFiles", 5}}));
  auto times = store.CompletionTimes();
  ASSERT_EQ(times.size(), 2u);
  // The pause between the two requests is about a second; 950 ms leaves a little room in the
  // measurement.
  EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(950));
  const std::string closed = "Uploaded 5 files. Session status: CLOSED. Waiting for sync to complete...\n";
  const std::string done = "Uploaded 5 files. Session status: COMPLETED.\n";
  ASSERT_TRUE(has(r.out, closed + done)) << r.out;
  // The folder item is printed last.
  EXPECT_TRUE(shows(r.out.substr(r.out.find(done)), "details\\.path", "/in/run1/")) << r.out;
}

TEST_F(UploadTest, AnExistingFolderIsUploadedOnlyAfterY) {
  const std::string bytes = Make("run1/a.txt");
  const std::string folderId = store.AddFolder(P, "/in/run1/");
  // Just a lower-case y means yes. "Y", "yes" and an empty line all decline, and declining is a
  // normal end with status 0.
  struct Case {
    std::string answer;
    std::vector<std::string> flags;
    std::string line;
  } declined[] = {
      {"n", {}, "Folder exists and user did not want to overwrite.\n"},
      {"Y", {}, "Folder exists and user did not want to overwrite.\n"},
      {"yes", {}, "Folder exists and user did not want to overwrite.\n"},
      {"", {}, "Folder exists and user did not want to overwrite.\n"},
      {"n",
       {"--new-sample", "--sample-name", "s"},
       "Folder exists and user did not want to overwrite, No Sample was created.\n"},
  };
  for (const auto& c : declined) {
    SCOPED_TRACE(c.answer);
    rest.ClearRequests();
    std::vector<std::string> words{"run1", "/in/"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    // The line break is added to each answer, so the empty one is an empty line and not the end of
    // the input, which is treated differently.
    auto r = Upload(words, c.answer + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, HTTP + kPrompt + c.line);
    ASSERT_EQ(ServiceRequests().size(), 1u);  // the folder test alone
    // The folder is looked up without its final slash, although it is stored as /in/run1/.
    EXPECT_EQ(ServiceRequests()[0].QueryValue("filePath"), "/in/run1");
  }
  // The requests were cleared before each case, so this looks at the last one, the case with
  // --new-sample.
  EXPECT_EQ(To("POST", "/projects/prj-1/samples").size(), 0u);

  rest.ClearRequests();
  auto r = Upload({"run1", "/in/"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, kPrompt)) << r.out;
  // The folder item is created again, then a session opened on it.
  EXPECT_EQ(Bodies("POST", Data),
            std::vector<json>{json({{"name", "run1"}, {"dataType", "FOLDER"}, {"folderPath", "/in/"}})});
  EXPECT_TRUE(To("POST", Data + ":createFolderWithUploadSession").empty());
  EXPECT_EQ(To("POST", Data + "/fol.2/folderUploadSessions").size(), 1u);
  EXPECT_EQ(Object(prefix + P + "/in/run1/a.txt"), bytes);
  EXPECT_TRUE(has(r.out, "Uploaded 1 files. Session status: COMPLETED.\n")) << r.out;
  // The folder stored before the run must still be there, first in the list.
  EXPECT_EQ(store.DataIds(P).front(), folderId);
}

// No answer at all (a script whose standard input is /dev/null) is no "no": the run fails.
TEST_F(UploadTest, EndOfInputAtTheOverwriteQuestionFails) {
  Make("run1/a.txt");
  store.AddFolder(P, "/in/run1/");
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--new-sample", "--sample-name", "s"}}) {
    rest.ClearRequests();
    std::vector<std::string> words{"run1", "/in/"};
    words.insert(words.end(), flags.begin(), flags.end());
    // With no text at all, reading the answer meets the end of input at once. Unlike "n" this
    // gives status 1, and the message starts on a new line because the prompt left the line open.
    auto r = Upload(words, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + kPrompt + "\nNo answer given: standard input ended\n");
    EXPECT_EQ(ServiceRequests().size(), 1u);  // the folder test alone
  }
}

TEST_F(UploadTest, AnEmptyFolderCompletesASessionOfNoFiles) {
  fs::create_directories(local.path() + "/empty");
  auto r = Upload({"empty"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The number of workers does not exceed the number of files, so no files means no workers; the
  // session must be completed all the same, with a count of 0.
  EXPECT_TRUE(has(r.out, "Using: 0 workers to upload 0 files\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Uploaded 0 files. Session status: COMPLETED.\n")) << r.out;
  auto bodies = Bodies("POST", Data + "/fol.1/folderUploadSessions/fus.2:complete");
  EXPECT_EQ(bodies, std::vector<json>{json({{"numberOfExpectedUploadedFiles", 0}})});
}

TEST_F(UploadTest, AFolderIsNamedAfterWhatItsPathResolvesTo) {
  Make("data/f.txt");
  Make("other/g.txt");
  struct Case {
    std::string word;
    std::string cwd;  // below the local folder
    std::string name;
  } cases[] = {
      {"data/", "", "data"},      {".", "data", "data"},          {"./", "data", "data"},
      {"..", "data/sub", "data"}, {"data/../other", "", "other"},
  };
  // The ".." case runs from data/sub, so that folder must exist before the loop.
  fs::create_directories(local.path() + "/data/sub");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    rest.ClearRequests();
    // Each case gets a target of its own, /in0/, /in1/ and so on. A folder created by an earlier
    // case would bring up the overwrite question, and with no input the run would fail there.
    auto r = Upload({c.word, "/in" + std::to_string(n++) + "/"}, "", local.path() + "/" + c.cwd);
    ASSERT_EQ(r.status, 0) << r.out;
    auto bodies = Bodies("POST", Data + ":createFolderWithUploadSession");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["name"], c.name);
  }
}

TEST_F(UploadTest, AFolderTargetMustEndWithASlash) {
  Make("run1/a.txt");
  // For a file, "/in" would be the new file's path; for a folder it is refused, before the service
  // is asked for anything.
  auto r = Upload({"run1", "/in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Destination folder must end with a /\n");
  EXPECT_TRUE(ServiceRequests().empty());
}

TEST_F(UploadTest, CredentialsWithoutAnAwsPartAreRefused) {
  Make("a.txt");
  Make("run1/a.txt");
  // Two ways to have no AWS part: the key is missing, or it is there but null. Both must lead to
  // the message and not to a failed upload.
  for (const std::string creds : {R"({"rcloneTempCredentials":null})", R"({"awsTempCredentials":null})"}) {
    SCOPED_TRACE(creds);
    store.SetTempCredentials(creds);
    // The text lengths, 30 and 27, serve as distinct names such as /c30.txt and /f27/. The second
    // round thus does not meet an item left by the first, which for a folder would bring up the
    // overwrite question.
    auto r = Upload({"a.txt", "/c" + std::to_string(creds.size()) + ".txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + "You have no access to AWS to upload this file.\n");
    r = Upload({"run1", "/f" + std::to_string(creds.size()) + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, HTTP + "You have no access to AWS to upload this folder.\n");
  }
}

TEST_F(UploadTest, ACompletionThatTurnsFailedEndsTheCommand) {
  Make("run1/a.txt");
  Make("run1/b.txt");
  // The failure comes either with the first reply or after a CLOSED one. The list sizes 1 and 2
  // give the separate targets /s1/ and /s2/.
  for (const auto& statuses : {std::vector<std::string>{"FAILED"}, std::vector<std::string>{"CLOSED", "FAILED"}}) {
    SCOPED_TRACE(statuses.size());
    rest.ClearRequests();
    store.SetCompletedSessionStatuses(statuses);
    auto r = Upload({"run1", "/s" + std::to_string(statuses.size()) + "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out,
                    "Uploaded 2 files. Session status: FAILED.\n"
                    "folder upload session ended with status FAILED\n"))
        << r.out;
    // A failed session must end the run before the folder item is printed.
    EXPECT_FALSE(has(r.out, "details.path")) << r.out;
  }
}

TEST_F(UploadTest, AFailedCompletionIsRetriedASecondLater) {
  Make("run1/a.txt");
  // One scripted failure answers the first completion request; the next gets the normal reply,
  // which makes two requests in all.
  rest.Script("POST", kCompleteRoute, {FakeReply::Problem(503, "Unavailable", "try later")});
  auto r = Upload({"run1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(To("POST", Data + "/fol.1/folderUploadSessions/fus.2:complete").size(), 2u);
  EXPECT_TRUE(has(r.out, "Uploaded 1 files. Session status: COMPLETED.\n")) << r.out;
}

TEST_F(UploadTest, AFileThatFailsLeavesTheSessionOpen) {
  // A link to a file uploads its target; a link to a folder and a FIFO fail.
  const std::string target = Make("target.txt");
  Make("run1/a.txt");
  fs::create_symlink(local.path() + "/target.txt", local.path() + "/run1/file-link");
  fs::create_directories(local.path() + "/dir");
  fs::create_symlink(local.path() + "/dir", local.path() + "/run1/folder-link");
  // Opening a FIFO for reading normally blocks until something writes to it, and nothing does
  // here. The command must therefore find out the file type without waiting, or the test would
  // hang.
  ASSERT_EQ(::mkfifo((local.path() + "/run1/pipe").c_str(), 0600), 0);
  auto r = Upload({"run1", "/in/", "--num-workers", "4"});
  EXPECT_EQ(r.status, 1);
  // All four entries are counted as files, the links and the FIFO included; what cannot be
  // uploaded is found out by the workers.
  EXPECT_TRUE(has(r.out, "Using: 4 workers to upload 4 files\n")) << r.out;
  EXPECT_TRUE(has(
      r.out, "Failed to upload " + local.path() + "/run1/pipe: " + local.path() + "/run1/pipe is not a regular file\n"))
      << r.out;
  // The check stops after "read ", so the reason that follows may differ.
  EXPECT_TRUE(has(r.out, "Failed to upload " + local.path() + "/run1/folder-link: read ")) << r.out;
  EXPECT_EQ(Object(prefix + P + "/in/run1/file-link"), target);
  // Completing would declare a file count that was not reached, so no completion may be sent,
  // although other files did go up.
  EXPECT_TRUE(To("POST", Data + "/fol.1/folderUploadSessions/fus.2:complete").empty());

  // A single FIFO is refused before anything is created.
  rest.ClearRequests();
  r = Upload({"run1/pipe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "upload path is not a regular file: run1/pipe\n");
  EXPECT_TRUE(ServiceRequests().empty());
}

TEST_F(UploadTest, NumWorkersIsCappedAtSixtyFour) {
  // Seventy files are more than the cap, so the 64 in the output comes from the cap and not from
  // the number of files.
  for (int i = 0; i < 70; ++i) Make("many/f" + std::to_string(i), 10);
  auto r = Upload({"many", "--num-workers", "100000"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Using: 64 workers to upload 70 files\n")) << r.out;
}

// Without --num-workers, the share of the processors counts those the process
// may use: confined to one, one worker (two on a machine of 3 to 8).
TEST_F(UploadTest, TheWorkersFollowTheProcessorsTheProcessMayUse) {
  // With five files the file count cannot be what brings the workers down to one.
  for (int i = 0; i < 5; ++i) Make("run1/f" + std::to_string(i), 10);
  oneCpu = true;
  auto r = Upload({"run1", "/in/"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Using: 1 workers to upload 5 files\n")) << r.out;
  EXPECT_EQ(Object(prefix + P + "/in/run1/f4"), testsupport::ReadFile(local.path() + "/run1/f4"));
}

TEST_F(UploadTest, TheUploadIsLinkedToANewOrAnExistingSample) {
  Make("a.txt");
  // The comma in "u,1" must not split the tag: the request has to carry one user tag.
  auto r = Upload({"a.txt", "--new-sample", "--sample-name", "s-new", "--sample-description", "d", "--sample-user-tag",
                   "u,1", "--sample-technical-tag", "t1"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto created = Bodies("POST", "/projects/prj-1/samples");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["name"], "s-new");
  EXPECT_EQ(created[0]["description"], "d");
  EXPECT_EQ(created[0]["tags"]["userTags"], json::array({"u,1"}));
  EXPECT_EQ(created[0]["tags"]["technicalTags"], json::array({"t1"}));
  // The file just uploaded is the newest item, so its id is the last in the list.
  const std::string fileId = store.DataIds(P).back();
  ASSERT_TRUE(has(r.out, "Data successfully linked to sample: ")) << r.out;
  // 36 is the length of the searched text, so what remains starts with the sample id; the next
  // line cuts it at the line break.
  const std::string sampleId = r.out.substr(r.out.find("Data successfully linked to sample: ") + 36);
  const std::string id = sampleId.substr(0, sampleId.find('\n'));
  EXPECT_EQ(store.SampleData(P, id), std::vector<std::string>{fileId});
  EXPECT_EQ(To("POST", "/projects/prj-1/samples/" + id + ":complete").size(), 1u);

  // An existing sample by name: looked up before the local path is read.
  const std::string existing = store.AddSample(P, "old");
  Make("run1/b.txt");
  r = Upload({"run1", "/in/", "--existing-sample", "--sample-name", "old"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Data successfully linked to sample: " + existing + "\n")) << r.out;
  EXPECT_EQ(store.SampleData(P, existing).size(), 1u);
  // The HTTP text before the message shows that the service was asked for the sample before the
  // missing local path was noticed. Without a sample flag, a missing path is reported with no
  // request at all.
  r = Upload({"nothing-here", "--existing-sample", "--sample-name", "old"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "nothing-here does not exist\n");
}

TEST_F(UploadTest, PathsOfAFolderThatCannotBeReadAreNamedAndTheRunFails) {
  std::map<std::string, std::string> files;
  for (const char* rel : {"a.txt", "deep/shallow.txt", "z.txt"}) files[rel] = Make(std::string("run1/") + rel);
  Make("run1/locked/secret.txt");
  // With mode 0 the owner cannot list the folder either. The mode is set back right after the run,
  // before the checks, so that the temporary folder can be removed again.
  ASSERT_EQ(::chmod((local.path() + "/run1/locked").c_str(), 0), 0);
  // The helper returns the path that is too long for the system to take, or an empty text if it
  // could not build one. It is the second unreadable path, failing for another reason than
  // permissions.
  const std::string tooLong = testsupport::MakeDeepFolders(local.path() + "/run1/deep", "bottom.txt");
  ASSERT_FALSE(tooLong.empty());
  permissionsBind = true;

  auto r = Upload({"run1", "/in/"});
  ::chmod((local.path() + "/run1/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.out;
  // The rest goes up and the session is completed with it.
  EXPECT_TRUE(has(r.out, " workers to upload 3 files\n")) << r.out;
  const std::string sessionPrefix = prefix + P + "/in/run1/";
  for (const auto& [rel, bytes] : files) EXPECT_EQ(Object(sessionPrefix + rel), bytes) << rel;
  // The count is that of the files found and uploaded; the two skipped paths are not part of it.
  EXPECT_EQ(Bodies("POST", Data + "/fol.1/folderUploadSessions/fus.2:complete"),
            std::vector<json>{json({{"numberOfExpectedUploadedFiles", 3}})});
  // Then one line for each path left out, in the walk's order, and the failure; no item, no sample step.
  const std::string deepLine = "Skipped " + tooLong + ": File name too long\n";
  const std::string lockedLine = "Skipped " + local.path() + "/run1/locked: Permission denied\n";
  // The deep path comes before the locked folder because "deep" sorts before "locked". The session
  // status is printed first: it is completed although the run ends with status 1.
  const std::string tail = "Uploaded 3 files. Session status: COMPLETED.\n" + deepLine + lockedLine +
                           "2 paths below run1 could not be read and were not uploaded\n";
  EXPECT_TRUE(has(r.out, tail)) << r.out;
  EXPECT_FALSE(has(r.out, "details.path")) << r.out;
  // The locked folder cannot be listed, so the name of the file inside it must not turn up.
  EXPECT_FALSE(has(r.out, "secret")) << r.out;

  // A file that fails as well: the session stays open, the paths are still named, the file's error ends the run.
  Make("run2/a.txt");
  Make("run2/locked/secret.txt");
  ASSERT_EQ(::chmod((local.path() + "/run2/locked").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((local.path() + "/run2/pipe").c_str(), 0600), 0);
  rest.ClearRequests();
  r = Upload({"run2", "/in/"});
  ::chmod((local.path() + "/run2/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.out;
  // The search covers the targets of all requests, so it needs no folder or session id, which go
  // on counting from the first upload.
  for (const auto& q : ServiceRequests()) EXPECT_EQ(q.target.find(":complete"), std::string::npos) << q.target;
  const std::string pipe = local.path() + "/run2/pipe";
  // The skipped folder is named first, and the error of the file that failed is the last word of
  // the run.
  EXPECT_TRUE(
      has(r.out, "Skipped " + local.path() + "/run2/locked: Permission denied\n" + pipe + " is not a regular file\n"))
      << r.out;
}

TEST_F(UploadTest, AFolderThatCannotBeListedIsRefusedBeforeAnyRequest) {
  Make("run1/a.txt");
  ASSERT_EQ(::chmod((local.path() + "/run1").c_str(), 0), 0);
  permissionsBind = true;
  // A folder below the uploaded one is skipped when it cannot be read; the uploaded folder itself
  // is an error at once. The message gives its full path although just "run1" was typed.
  auto r = Upload({"run1", "/in/"});
  ::chmod((local.path() + "/run1").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "open " + local.path() + "/run1: Permission denied\n");
  EXPECT_TRUE(ServiceRequests().empty());
}

TEST_F(UploadTest, AFileThatCannotBeReadCreatesAndRequestsNothing) {
  Make("a.txt");
  ASSERT_EQ(::chmod((local.path() + "/a.txt").c_str(), 0), 0);
  // The second case targets this item, so the check is made for a replacement as well as for a new
  // file.
  store.AddFile(P, "/in/a.txt");
  permissionsBind = true;
  struct Case {
    std::vector<std::string> words;
    std::string out;
  } cases[] = {
      // A new item and an existing one.
      {{"a.txt", "/new.txt"}, "open a.txt: Permission denied\n"},
      {{"a.txt", "/in/"}, "open a.txt: Permission denied\n"},
      // Opens, but its first read fails.
      {{"/proc/self/mem", "/mem.bin"}, "read /proc/self/mem: Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    rest.ClearRequests();
    auto r = Upload(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(ServiceRequests().empty());
  }
  ::chmod((local.path() + "/a.txt").c_str(), 0644);
}

// Local paths that would drive the terminal (here a folder above the one
// uploaded) are shown escaped in the progress lines.
TEST_F(UploadTest, NamesThatWouldDriveTheTerminalAreShownEscaped) {
  // The folder name holds an escape sequence that sets the window title, one that clears the
  // screen, a bell and a line break. The brackets are not hex digits, so they end each \x1b.
  const std::string parent = "p\x1b]0;owned\a\x1b[2J\nq";
  const std::string a = Make(parent + "/run1/a.txt"), b = Make(parent + "/run1/b.txt");
  // The command starts inside the odd folder and is given just "run1", so the control characters
  // can reach the output only through the full path it works out.
  auto r = Upload({"run1", "/in/"}, "", local.path() + "/" + parent);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(HasRawControls(r.out)) << r.out;
  const auto lines = testsupport::Lines(r.out);
  for (const char* name : {"a.txt", "b.txt"}) {
    // In the raw string the backslashes are plain text: the output must show \x1b, \a and \n as
    // written characters. An unescaped line break would also split the progress line, and the
    // count of one would fail.
    const std::string path = local.path() + R"(/p\x1b]0;owned\a\x1b[2J\nq/run1/)" + name;
    const std::string worker = testsupport::TimeRe + ": \\[[0-9]+\\]  ";
    EXPECT_EQ(testsupport::CountMatching(lines, worker + testsupport::QuoteRe("Uploading " + path)), 1u) << r.out;
    EXPECT_EQ(testsupport::CountMatching(
                  lines, worker + testsupport::QuoteRe("Uploaded " + path + " to /in/ in ") + testsupport::DurationRe),
              1u)
        << r.out;
  }
  // The folder above the uploaded one has no part in the object key.
  EXPECT_EQ(Object(prefix + P + "/in/run1/a.txt"), a);
  EXPECT_EQ(Object(prefix + P + "/in/run1/b.txt"), b);
}

// Kept apart from UploadTest because the help page needs no S3 server, so this test also runs
// where the others are skipped.
class UploadHelpTest : public DataTest {};

TEST_F(UploadHelpTest, TheHelpPageShowsTheUseTheLongTextAndTheFlags) {
  auto r = Run({"projectdata", "upload", "--help"});
  ASSERT_EQ(r.status, 0);
  // The comparison ends before the global flags, so a change to those does not touch this test.
  EXPECT_EQ(r.out.substr(0, r.out.find("Global Flags:")),
            "Upload a file/folder.  For files : if the target path does not already exist, it will be created "
            "automatically. For folders : overwrite will need to be acknowledged. Argument \"veskpath\" is optional.\n"
            "\n"
            "Usage:\n"
            "  veskv2 projectdata upload [local path] [veskpath] [flags]\n"
            "\n"
            "Flags:\n"
            "      --existing-sample                    Link to existing sample\n"
            "  -h, --help                               help for upload\n"
            "      --new-sample                         Create and link to new sample\n"
            "      --num-workers int                    number of workers to parallelize.  Default calculated based on "
            "CPUs available.\n"
            "      --project-id string                  project ID to set current project context\n"
            "      --sample-description string          Set Sample Description for new sample\n"
            "      --sample-id string                   Set Sample id of existing sample\n"
            "      --sample-name string                 Set Sample name for new sample or from existing sample\n"
            "      --sample-technical-tag stringArray   Set Sample Technical tag for new sample\n"
            "      --sample-user-tag stringArray        Set Sample User tag for new sample\n"
            "\n");
}

}  // namespace
}  // namespace cmdse2e
