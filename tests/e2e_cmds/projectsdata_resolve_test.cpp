// Naming a data item by platform path or data id, as every projectdata
// command does: the one narrow list request of a path, the exact comparison,
// paths shared by several items, and the fallback of a read by id.
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

const std::string kList = "GET /vesk/rest/api/projects/prj-1/data";
const std::string kItem = "GET /vesk/rest/api/projects/prj-1/data/";

class ResolveTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    folder = store.AddFolder(P, "/runs/");
    file = store.AddFile(P, "/runs/a.txt");
    store.AddFile(P, "/runs/A.txt");
    store.AddFile(P, "/runsX/a.txt");
    store.AddFile(P, "/runs/a.txt.bak");
    root = store.AddFile(P, "/c.txt");
  }
  // The id that get printed as JSON.
  static std::string PrintedId(const testsupport::RunResult& r) {
    return nlohmann::json::parse(r.out.substr(HTTP.size())).value("id", "");
  }
  std::string folder, file, root;
};

// A path costs one list request narrowed to its folder and exact name (or to
// the folder path), then the read by the id found.
TEST_F(ResolveTest, APathIsLookedUpWithOneNarrowListRequest) {
  struct Case {
    std::string path;
    std::string query;
    std::string id;
  };
  const Case cases[] = {
      {"/runs/a.txt", "?filePath=%2Fruns&filename=a.txt&filenameMatchMode=EXACT", file},
      {"/runs/", "?filePath=%2Fruns%2F", folder},
      {"/c.txt", "?filePath=%2F&filename=c.txt&filenameMatchMode=EXACT", root},
      // The folder part as the host's path functions give it.
      {"/runs\\x/a.txt", "?filePath=%2Fruns%2Fx&filename=a.txt&filenameMatchMode=EXACT", ""},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = RunData({"get", c.path, "-o", "json"});
    if (c.id.empty()) {
      // Only a stored path equal to the text itself is taken.
      EXPECT_EQ(r.status, 1) << c.path;
      EXPECT_EQ(r.out, HTTP + "No data found for path <" + c.path + ">. Path is case sensitive.\n") << c.path;
      EXPECT_EQ(Sent(), (std::vector<std::string>{kList + c.query})) << c.path;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.path << r.out;
    EXPECT_EQ(PrintedId(r), c.id) << c.path;
    EXPECT_EQ(Sent(), (std::vector<std::string>{kList + c.query, kItem + c.id})) << c.path;
  }

  // An id is read at once.
  rest.ClearRequests();
  auto r = RunData({"get", file, "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(PrintedId(r), file);
  EXPECT_EQ(Sent(), (std::vector<std::string>{kItem + file}));
}

TEST_F(ResolveTest, OnlyTheExactStoredPathMatches) {
  for (const std::string path : {"/runs", "/RUNS/a.txt", "/runs/A.TXT", "/runs/a", "/nowhere/"}) {
    rest.ClearRequests();
    auto r = RunData({"get", path});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, HTTP + "No data found for path <" + path + ">. Path is case sensitive.\n") << path;
    EXPECT_EQ(Sent().size(), 1u) << path;
  }
}

TEST_F(ResolveTest, AFailedLookupNamesThePath) {
  rest.Script("GET", "/vesk/rest/api/projects/prj-1/data",
              {FakeReply::Problem(503, "Unavailable", "index rebuilding", "ref-7")});
  auto r = RunData({"get", "/runs/a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP +
                       "Error in get data for path /runs/a.txt: 503 Service Unavailable : Unavailable : index "
                       "rebuilding (ref. ref-7)\n");
  EXPECT_EQ(Sent().size(), 1u);
}

// Several items on one path: their table and the hint, nothing done, exit 1.
TEST_F(ResolveTest, APathSharedBySeveralItemsListsThemAndDoesNothing) {
  const std::string one = store.AddDataJson(
      P, R"({"id":"dup-1","details":{"name":"d.txt","path":"/d.txt","dataType":"FILE","owningProjectId":"prj-1",
             "owningProjectName":"first"}})");
  const std::string two = store.AddDataJson(
      P, R"({"id":"dup-22","details":{"name":"d.txt","path":"/d.txt","dataType":"FILE","owningProjectId":"prj-9"}})");
  const std::string table = B + "DATA ID" + R + " \t" + B + "PATH  " + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" +
                            B + "OWNING PROJECT" + R + "  \n" +
                            "dup-1  \t/d.txt\tprj-1            \tfirst         \t\n"
                            "dup-22 \t/d.txt\tprj-9            \t              \t\n"
                            "No of items :  2\n"
                            "Recurring project data path found. Please rerun the command with data id instead.\n";
  const std::string lookup = kList + "?filePath=%2F&filename=d.txt&filenameMatchMode=EXACT";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sent;
  };
  const std::string readAsId = kItem + "%2Fd.txt";
  const Case cases[] = {
      {{"get", "/d.txt", "-o", "json"}, {lookup}},
      {{"update", "/d.txt", "--add-user-tag", "x"}, {lookup}},
      {{"delete", "/d.txt"}, {readAsId, lookup}},
      {{"archive", "/d.txt"}, {readAsId, lookup}},
      {{"downloadurl", "/d.txt"}, {readAsId, lookup}},
      {{"temporarycredentials", "/d.txt"}, {readAsId, lookup}},
      {{"unlink", "/d.txt"}, {lookup}},
      {{"link", "/d.txt", "--source-project-id", P}, {lookup}},
      {{"copy", "/d.txt", "--source-project-id", P}, {lookup}},
      {{"move", "/d.txt", "--source-project-id", P}, {lookup}},
      {{"copy", file, "--destination-folder", "/d.txt"}, {lookup}},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = RunData(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, HTTP + table) << c.args[0];
    EXPECT_EQ(Sent(), c.sent) << c.args[0];
  }
  EXPECT_TRUE(store.DataJson(P, one) && store.DataJson(P, two));
}

