// The projectdata commands that act on one item: create, get, delete,
// archive, unarchive, link, unlink, downloadurl, temporarycredentials and
// folderuploadsession.
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using json = nlohmann::json;

// Runs the single-item projectdata commands against a fake REST service and compares exit status,
// printed text, the requests sent and the stored records. Each test starts with one folder and one
// file inside it, added to project P, and refers to them by the ids the store returned. A reply
// scripted on a route takes the place of the store's own answer, which is how the service errors
// are produced. Output that follows a request starts with HTTP, so the tests strip that prefix
// before parsing JSON, while errors found before any request come without it.
class ItemsTest : public DataTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below already use the store. The folder is
    // added before the file whose path lies in it.
    DataTest::SetUp();
    folder = store.AddFolder(P, "/runs/");
    file = store.AddFile(P, "/runs/a.txt", 42);
  }
  std::string Status(const std::string& project, const std::string& id) const {
    // Looks the item up afresh on every call, so a test can follow it through several commands. An
    // item the project doesn't hold gives "(gone)", one whose details lack a status gives "", and
    // one without details makes value() throw.
    auto text = store.DataJson(project, id);
    return text ? json::parse(*text)["details"].value("status", "") : "(gone)";
  }
  std::string folder, file;
};

TEST_F(ItemsTest, CreateSendsTheNameTypeFolderAndFormat) {
  struct Case {
    std::vector<std::string> args;
    json body;
  };
  // The type and format are expected in upper case however they were typed: "Folder" goes out as
  // FOLDER and "bam" as BAM. The last case gives both a folder id and a folder path, and just the
  // id may reach the body. Options that weren't given must be absent, not sent empty. The name has
  // to stay the second word, as the loop reads it from args[1].
  const Case cases[] = {
      {{"create", "new.txt", "--data-type", "file"}, {{"dataType", "FILE"}, {"name", "new.txt"}}},
      {{"create", "sub", "--data-type", "Folder", "--folder-path", "/runs/"},
       {{"dataType", "FOLDER"}, {"folderPath", "/runs/"}, {"name", "sub"}}},
      {{"create", "b.bam", "--data-type", "FILE", "--folder-id", folder, "--folder-path", "/", "--format", "bam"},
       {{"dataType", "FILE"}, {"folderId", folder}, {"formatCode", "BAM"}, {"name", "b.bam"}}},
  };
  for (const Case& c : cases) {
    // Without this the POST of the previous case would still be counted and the size check below
    // would fail from the second case on.
    rest.ClearRequests();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "json"});
    auto r = RunData(args);
    ASSERT_EQ(r.status, 0) << c.args[1] << r.out;
    auto sent = To("POST", Data);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0].body), c.body) << c.args[1];
    // The created item's data part.
    json printed = json::parse(r.out.substr(HTTP.size()));
    EXPECT_EQ(printed["details"]["name"], c.args[1]) << r.out;
    // Looks the printed id up in the store, which shows that the id belongs to a record that
    // really exists in P and isn't just an echo of the request.
    EXPECT_TRUE(store.DataJson(P, printed.value("id", ""))) << r.out;
  }

  rest.ClearRequests();
  // The message shows DIR for the typed "dir", so the value is upper-cased before it is checked.
  // The check must come before any request.
  auto r = RunData({"create", "x", "--data-type", "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Value : DIR. Data type can only contain the values 'FILE','FOLDER'\n");
  EXPECT_TRUE(Sent().empty());

  r = RunData({"create", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "required flag(s) \"data-type\" not set\n");

  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data",
              {FakeReply::Problem(409, "Conflict", "name taken", "ref-c")});
  r = RunData({"create", "x", "--data-type", "file"});
  EXPECT_EQ(r.status, 1);
  // The error text is built from the HTTP status line, the problem's title, its detail and its
  // reference. "Conflict" appears twice because the 409 reason phrase and the title happen to be
  // the same word.
  EXPECT_EQ(r.out, HTTP + "Error in Create project data service : 409 Conflict : Conflict : name taken (ref. ref-c)\n");
}

