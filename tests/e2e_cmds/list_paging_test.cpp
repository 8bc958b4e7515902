// What every cursor-paged listing shares: a service that hands back a page
// token it gave before fails the listing, and a negative --max-items is
// refused before any request.
#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;

class ListPagingTest : public CmdsTest {
 protected:
  void SetUp() override {
    CmdsTest::SetUp();
    // No case passes a project, so the project commands take p-1 from this session file.
    home.Write(home.SessionPath("127"), "access-token: \"\"\nproject-id: p-1\n");
  }
  // Builds one reply page around a ready JSON object; next is pasted in unescaped, so it must not
  // hold quotes.
  static std::string Page(const std::string& item, const std::string& next) {
    return R"({"items":[)" + item + R"(],"nextPageToken":")" + next + "\"}";
  }
};

TEST_F(ListPagingTest, ATokenThatComesBackFailsTheListing) {
  struct Case {
    std::vector<std::string> args;
    std::string method, route, item;
  };
  // projectsamples list fetches its pages with POST, and the token check must hold there as well.
  const Case cases[] = {
      {{"projects", "list"}, "GET", "/projects", R"({"id":"p-1","name":"alpha"})"},
      {{"projectdata", "list"}, "GET", "/projects/{projectId}/data", R"({"projectId":"p-1","data":{"id":"d-1"}})"},
      {{"projectdata", "list", "--eligible-link"},
       "GET",
       "/projects/{projectId}/data/eligibleForLinking",
       R"({"id":"d-1"})"},
      {{"projectanalyses", "list"}, "GET", "/projects/{projectId}/analyses", R"({"id":"a-1","reference":"r"})"},
      {{"projectsamples", "list"},
       "POST",
       "/projects/{projectId}/samples:search",
       R"({"projectId":"p-1","sample":{"id":"s-1","name":"one"}})"},
      {{"dataformats", "list"}, "GET", "/dataFormats", R"({"id":"f-1","code":"BAM"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    rest.ClearRequests();
    // t-2, t-3, then t-2 again: the third page would lead back to the second.
    rest.Script(c.method, kApi + c.route,
                {FakeReply::Json(Page(c.item, "t-2")), FakeReply::Json(Page(c.item, "t-3")),
                 FakeReply::Json(Page(c.item, "t-2"))});
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    // None of the items from the three pages is printed: the error takes the place of the table.
    EXPECT_EQ(r.out, HTTP + "The listing returned the page token t-2 a second time\n");
    // The third request carried t-3, so comparing the new token only with the last one sent would
    // miss the loop. The command stops on reading t-2 again, before a fourth request.
    EXPECT_EQ(ServiceRequests().size(), 3u);
  }
}

TEST_F(ListPagingTest, ANegativeMaxItemsIsRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string value;
  };
  // The limit arrives as a separate word, after an equals sign and from the environment, and is
  // refused in the same way with --sort-by and for listdata.
  const Case cases[] = {
      {{"projects", "list", "--max-items", "-1"}, {}, "-1"},
      {{"projectdata", "list", "--max-items=-5", "--sort-by", "name"}, {}, "-5"},
      {{"projectanalyses", "list"}, {{"VESKV2_MAX_ITEMS", "-2"}}, "-2"},
      {{"projectsamples", "listdata", "s-1", "--max-items", "-3"}, {}, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.value);
    rest.ClearRequests();
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    // No HTTP notice comes first: the value is refused before it would be printed.
    EXPECT_EQ(r.out, "Max-items must be 0 (no limit) or more, got " + c.value + "\n");
    EXPECT_TRUE(ServiceRequests().empty());
  }
}

}  // namespace
}  // namespace cmdse2e
