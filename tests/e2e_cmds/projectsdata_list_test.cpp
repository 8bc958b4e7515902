// projectdata list: filters, cursor and offset pages, the eligible data, and
// the page-size check that every offset-paged listing shares.
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using json = nlohmann::json;

// The padding fits rows with a seven-letter status such as PARTIAL and with names, ids and paths
// of at most four characters. Column widths follow the longest cell, so tests with wider values
// spell out their own header.
const std::string kHeader = B + "NAME" + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS " + R + " \t" + B + "ID  " +
                            R + " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" +
                            B + "PATH" + R + "  \n";

class ListTest : public DataTest {
 protected:
  // The query of each list request, in order.
  std::vector<std::string> Queries(const std::string& path) const {
    // Keeps the queries undecoded, so comparisons also cover the percent-encoding and the order of
    // the parameters. The path must match exactly: requests for the eligible data aren't returned
    // for the plain data path.
    std::vector<std::string> out;
    for (const auto& r : To("GET", path)) out.push_back(r.rawQuery);
    return out;
  }
};

// Any member can name an item so that it sets the terminal's title, clears
// the screen or forges a line: the table shows such names escaped, in columns
// as wide as the escaped text; JSON keeps them exact.
TEST_F(ListTest, NamesThatWouldDriveTheTerminalAreShownEscaped) {
  // The record is written as JSON so that its escapes become real control characters once parsed,
  // including a NUL inside the name. The accented project name is there to show that printable
  // non-ASCII text stays as it is.
  const std::string id =
      store.AddDataJson(P, R"({"id":"evil","details":{"name":"a\u001b]0;owned\u0007\u001b[2J\nb\u0000c\u009b",
      "path":"/a\u001b[2J","dataType":"FILE","status":"AVAILABLE","owningProjectId":"prj-1","owningProjectName":"\u00c9quipe"}})");
  const std::string name = R"(a\x1b]0;owned\a\x1b[2J\nb\x00c\u009b)";
  auto r = RunData({"list"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The escaped name is 36 characters long, so the NAME heading gets 32 spaces. The escaped path
  // has 9 characters, which gives PATH five. The project name is padded by characters, not bytes:
  // its 6 characters get 13 spaces to fill the 19 of the heading, although it takes 7 bytes in
  // UTF-8.
  EXPECT_EQ(r.out, HTTP + B + "NAME" + std::string(name.size() - 4, ' ') + R + " \t" + B + "TYPE" + R + " \t" + B +
                       "STATUS   " + R + " \t" + B + "ID  " + R + " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B +
                       "OWNING PROJECT ID" + R + " \t" + B + "PATH     " + R + "  \n" + name +
                       "\tFILE\tAVAILABLE\tevil\t\u00c9quipe             \tprj-1            \t/a\\x1b[2J\t\n"
                       "No of items :  1\n");
  EXPECT_FALSE(HasRawControls(r.out)) << r.out;

  r = RunData({"list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto items = json::parse(r.out.substr(HTTP.size()))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], id);
  // The length is given because the name contains a NUL, at which a plain C string would end. The
  // 21 bytes include two for U+009B in UTF-8.
  EXPECT_EQ(items[0]["details"]["name"], std::string("a\x1b]0;owned\a\x1b[2J\nb\0c\xc2\x9b", 21));
}

TEST_F(ListTest, ThePathAndFlagsBecomeTheQuery) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
  };
  const Case cases[] = {
      {{}, "pageSize=1000&pageToken="},
      {{"/"}, "filePathMatchMode=FULL_CASE_INSENSITIVE&pageSize=1000&pageToken=&parentFolderPath=%2F"},
      {{"/*"}, "filePathMatchMode=FULL_CASE_INSENSITIVE&pageSize=1000&pageToken=&parentFolderPath=%2F"},
      {{"/runs/r1/"}, "filePath=%2Fruns%2Fr1%2F&filePathMatchMode=FULL_CASE_INSENSITIVE&pageSize=1000&pageToken="},
      {{"/runs/r1/", "--parent-folder"},
       "filePathMatchMode=FULL_CASE_INSENSITIVE&pageSize=1000&pageToken=&parentFolderPath=%2Fruns%2Fr1%2F"},
      {{"/runs/r*"}, "filePath=%2Fruns%2Fr&filePathMatchMode=STARTS_WITH_CASE_INSENSITIVE&pageSize=1000&pageToken="},
      {{"/runs/r*", "--parent-folder"},
       "filePathMatchMode=STARTS_WITH_CASE_INSENSITIVE&pageSize=1000&pageToken=&parentFolderPath=%2Fruns%2Fr%2A"},
      {{"--data-type", "folder"}, "pageSize=1000&pageToken=&type=FOLDER"},
      {{"--status", "available", "--status", "Archived"}, "pageSize=1000&pageToken=&status=AVAILABLE&status=ARCHIVED"},
      {{"--file-name", "a.txt"}, "filename=a.txt&filenameMatchMode=EXACT&pageSize=1000&pageToken="},
      {{"--file-name", "a,b", "--file-name", "c", "--match-mode", "fuzzy"},
       "filename=a%2Cb&filename=c&filenameMatchMode=FUZZY&pageSize=1000&pageToken="},
      {{"--match-mode", "fuzzy"}, "pageSize=1000&pageToken="},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunData(args);
    ASSERT_EQ(r.status, 0) << r.out;
    // Comparing with a list of one also proves that a single request was enough.
    EXPECT_EQ(Queries(Data), (std::vector<std::string>{c.query})) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(ListTest, ListsTheMatchingItemsAsATableOrEnvelope) {
  // The order of these additions matters, as the JSON checks below pick items by position: the
  // folder is 0, /other.txt is 3, and the two hand-written records are 4 and 5.
  store.AddFolder(P, "/runs/");
  const std::string a = store.AddFile(P, "/runs/a.txt");
  store.AddFile(P, "/runs/deep/b.txt");
  store.AddFile(P, "/other.txt");
  const std::string bare = store.AddDataJson(P, R"({"id":"bare","details":{"name":"x","dataType":"FILE",
      "status":"PARTIAL","owningProjectId":"prj-1","owningProjectName":"Mine"}})");
  const std::string nodetails = store.AddDataJson(P, R"({"id":"nodetails"})");

  // The direct children of a folder.
  auto r = RunData({"list", "/runs/", "--parent-folder"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + B + "NAME " + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS   " + R + " \t" + B + "ID   " +
                       R + " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" + B +
                       "PATH       " + R + "  \n" + "a.txt\tFILE\tAVAILABLE\t" + a +
                       "\t                   \tprj-1            \t/runs/a.txt\t\n"
                       "No of items :  1\n");
  // Absent details and paths are empty cells.
  r = RunData({"list", "--file-name", "x"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + kHeader + "x   \tFILE\tPARTIAL\tbare\tMine               \tprj-1            \t    \t\n" +
                       "No of items :  1\n");
  // The Data records themselves.
  r = RunData({"list", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json doc = json::parse(r.out.substr(HTTP.size()));
  // The envelope must hold "items" and no other key, such as a page token.
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_EQ(doc["items"].size(), 6u);
  EXPECT_EQ(doc["items"][3], json::parse(*store.DataJson(P, store.DataIds(P)[3])));
  EXPECT_EQ(doc["items"][4]["id"], bare);
  EXPECT_EQ(doc["items"][4]["details"]["owningProjectName"], "Mine");
  // A record without details must pass through unchanged, with no empty fields filled in.
  EXPECT_EQ(doc["items"][5], json::parse(*store.DataJson(P, nodetails)));

  // A listing that finds nothing is a success with a message, not an error.
  r = RunData({"list", "/nothing/"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + "No resources found\n");

  r = RunData({"list", "/a", "/b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "accepts at most 1 arg(s), received 2\n");
}

TEST_F(ListTest, CursorPagesKeepTheFiltersAndFollowTheToken) {
  // One file more than the page size of 1000, so a second page is needed to reach the last one.
  // The archived file added next would raise the count to 1002 if the status filter were lost.
  for (int i = 0; i < 1001; ++i) store.AddFile(P, "/runs/f" + std::to_string(i) + ".txt");
  store.AddFile(P, "/runs/skip.bam", 0, "ARCHIVED");
  auto r = RunData({"list", "/runs/*", "--status", "available", "--data-type", "file", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json::parse(r.out.substr(HTTP.size()))["items"].size(), 1001u);
  const std::string filters =
      "filePath=%2Fruns%2F&filePathMatchMode=STARTS_WITH_CASE_INSENSITIVE&pageSize=1000&pageToken=";
  // Both requests must carry the same filters and differ just in the token, which for the second
  // page is the one returned with the first.
  EXPECT_EQ(Queries(Data), (std::vector<std::string>{filters + "&status=AVAILABLE&type=FILE",
                                                     filters + "cursor-1000&status=AVAILABLE&type=FILE"}));

  // --max-items stops after the first page.
  rest.ClearRequests();
  // No filter is given, so 1002 items match and a full listing would need two pages. One query and
  // three items show that paging stops early and the page is cut to the limit.
  r = RunData({"list", "--max-items", "3", "-o", "json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(json::parse(r.out.substr(HTTP.size()))["items"].size(), 3u);
  EXPECT_EQ(Queries(Data).size(), 1u);
}

TEST_F(ListTest, SortByChoosesOffsetPages) {
  // Added out of name order, so that a sorted result can't be mistaken for the order of insertion.
  for (const char* name : {"/c.txt", "/a.txt", "/b.txt"}) store.AddFile(P, name);
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  // A page size above 1000 is lowered to 1000, and --max-items 2 shrinks the page to 2. An empty
  // --sort-by still selects offset pages but sends no sort parameter. An offset of -1 becomes 0
  // when a sort field is given and is left out when the field is empty.
  const Case cases[] = {
      {{"--sort-by", "name", "--page-size", "50"}, "pageOffset=0&pageSize=50&sort=name"},
      {{"--sort-by", "name", "--page-size", "5000"}, "pageOffset=0&pageSize=1000&sort=name"},
      {{"--sort-by", "", "--page-offset", "2"}, "pageOffset=2&pageSize=1000"},
      {{"--sort-by", "name", "--page-offset", "-1"}, "pageOffset=0&pageSize=1000&sort=name"},
      {{"--sort-by", "", "--page-offset", "-1"}, "pageSize=1000"},
      {{"--sort-by", "path", "--max-items", "2", "/", "--data-type", "file"},
       "filePathMatchMode=FULL_CASE_INSENSITIVE&pageOffset=0&pageSize=2&parentFolderPath=%2F&sort=path&type=FILE"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = RunData(args);
    ASSERT_EQ(r.status, 0) << r.out;
    auto queries = Queries(Data);
    ASSERT_FALSE(queries.empty());
    // Just the first query is compared, as further pages may be requested after it.
    EXPECT_EQ(queries[0], c.query);
  }
  auto r = RunData({"list", "--sort-by", "name", "--page-size", "2"});
  ASSERT_EQ(r.status, 0);
  // The ids show the sorting: c.txt was added first, so a.txt has fil.2 and b.txt fil.3. With a
  // page size of 2 the table holds two of the three files.
  EXPECT_EQ(r.out, HTTP + B + "NAME " + R + " \t" + B + "TYPE" + R + " \t" + B + "STATUS   " + R + " \t" + B + "ID   " +
                       R + " \t" + B + "OWNING PROJECT NAME" + R + " \t" + B + "OWNING PROJECT ID" + R + " \t" + B +
                       "PATH  " + R + "  \n" +
                       "a.txt\tFILE\tAVAILABLE\tfil.2\t                   \tprj-1            \t/a.txt\t\n"
                       "b.txt\tFILE\tAVAILABLE\tfil.3\t                   \tprj-1            \t/b.txt\t\n"
                       "No of items :  2\n");
}

// Shared with projects list: page flags without --sort-by, and a page size
// below 1 with it, are refused before any request.
TEST_F(ListTest, OffsetListingsRefuseUnusablePageFlags) {
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  };
  // An explicit offset of 0 is refused too, so what counts is that the flag was given, not its
  // value. In the last case --max-items 2 must not replace the bad page size before it is checked,
  // and the message repeats the -3 as typed.
  const Case cases[] = {
      {{"--page-size", "50"}, "Page-offset and page-size can only be used in combination with the flag sort-by\n"},
      {{"--page-offset", "0"}, "Page-offset and page-size can only be used in combination with the flag sort-by\n"},
      {{"--sort-by", "name", "--page-size", "0"},
       "Page-size must be at least 1 when used in combination with the flag sort-by, got 0\n"},
      {{"--sort-by", "name", "--page-size", "-3", "--max-items", "2"},
       "Page-size must be at least 1 when used in combination with the flag sort-by, got -3\n"},
  };
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"projects", "list"}, std::vector<std::string>{"projectdata", "list"}}) {
    for (const Case& c : cases) {
      rest.ClearRequests();
      std::vector<std::string> args = command;
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      // The project id is added just for projectdata, so this test builds the arguments itself and
      // calls Run instead of RunData.
      if (command[0] == "projectdata") args.insert(args.end(), {"--project-id", P});
      auto r = Run(args);
      EXPECT_EQ(r.status, 1) << command[0] << " " << c.flags[1];
      EXPECT_EQ(r.out, c.out) << command[0] << " " << c.flags[1];
      EXPECT_TRUE(ServiceRequests().empty()) << command[0];
    }
  }
}

TEST_F(ListTest, EligibleLinkListsTheDataOfOtherProjects) {
  // A file of the current project, which must not be offered for linking to it.
  store.AddFile(P, "/mine.txt");
  const std::string other = store.AddFile("prj-2", "/theirs.txt");
  auto r = RunData({"list", "--eligible-link", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json doc = json::parse(r.out.substr(HTTP.size()));
  ASSERT_EQ(doc["items"].size(), 1u);
  EXPECT_EQ(doc["items"][0], json::parse(*store.DataJson("prj-2", other)));

  // "/*" is a prefix of everything here.
  rest.ClearRequests();
  r = RunData({"list", "/*", "--eligible-link"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Queries(Data + "/eligibleForLinking"),
            (std::vector<std::string>{
                "filePath=%2F&filePathMatchMode=STARTS_WITH_CASE_INSENSITIVE&pageSize=1000&pageToken="}));
  EXPECT_NE(r.out.find("theirs.txt"), std::string::npos) << r.out;

  rest.ClearRequests();
  r = RunData({"list", "--eligible-link", "--sort-by", "name", "--page-size", "10"});
  ASSERT_EQ(r.status, 0) << r.out;
  // One item is eligible, so the first page of 10 isn't full, yet a second request at offset 10 is
  // still expected.
  EXPECT_EQ(Queries(Data + "/eligibleForLinking"),
            (std::vector<std::string>{"pageOffset=0&pageSize=10&sort=name", "pageOffset=10&pageSize=10&sort=name"}));
  // The eligible listing replaces the ordinary one, so the plain data route must not be called at
  // all.
  EXPECT_TRUE(To("GET", Data).empty());
}

TEST_F(ListTest, AFailingPageIsReportedByThePager) {
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data",
              {FakeReply::Problem(500, "Server error", "storage down", "ref-9")});
  auto r = RunData({"list"});
  EXPECT_EQ(r.status, 1);
  // With cursor pages the error is followed by an empty line and nothing about missing items.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Server error : storage down (ref. ref-9)\n\n");

  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/eligibleForLinking",
              {FakeReply::Problem(403, "Forbidden", "no", "ref-f")});
  r = RunData({"list", "--eligible-link", "--sort-by", "name"});
  EXPECT_EQ(r.status, 1);
  // With offset pages the same kind of failure also prints "No resources found" before the empty
  // line, and the exit status is still 1.
  EXPECT_EQ(r.out, HTTP + "403 Forbidden : Forbidden : no (ref. ref-f)\nNo resources found\n\n");
}

}  // namespace
}  // namespace cmdse2e