TEST_F(ItemsTest, GetPrintsTheDataPartAndReportsAMissingItem) {
  auto r = RunData({"get", file, "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json printed = json::parse(r.out.substr(HTTP.size()));
  // Compares the whole record, so a field that the command dropped, added or renamed would fail
  // here too.
  EXPECT_EQ(printed, json::parse(*store.DataJson(P, file)));

  struct Case {
    std::string arg;
    FakeReply reply;
    std::string out;
  };
  // A 404 gets a message of its own that leaves out the service's title, detail and reference and
  // repeats the argument as typed, so a path stays a path. Other statuses, here 401, use the
  // general form with the reference.
  const Case cases[] = {
      {file, FakeReply::Problem(404, "Not Found", "gone", "r1"),
       "No data found for project id prj-1 and data id " + file + "\n"},
      {"/runs/a.txt", FakeReply::Problem(404, "Not Found", "gone", "r1"),
       "No data found for project id prj-1 and data id /runs/a.txt\n"},
      {file, FakeReply::Problem(401, "Unauthorized", "expired", "r2"),
       "Error in get data for an id : 401 Unauthorized : Unauthorized : expired (ref. r2)\n"},
  };
  for (const Case& c : cases) {
    rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}", {c.reply});
    r = RunData({"get", c.arg});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_EQ(r.out, HTTP + c.out) << c.arg;
  }
}

TEST_F(ItemsTest, DeleteArchiveAndUnarchiveActOnTheFirstWordAndPrintNothing) {
  // The steps build on each other: the file is archived, made available again by its path, then
  // deleted by its id. The extra word must neither cause an error nor be acted on.
  auto r = RunData({"archive", file, "ignored"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(Status(P, file), "ARCHIVED");
  r = RunData({"unarchive", "/runs/a.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Status(P, file), "AVAILABLE");
  // The second word names a real folder, so acting on it would show. The folder's status is
  // checked below to prove that it was left alone.
  r = RunData({"delete", file, "/runs/"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(Status(P, file), "(gone)");
  EXPECT_EQ(Status(P, folder), "AVAILABLE");

  for (const std::string command : {"delete", "archive", "unarchive", "downloadurl"}) {
    r = RunData({command});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "requires at least 1 arg(s), only received 0\n") << command;
  }
}

TEST_F(ItemsTest, RefusedActionsCarryTheirPrefix) {
  struct Case {
    std::string command;
    std::string route;
    std::string prefix;
  };
  // Built at run time because the folder's id isn't known until SetUp has added it.
  const std::string of = folder + " of project id prj-1";
  // Four prefixes end with the project id and the last ends with a space. As the loop appends ":
  // 500", the output reads "prj-1: 500" for the first four but "service : 500" for the
  // credentials, and that space is part of the expected text.
  const Case cases[] = {
      {"delete", ":delete", "Error during delete for data id : " + of},
      {"archive", ":archive", "Error during archive for data id : " + of},
      {"unarchive", ":unarchive", "Error during unarchive for data id : " + of},
      {"downloadurl", ":createDownloadUrl", "Error during get download url for data id : " + of},
      {"temporarycredentials", ":createTemporaryCredentials", "Error in get temporary credentials service "},
  };
  for (const Case& c : cases) {
    rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}" + c.route,
                {FakeReply::Problem(500, "Broken", "disk", "ref-x")});
    auto r = RunData({c.command, folder});
    EXPECT_EQ(r.status, 1) << c.command;
    // The title "Broken" differs from the reason phrase of status 500, which shows that the two
    // parts come from different places in the reply.
    EXPECT_EQ(r.out, HTTP + c.prefix + ": 500 Internal Server Error : Broken : disk (ref. ref-x)\n") << c.command;
  }
}

TEST_F(ItemsTest, DownloadUrlAndTemporaryCredentialsPrintTheRecord) {
  auto r = RunData({"downloadurl", "/runs/a.txt", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json url = json::parse(r.out.substr(HTTP.size()));
  ASSERT_EQ(url.size(), 1u);
  // rfind with position 0 can match just at the start, so this is a prefix test. The rest of the
  // URL is left open.
  EXPECT_EQ(url["url"].get<std::string>().rfind("http://" + rest.HostPort() + "/download/", 0), 0u) << url;

  // The nested object is expected as dotted keys in alphabetical order, not in the order given
  // here, and the null member yields no row. Keys are padded to the longest one,
  // awsTempCredentials.objectPrefix with 31 characters, followed by one space.
  store.SetTempCredentials(R"({"awsTempCredentials":{"accessKey":"AK","secretKey":"SK","sessionToken":"ST",
    "region":"eu-1","bucket":"b","objectPrefix":"p/"},"rcloneTempCredentials":null})");
  r = RunData({"temporarycredentials", file});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP +
                       "awsTempCredentials.accessKey    AK\n"
                       "awsTempCredentials.bucket       b\n"
                       "awsTempCredentials.objectPrefix p/\n"
                       "awsTempCredentials.region       eu-1\n"
                       "awsTempCredentials.secretKey    SK\n"
                       "awsTempCredentials.sessionToken ST\n");
}

TEST_F(ItemsTest, LinkResolvesPathsInTheSourceProjectAndUnlinkInTheCurrentOne) {
  const std::string other = store.AddFile("prj-2", "/shared/s.txt");
  auto r = RunData({"link", "/shared/s.txt", "--source-project-id", "prj-2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  // The order matters: the path is first looked up in prj-2, split into folder "/shared" and the
  // exact file name "s.txt", and the id found there is then posted to prj-1.
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{
                "GET /vesk/rest/api/projects/prj-2/data?filePath=%2Fshared&filename=s.txt&filenameMatchMode=EXACT",
                "POST /vesk/rest/api/projects/prj-1/data/" + other}));
  EXPECT_TRUE(store.DataJson(P, other));

  rest.ClearRequests();
  // Works by path because the link above made the item visible in prj-1. Just the last request is
  // compared, as the lookup of the path comes before it.
  r = RunData({"unlink", "/shared/s.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(Sent().back(), "POST /vesk/rest/api/projects/prj-1/data/" + other + ":unlink");
  EXPECT_FALSE(store.DataJson(P, other));
  // Unlinking must take away the link and leave the item in its source project.
  EXPECT_TRUE(store.DataJson("prj-2", other));

  // An id needs no source project.
  rest.ClearRequests();
  r = RunData({"link", other});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Sent(), (std::vector<std::string>{"POST /vesk/rest/api/projects/prj-1/data/" + other}));

  // A path without a source project is refused before any request.
  rest.ClearRequests();
  r = RunData({"link", "/shared/s.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "source-project-id is mandatory when using source path.\n");
  EXPECT_TRUE(Sent().empty());

  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}:unlink",
              {FakeReply::Problem(400, "Bad Request", "owned here", "ref-u")});
  // Unlike delete or archive, a refused unlink prints the service's error with no leading text of
  // its own.
  r = RunData({"unlink", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "400 Bad Request : Bad Request : owned here (ref. ref-u)\n");

  r = RunData({"link", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 2\n");
}

TEST_F(ItemsTest, FolderUploadSessionReadsTheGivenProjectAndPrintsTheStatus) {
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{sessionId}",
              {FakeReply::Json(R"({"id":"s-1","status":"CLOSED","timeCreated":"2024-03-01T12:00:00Z",
                                  "timeSessionExpires":"2024-03-02T12:00:00Z"})")});
  // The project comes from the first word, so prj-7 must appear in the request and not P. The
  // slash in "d/1" has to be encoded as %2F, or it would split the id into two path segments. JSON
  // output is asked for, yet the same plain status line is expected.
  auto r = RunData({"folderuploadsession", "prj-7", "d/1", "s-1", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + "Status of upload sessions :  CLOSED\n");
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"GET /vesk/rest/api/projects/prj-7/data/d%2F1/folderUploadSessions/s-1"}));

  // The status comes from the service: shown escaped.
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{sessionId}",
              {FakeReply::Json(R"({"id":"s-1","status":"CLOSED\u001b]0;t\u0007\nCOMPLETED"})")});
  r = RunData({"folderuploadsession", "prj-7", "d-1", "s-1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + "Status of upload sessions :  CLOSED\\x1b]0;t\\a\\nCOMPLETED\n");

  // No scripted reply is left for this call, so the fake service answers for the unknown session
  // itself.
  r = RunData({"folderuploadsession", "prj-7", "d-1", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "404 Not Found : Not Found : Folder upload session not found (ref. ref-404)\n");

  r = RunData({"folderuploadsession", "prj-7", "d-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "accepts 3 arg(s), received 2\n");
}

TEST_F(ItemsTest, TheGroupPageListsItsCommands) {
  auto r = Run({"projectdata"});
  ASSERT_EQ(r.status, 0);
  // The text runs from the heading to the blank line after the last command, so adding, removing
  // or renaming a command breaks it. Several descriptions end in a space, which is part of the
  // expected output. The rest of the page isn't compared here.
  EXPECT_NE(r.out.find("Available Commands:\n"
                       "  archive              archive data \n"
                       "  copy                 Copy data to a project\n"
                       "  create               Create data id for a project\n"
                       "  delete               delete data \n"
                       "  download             Download a file/folder\n"
                       "  downloadurl          get download url \n"
                       "  folderuploadsession  Get details of a folder upload\n"
                       "  get                  Get details of a data\n"
                       "  link                 Link data to a project\n"
                       "  list                 List data \n"
                       "  mount                Mount project data \n"
                       "  move                 Move data to a project\n"
                       "  temporarycredentials fetch temporal credentials for data\n"
                       "  unarchive            unarchive data \n"
                       "  unlink               Unlink data to a project\n"
                       "  unmount              Unmount project data \n"
                       "  update               Updates the details of a data\n"
                       "  upload               Upload a file/folder\n\n"),
            std::string::npos)
      << r.out;
  r = Run({"projectdata", "folderuploadsession", "--help"});
  EXPECT_NE(r.out.find("Usage:\n  veskv2 projectdata folderuploadsession [project id] [data id] [folder upload session "
                       "id] [flags]\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ItemsTest, ANeededProjectIdIsCheckedAfterTheWordCount) {
  for (const std::string command : {"get", "delete", "link", "copy", "move", "list", "update"}) {
    // Uses Run and passes no project id. One word satisfies the word count of each of these
    // commands, so the missing project is the error that remains.
    auto r = Run({"projectdata", command, "x"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "Project Id is not available.\n") << command;
  }
  // Both the word and the project are missing here, and the word count must be the one reported.
  auto r = Run({"projectdata", "get"});
  EXPECT_EQ(r.out, "accepts 1 arg(s), received 0\n");
  // The requests were never cleared, so this covers the loop above as well.
  EXPECT_TRUE(ServiceRequests().empty());
}

}  // namespace
}  // namespace cmdse2e
