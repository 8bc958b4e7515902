// The shared lookups in process, against the fake REST service.
#include "veskcommands/lookups.h"

#include <gtest/gtest.h>

#include "support/fake_catalogue.h"
#include "vesk/client_fixture.h"

namespace veskv2::cmd::vesk {
namespace {

using testsupport::FakeReply;

// Sets only the id and the code, the two fields these tests read back.
sdk::DataFormat format(const std::string& id, const std::string& code) {
  sdk::DataFormat f;
  f.SetId(id);
  f.SetCode(code);
  return f;
}

TEST(DataFormatByName, MatchesTheCodeWithoutRegardToCase) {
  // Entries 2 and 3 differ only in letter case. Both "BAM" and "bam" are expected to give id 3, so
  // among codes equal but for case the later entry wins, even over an exact match earlier in the
  // list.
  const std::vector<sdk::DataFormat> formats = {format("1", "FASTQ"), format("2", "bam"), format("3", "BAM"),
                                                format("4", "ÄRZTE"), format("5", "İx")};
  struct Case {
    std::string code;
    std::string id;  // empty: not found
  };
  // The whole code has to match: the prefix "FAST" and "fastq " with its trailing blank find
  // nothing. Folding also covers letters beyond ASCII, as "ärzte" finds "ÄRZTE".
  const Case cases[] = {
      {"fastq", "1"}, {"FaStQ", "1"}, {"BAM", "3"}, {"bam", "3"},   {"ärzte", "4"},
      {"ÄRZTE", "4"}, {"FAST", ""},   {"", ""},     {"fastq ", ""},
  };
  for (const Case& c : cases) {
    auto found = fetchDataFormatByName(formats, c.code);
    if (c.id.empty()) {
      ASSERT_FALSE(found) << c.code;
      EXPECT_EQ(found.error().Text(), "No data format found for code: " + c.code);
    } else {
      ASSERT_TRUE(found) << c.code;
      EXPECT_EQ(found->GetId(), c.id) << c.code;
    }
  }
  EXPECT_FALSE(fetchDataFormatByName({}, "BAM"));
}

class LookupsTest : public ClientTest {
 protected:
  // Built on the rest member of the base class, which is constructed before it and destroyed after
  // it.
  testsupport::FakeCatalogue catalogue{rest};
};

TEST_F(LookupsTest, DataFormatListGathersEveryPage) {
  for (int i = 1; i <= 7; ++i) {
    catalogue.AddDataFormatJson(R"({"id":"f-)" + std::to_string(i) + R"(","code":"C)" + std::to_string(i) + R"("})");
  }
  // Seven formats in pages of three come as 3, 3 and 1, hence the three requests counted below.
  catalogue.SetDataFormatPageSize(3);
  auto formats = fetchDataFormatList();
  ASSERT_TRUE(formats) << formats.error().Text();
  ASSERT_EQ(formats->size(), 7u);
  // The last format sits alone on the third page, so finding it at index 6 shows that the pages
  // are joined in order.
  EXPECT_EQ((*formats)[6].GetCode(), "C7");
  EXPECT_EQ(rest.RequestsTo("GET", "/vesk/rest/api/dataFormats").size(), 3u);

  // A failing page ends the lookup with its error and nothing gathered.
  rest.ClearRequests();
  rest.Script("GET", "/vesk/rest/api/dataFormats",
              {FakeReply::Json(R"({"items":[{"id":"f-1","code":"C1"}],"nextPageToken":"df-1"})"),
               FakeReply::Problem(500, "Boom", "page two", "r2")});
  formats = fetchDataFormatList();
  ASSERT_FALSE(formats);
  EXPECT_EQ(formats.error().Text(), "500 Internal Server Error : Boom : page two (ref. r2)");
}

// A service that hands back a page token it gave before would be asked for
// the same pages for ever: the lookups stop at the repeat.
TEST_F(LookupsTest, APageTokenThatComesBackEndsTheLookup) {
  // This page names the very token it was asked for with. The first reply gives t-2, the second
  // request sends it and gets t-2 back, and the lookup ends there with two requests; the third
  // scripted reply is never fetched.
  const std::string page2 = R"({"items":[{"id":"f-2","code":"C2"}],"nextPageToken":"t-2"})";
  rest.Script("GET", "/vesk/rest/api/dataFormats",
              {FakeReply::Json(R"({"items":[{"id":"f-1","code":"C1"}],"nextPageToken":"t-2"})"), FakeReply::Json(page2),
               FakeReply::Json(page2)});
  auto formats = fetchDataFormatList();
  ASSERT_FALSE(formats);
  EXPECT_EQ(formats.error().Text(), "The data format listing returned the page token t-2 a second time");
  EXPECT_EQ(rest.RequestsTo("GET", "/vesk/rest/api/dataFormats").size(), 2u);

  // No project on the page is called alpha, so the search has to go on to the next page and meets
  // t-5 again.
  const std::string projects = R"({"items":[{"id":"p-9","name":"other"}],"nextPageToken":"t-5"})";
  rest.Script("GET", "/vesk/rest/api/projects", {FakeReply::Json(projects), FakeReply::Json(projects)});
  auto id = LookUpProjectId("alpha");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "The project search returned the page token t-5 a second time");
  EXPECT_EQ(rest.RequestsTo("GET", "/vesk/rest/api/projects").size(), 2u);
}

TEST_F(LookupsTest, BundlesOfARegionMatchTheIdExactly) {
  catalogue.AddStorageBundle("b-1", "one", "r-1", "EU");
  // R-1 differs from r-1 in case and r-10 merely begins with it; neither may be taken for the
  // region.
  catalogue.AddStorageBundle("b-2", "two", "R-1", "EU");
  catalogue.AddStorageBundle("b-3", "three", "r-10", "EU");
  catalogue.AddStorageBundle("b-4", "four", "r-1", "EU");
  auto bundles = fetchStorageBundlesForRegion("r-1");
  ASSERT_TRUE(bundles) << bundles.error().Text();
  std::vector<std::string> ids;
  for (const auto& b : bundles->GetItems()) ids.push_back(b.GetId());
  EXPECT_EQ(ids, (std::vector<std::string>{"b-1", "b-4"}));
  // An empty region id is no error: it gives a list without items.
  ASSERT_TRUE(fetchStorageBundlesForRegion(""));
  EXPECT_TRUE(fetchStorageBundlesForRegion("")->GetItems().empty());

  rest.Script("GET", "/vesk/rest/api/storageBundles", {FakeReply::Problem(401, "Unauthorized", "no", "x")});
  bundles = fetchStorageBundlesForRegion("r-1");
  ASSERT_FALSE(bundles);
  EXPECT_EQ(bundles.error().Text(), "401 Unauthorized : Unauthorized : no (ref. x)");
}

TEST_F(LookupsTest, ProjectByIdKeepsTheReplyOfAFailure) {
  const std::string id = rest.AddProject("alpha");
  ProjectReply found = fetchProjectById(id);
  ASSERT_FALSE(found.err) << found.err->Text();
  EXPECT_EQ(found.project.GetName(), "alpha");

  ProjectReply missing = fetchProjectById("nope");
  ASSERT_TRUE(missing.err);
  // The reply is kept beside the error, so that a caller can tell a 404 from other failures by its
  // status code instead of its text.
  ASSERT_TRUE(missing.response);
  EXPECT_EQ(missing.response->statusCode, 404);
  EXPECT_EQ(missing.err->Text(), "404 Not Found : Not Found : No project with id nope (ref. ref-404)");
  EXPECT_TRUE(missing.project.GetId().empty());
}

}  // namespace
}  // namespace veskv2::cmd::vesk