// delete, archive, unarchive, downloadurl and temporarycredentials read the
// text as an id first and look it up as a path when the read says 404 or the
// text is a path; any other failed read is reported as it is.
TEST_F(ResolveTest, ReadByIdFallsBackToThePathOnlyFor404OrAPath) {
  const std::string lookupA = kList + "?filePath=%2Fruns&filename=a.txt&filenameMatchMode=EXACT";
  // A path: the failed read, the lookup, the action.
  auto r = RunData({"archive", "/runs/a.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP);
  EXPECT_EQ(Sent(), (std::vector<std::string>{kItem + "%2Fruns%2Fa.txt", lookupA,
                                              "POST /vesk/rest/api/projects/prj-1/data/" + file + ":archive"}));

  // An unknown id: looked up as a name in ".", which no stored path equals.
  rest.ClearRequests();
  r = RunData({"unarchive", "no-such-id"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No data found for path <no-such-id>. Path is case sensitive.\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{kItem + "no-such-id",
                                              kList + "?filePath=.&filename=no-such-id&filenameMatchMode=EXACT"}));

  // A refused read of an id is that read's error; nothing is looked up.
  rest.ClearRequests();
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}",
              {FakeReply::Problem(403, "Forbidden", "no access to this project", "ref-3")});
  r = RunData({"delete", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP +
                       "Error in get data for an id : 403 Forbidden : Forbidden : no access to this project (ref. "
                       "ref-3)\n");
  EXPECT_EQ(Sent(), (std::vector<std::string>{kItem + file}));
  EXPECT_TRUE(store.DataJson(P, file));

  // A path still falls back whatever the read said.
  rest.ClearRequests();
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}",
              {FakeReply::Problem(500, "Server error", "boom", "ref-5")});
  r = RunData({"delete", "/runs/a.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(store.DataJson(P, file));
}

// A path with a "." or ".." element, or an empty one ("//"), would be looked
// up cleaned but stored as typed: every command refuses it, naming it, before
// any request, and create refuses a name that is not one element. A data id
// is not a path and stays as it is.
TEST_F(ResolveTest, APathWithDotOrEmptyElementsIsRefusedBeforeAnyRequest) {
  testsupport::TempDir local;
  testsupport::WriteFile(local.path() + "/a.txt", "a");
  std::filesystem::create_directory(local.path() + "/dir");
  auto dots = [](const std::string& path) {
    return "The path " + path + " holds a \".\" or \"..\" element; give the path without them";
  };
  auto empty = [](const std::string& path) {
    return "The path " + path + " holds an empty element; give the path without \"//\"";
  };
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"get", "/x/../runs/a.txt"}, dots("/x/../runs/a.txt")},
      {{"update", "/runs/./a.txt"}, dots("/runs/./a.txt")},
      {{"delete", "/runs/.."}, dots("/runs/..")},
      {{"archive", "/./c.txt"}, dots("/./c.txt")},
      {{"downloadurl", "/runs/../c.txt"}, dots("/runs/../c.txt")},
      {{"link", "/../c.txt", "--source-project-id", "prj-2"}, dots("/../c.txt")},
      {{"unlink", "/runs/./"}, dots("/runs/./")},
      {{"copy", "/runs/a.txt", "--source-project-id", P, "--destination-folder", "/x/../runs/"}, dots("/x/../runs/")},
      {{"move", "/runs/../c.txt", "--source-project-id", P}, dots("/runs/../c.txt")},
      {{"move", folder, "--destination-folder", "/runs/./"}, dots("/runs/./")},
      {{"download", "/x/../runs/*", local.path()}, dots("/x/../runs/")},
      {{"upload", local.path() + "/a.txt", "/x/../runs/"}, dots("/x/../runs/")},
      {{"upload", local.path() + "/dir", "/x/../y/"}, dots("/x/../y/")},
      {{"upload", local.path() + "/a.txt", "/runs/.", "--existing-sample", "--sample-name", "s"}, dots("/runs/.")},
      {{"create", "bb", "--data-type", "FOLDER", "--folder-path", "/a/../"}, dots("/a/../")},
      {{"create", "bb", "--data-type", "FILE", "--folder-path", "runs/."}, dots("runs/.")},
      // Empty elements, wherever a path is given.
      {{"get", "//runs/a.txt"}, empty("//runs/a.txt")},
      {{"get", "/runs//a.txt"}, empty("/runs//a.txt")},
      {{"update", "/runs//a.txt"}, empty("/runs//a.txt")},
      {{"delete", "/runs//"}, empty("/runs//")},
      {{"temporarycredentials", "/runs//a.txt"}, empty("/runs//a.txt")},
      {{"unlink", "//"}, empty("//")},
      {{"copy", "/runs//a.txt", "--source-project-id", P}, empty("/runs//a.txt")},
      {{"copy", file, "--destination-folder", "/runs//"}, empty("/runs//")},
      {{"move", file, "--destination-folder", "/a//b/"}, empty("/a//b/")},
      {{"download", "/runs//*", local.path()}, empty("/runs//")},
      {{"upload", local.path() + "/a.txt", "/a//b/"}, empty("/a//b/")},
      {{"upload", local.path() + "/dir", "//y/"}, empty("//y/")},
      {{"create", "bb", "--data-type", "FOLDER", "--folder-path", "/a//b/"}, empty("/a//b/")},
      // The path is shown as outside text is: its control characters escaped.
      {{"get", "/runs//a\n.txt"}, empty("/runs//a\\n.txt")},
      // A new item's name is one element.
      {{"create", "..", "--data-type", "FOLDER"}, "The name .. is \".\" or \"..\"; give the item another name"},
      {{"create", ".", "--data-type", "FILE", "--folder-path", "/runs/"},
       "The name . is \".\" or \"..\"; give the item another name"},
      {{"create", "a/b.txt", "--data-type", "FILE"},
       "The name a/b.txt holds a \"/\"; give its folder with --folder-path"},
      {{"create", "/b/", "--data-type", "FOLDER"}, "The name /b/ holds a \"/\"; give its folder with --folder-path"},
      {{"create", "", "--data-type", "FILE"}, "The name must not be empty"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    auto r = RunData(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.line;
    EXPECT_EQ(r.out, c.line + "\n") << c.args[0];
    EXPECT_TRUE(rest.Requests().empty()) << c.args[0] << " " << c.line;
  }
  // Dots within a name are a name; a text without a leading "/" is a data id.
  auto r = RunData({"get", "/runs/..a.txt"});
  EXPECT_EQ(r.out, HTTP + "No data found for path </runs/..a.txt>. Path is case sensitive.\n");
  r = RunData({"delete", "../c.txt"});
  EXPECT_EQ(r.out, HTTP + "No data found for path <../c.txt>. Path is case sensitive.\n");
  r = RunData({"create", "..a", "--data-type", "FILE", "--folder-path", "/runs/", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out.substr(HTTP.size()))["details"].value("path", ""), "/runs/..a");
}

