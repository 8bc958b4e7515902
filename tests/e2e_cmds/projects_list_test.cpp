/*
 * Runs "projects list" against a fake service and checks the requests it sends and the table, JSON
 * or YAML it prints. Without --sort-by the command follows page tokens and lists nothing if a page
 * fails; with that flag, even an empty one, it counts offsets and still lists the items that came
 * before the failure. Replies come from the three projects made in SetUp unless a test scripts
 * them, and scripted replies are used in order, one per request. The recorded targets show which
 * way of paging was taken.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

class ProjectsListTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // The fake service numbers the projects p-1 to p-3 in this order. owner-22 is one character
    // longer than the other owners, which makes the padding of the table visible.
    rest.AddProject("alpha", "owner-1");
    rest.AddProject("beta", "owner-22");
    rest.AddProject("gamma", "owner-3");
  }
};

TEST_F(ProjectsListTest, CursorPagesFollowTokensAndPrintTheTable) {
  // The token of the first reply leads to the second request, and the empty one there ends the
  // listing.
  rest.Script("GET", "/vesk/rest/api/projects",
              {FakeReply::Json(R"({"items":[{"id":"p-1","name":"alpha","ownerId":"owner-1"}],"nextPageToken":"t-2"})"),
               FakeReply::Json(R"({"items":[{"id":"p-2","name":"beta","ownerId":"owner-22"}],"nextPageToken":""})")});
  auto r = Run({"projects", "list"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // owner-1 is padded to the 8 characters of owner-22, which came with the second page, so the
  // widths are settled only after all pages are in.
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "NAME " + R + " \t" + B + "OWNER   " + R + "  \n" +
                       "p-1\talpha\towner-1 \t\n" + "p-2\tbeta \towner-22\t\n" + "No of items :  2\n");
  EXPECT_EQ(TargetsTo("GET", "/projects"),
            (std::vector<std::string>{"/vesk/rest/api/projects?pageSize=1000&pageToken=",
                                      "/vesk/rest/api/projects?pageSize=1000&pageToken=t-2"}));
}

TEST_F(ProjectsListTest, JsonAndYamlPrintTheItemsEnvelope) {
  auto json = Run({"projects", "list", "-o", "json"});
  ASSERT_EQ(json.status, 0) << json.out;
  ASSERT_EQ(json.out.rfind(HTTP + "{\n\t\"items\": [\n\t\t{\n", 0), 0u) << json.out;
  auto doc = nlohmann::json::parse(json.out.substr(HTTP.size()));
  // items is the only key: paging data such as the next token is not passed on.
  ASSERT_EQ(doc.size(), 1u);
  std::vector<std::string> ids;
  for (const auto& p : doc["items"]) ids.push_back(p["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"p-1", "p-2", "p-3"}));

  auto yaml = Run({"projects", "list", "-o", "yaml"});
  ASSERT_EQ(yaml.status, 0) << yaml.out;
  EXPECT_EQ(yaml.out.rfind(HTTP + "items:\n", 0), 0u) << yaml.out;
  for (const char* id : {"id: p-1\n", "id: p-2\n", "id: p-3\n", "name: beta\n"}) {
    EXPECT_NE(yaml.out.find(id), std::string::npos) << id << "\n" << yaml.out;
  }
}

TEST_F(ProjectsListTest, MaxItemsCutsTheListing) {
  auto r = Run({"projects", "list", "--max-items", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "NAME " + R + " \t" + B + "OWNER   " + R + "  \n" +
                       "p-1\talpha\towner-1 \t\n"
                       "p-2\tbeta \towner-22\t\n"
                       "No of items :  2\n");
}

TEST_F(ProjectsListTest, OffsetPagingWithSortBy) {
  struct Case {
    std::vector<std::string> flags;
    std::string target;
  };
  // The presence of --sort-by, not its value, selects offset paging: an empty one does so too and
  // just leaves out the sort parameter. --max-items 2 lowers the page size from 1000 to 2.
  const Case cases[] = {
      {{"--sort-by", "name", "--page-size", "10", "--page-offset", "20"},
       "/vesk/rest/api/projects?pageOffset=20&pageSize=10&sort=name"},
      {{"--sort-by", ""}, "/vesk/rest/api/projects?pageOffset=0&pageSize=1000"},
      {{"--sort-by", "-name", "--max-items", "2"}, "/vesk/rest/api/projects?pageOffset=0&pageSize=2&sort=-name"},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projects", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    auto targets = TargetsTo("GET", "/projects");
    ASSERT_FALSE(targets.empty()) << c.target;
    // Only the first request is compared, so further pages may follow it.
    EXPECT_EQ(targets[0], c.target);
  }
  // Sorted descending, cut at two items.
  auto r = Run({"projects", "list", "--sort-by", "-name", "--max-items", "2"});
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "NAME " + R + " \t" + B + "OWNER   " + R + "  \n" +
                       "p-3\tgamma\towner-3 \t\n"
                       "p-2\tbeta \towner-22\t\n"
                       "No of items :  2\n");
}

TEST_F(ProjectsListTest, PageFlagsWithoutSortByAreRefusedBeforeAnyRequest) {
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--page-size", "10"}, std::vector<std::string>{"--page-offset", "5"}}) {
    rest.ClearRequests();
    std::vector<std::string> args = {"projects", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Page-offset and page-size can only be used in combination with the flag sort-by\n");
    EXPECT_TRUE(ServiceRequests().empty());
  }
}

TEST_F(ProjectsListTest, AFailingPageFailsTheCommand) {
  rest.Script("GET", "/vesk/rest/api/projects", {FakeReply::Problem(500, "Server error", "storage down", "ref-9")});
  auto r = Run({"projects", "list"});
  EXPECT_EQ(r.status, 1);
  // The error line is printed first, then the command fails with an empty message, which gives the
  // second newline.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Server error : storage down (ref. ref-9)\n\n");

  // A second page that fails: nothing is listed.
  rest.Script("GET", "/vesk/rest/api/projects",
              {FakeReply::Json(R"({"items":[{"id":"p-1","name":"alpha","ownerId":"o"}],"nextPageToken":"t-2"})"),
               FakeReply::Problem(503, "Busy", "try later", "ref-10")});
  r = Run({"projects", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "503 Service Unavailable : Busy : try later (ref. ref-10)\n\n");
}

// A long page that is cut short or holds a value that cannot be read, after
// many good items: one error line (then the empty one), nothing of the listing,
// in every format.
TEST_F(ProjectsListTest, AMalformedLongPageIsItsErrorAndNothingIsListed) {
  std::string good;
  // Every item ends in a comma, so the bad item can follow directly as the last of the array.
  for (int i = 0; i < 1500; ++i) good += R"({"id":"p-)" + std::to_string(i) + R"(","name":"n","ownerId":"o"},)";
  // error holds just the start of the expected line, as more detail follows it. The third body
  // offers the token t-2, which must not be fetched; the count of one request below checks that.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"items":[)" + good + R"({"id":"p-x","na)", "invalid JSON: parse error at line 1, column "},
      {R"({"items":[)" + good + R"({"id":"p-x","active":"yes"}]})",
       "json: cannot unmarshal string into field ProjectPagedList.items.active of type bool"},
      {R"({"items":[)" + good + R"({"id":"p-x","timeCreated":"soon"}],"nextPageToken":"t-2"})",
       "ProjectPagedList.items.timeCreated: "},
  };
  for (const auto& c : cases) {
    for (const char* format : {"table", "json", "yaml"}) {
      // A scripted reply serves one request, so it is set again for every format.
      rest.Script("GET", "/vesk/rest/api/projects", {FakeReply::Json(c.body)});
      auto r = Run({"projects", "list", "-o", format});
      EXPECT_EQ(r.status, 1) << format << " " << c.error;
      ASSERT_EQ(r.out.rfind(HTTP + c.error, 0), 0u) << format << "\n" << r.out.substr(0, 300);
      // One newline each comes from the HTTP text, the error line and the empty line; a printed
      // listing would add more.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << format << "\n" << r.out.substr(0, 300);
      EXPECT_TRUE(r.out.ends_with("\n\n")) << format;
      // Of the good ids, 611 begin with p-1: p-1 itself, p-10 to p-19, p-100 to p-199 and p-1000
      // to p-1499. A printed listing could not miss them all.
      EXPECT_EQ(r.out.find("p-1"), std::string::npos) << format;
      EXPECT_EQ(TargetsTo("GET", "/projects").size(), 1u) << format;
      rest.ClearRequests();
    }
  }
}

TEST_F(ProjectsListTest, AFailingOffsetPageListsWhatCameAndFails) {
  // One item on a page of 1000 does not end the listing: the next page is asked for, with the
  // offset raised by the page size and not by the number of items received.
  rest.Script("GET", "/vesk/rest/api/projects",
              {FakeReply::Json(R"({"items":[{"id":"p-1","name":"alpha","ownerId":"o"}]})"),
               FakeReply::Problem(500, "Server error", "page two", "ref-2")});
  auto r = Run({"projects", "list", "--sort-by", "name"});
  EXPECT_EQ(r.status, 1);
  // The error comes first, then the table of the first page, then the empty line of the failing
  // command.
  EXPECT_EQ(r.out, HTTP + "500 Internal Server Error : Server error : page two (ref. ref-2)\n" + B + "ID " + R + " \t" +
                       B + "NAME " + R + " \t" + B + "OWNER" + R + "  \n" +
                       "p-1\talpha\to    \t\n"
                       "No of items :  1\n"
                       "\n");
  EXPECT_EQ(TargetsTo("GET", "/projects"),
            (std::vector<std::string>{"/vesk/rest/api/projects?pageOffset=0&pageSize=1000&sort=name",
                                      "/vesk/rest/api/projects?pageOffset=1000&pageSize=1000&sort=name"}));
}

TEST_F(ProjectsListTest, RunsInNonWritableModeWithTheGivenKey) {
  // This home has no application folder, so the server and the key are given as flags.
  framee2e::Home bare;
  auto r = bare.Run({"projects", "list", "-s", rest.HostPort(), "-k", rest.ApiKey(), "--max-items", "1"},
                    {{"VESK_USE_HTTP", "1"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, HTTP + B + "ID " + R + " \t" + B + "NAME " + R + " \t" + B + "OWNER  " + R + "  \n" +
                       "p-1\talpha\towner-1\t\n"
                       "No of items :  1\n");
  auto sent = To("GET", "/projects");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("X-Api-Key").value_or(""), rest.ApiKey());
  // The key goes along with the listing request itself, so no token is fetched, and the run leaves
  // no folder behind.
  EXPECT_TRUE(To("POST", "/tokens").empty());
  EXPECT_FALSE(bare.Exists(bare.AppFolder()));
}

TEST_F(ProjectsListTest, EmptyListingAndExtraWords) {
  rest.Script("GET", "/vesk/rest/api/projects", {FakeReply::Json(R"({"items":[]})")});
  auto r = Run({"projects", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HTTP + "No resources found\n");

  // The extra word is refused before any request, so the HTTP text is missing from the output.
  r = Run({"projects", "list", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown command \"extra\" for \"veskv2 projects list\"\n");
}

}  // namespace
}  // namespace cmdse2e