// Paths that the service gives are taken as they come: a folder named by its
// id whose stored paths hold an empty element comes down.
TEST_F(ResolveTest, APathFromTheServiceIsNotRefused) {
  const std::string odd = store.AddFolder(P, "/x//y/");
  store.SetContent(P, store.AddFile(P, "/x//y/f.txt"), "f");
  testsupport::TempDir local;
  auto r = RunData({"download", odd, local.path(), "--exclude-source-path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(local.path() + "/f.txt"), "f");
}

TEST_F(ResolveTest, AnEmptyArgumentIsRefusedBeforeAnyRequest) {
  const std::vector<std::string> commands = {
      "get",  "update", "delete", "archive", "unarchive", "downloadurl", "temporarycredentials",
      "link", "unlink", "copy",   "move",    "list"};
  for (const std::string& command : commands) {
    rest.ClearRequests();
    auto r = RunData({command, ""});
    EXPECT_EQ(r.status, 1) << command;
    const std::string want = command == "list" ? "The path must not be empty" : "The data id or path must not be empty";
    EXPECT_EQ(r.out, want + "\n") << command;
    EXPECT_TRUE(Sent().empty()) << command;
  }
  auto r = RunData({"folderuploadsession", P, "", "s-1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "The project id, data id and folder upload session id must not be empty\n");
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace cmdse2e
