// projectdata update: what the one PUT carries, and the checks before it.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using json = nlohmann::json;

// An item with fields absent, null and set, as the service may send them.
const char* kItemJson = R"({"id":"fil-9","urn":null,"folderDetails":null,
  "details":{"timeCreated":"2024-03-01T12:00:00.123456Z","timeModified":"2024-03-02T08:30:00+02:00",
    "creatorId":null,"tenantId":"t-1","owningProjectId":"prj-1","name":"a.txt","path":"/runs/a.txt",
    "fileSizeInBytes":7,"status":"AVAILABLE","dataType":"FILE","format":null,"willBeDeletedAt":null,
    "tags":{"userTags":["a","b","a"],"technicalTags":["t1"],"connectorTags":[]}}})";

// Each test starts from one stored item, fil-9, which the path /runs/a.txt names as well. A test
// runs the update command against the fake service and compares the body of the recorded PUT with
// the JSON the item was stored from. That JSON mixes null, absent, empty and repeated values, so a
// dropped null or an invented key shows up as a difference.
class UpdateTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    store.AddDataJson(P, kItemJson);
  }
  // The body of the one PUT of an item, or null when none was sent.
  json Put(const std::string& id = "fil-9") const {
    // The count covers what was sent since the requests were last cleared, so a test that updates
    // one item twice must clear them in between. EXPECT is used because ASSERT cannot return from
    // a function with a result; with no PUT the null result makes the caller's comparison fail.
    auto sent = To("PUT", Data + "/" + id);
    EXPECT_LE(sent.size(), 1u);
    return sent.empty() ? json() : json::parse(sent[0].body);
  }
  static json Read() { return json::parse(kItemJson); }
  static std::string Today() {
    // The system clock counts from the Unix epoch in UTC, so this is the UTC date. If midnight
    // passes before the command runs, the date is yesterday's and still not in the future.
    auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    std::chrono::year_month_day ymd{days};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
  }
};

TEST_F(UpdateTest, WithoutFlagsTheItemGoesBackExactlyAsRead) {
  auto r = RunData({"update", "/runs/a.txt", "-o", "json"});
  ASSERT_EQ(r.status, 0) << r.out;
  json body = Put();
  EXPECT_EQ(body["projectId"], P);
  // The whole item is compared: null fields must go back as null, absent ones must stay out, and
  // the repeated "a" in userTags must survive when no tag flag is given.
  EXPECT_EQ(body["data"], Read());
  // The reply's data part is printed.
  EXPECT_EQ(json::parse(r.out.substr(HTTP.size())), Read());
}

TEST_F(UpdateTest, TagsAreAddedWithoutRepeatsAndRemoved) {
  struct Case {
    std::vector<std::string> flags;
    json userTags;  // null: the key is left out
    json technicalTags;
  };
  // The stored user tags are a, b, a. Adding b and c gives a, b, c, so an addition also drops
  // repeats already there, while removing the unknown zz leaves a, b, a. Removing a takes out both
  // copies. Adding and removing c in one run ends without c, so removal comes last. A comma does
  // not split a tag. json::array() is spelled out because empty braces would make a null.
  const Case cases[] = {
      {{"--add-user-tag", "b", "--add-user-tag", "c"}, {"a", "b", "c"}, {"t1"}},
      {{"--add-user-tag", "a,b"}, {"a", "b", "a,b"}, {"t1"}},
      {{"--remove-user-tag", "a"}, {"b"}, {"t1"}},
      {{"--remove-user-tag", "zz"}, {"a", "b", "a"}, {"t1"}},
      {{"--add-user-tag", "c", "--remove-user-tag", "c"}, {"a", "b"}, {"t1"}},
      // Emptied lists are sent empty, so the tags are really removed.
      {{"--remove-user-tag", "a", "--remove-user-tag", "b"}, json::array(), {"t1"}},
      {{"--remove-tech-tag", "t1", "--add-tech-tag", "t2"}, {"a", "b", "a"}, {"t2"}},
      {{"--remove-tech-tag", "t1"}, {"a", "b", "a"}, json::array()},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh item of its own for each case.
    json item = Read();
    // The requests are not cleared in this loop, so an id of its own keeps Put at one PUT per case
    // and keeps one case's tags out of the next.
    item["id"] = "case-" + std::to_string(++n);
    store.AddDataJson(P, item.dump());
    std::vector<std::string> args = {"update", item["id"]};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = RunData(args);
    ASSERT_EQ(r.status, 0) << c.flags[0] << r.out;
    // Just these two lists are replaced in the expected item; the rest, with its null format and
    // empty connectorTags, must come back as read.
    item["details"]["tags"]["userTags"] = c.userTags;
    item["details"]["tags"]["technicalTags"] = c.technicalTags;
    EXPECT_EQ(Put(item["id"])["data"], item) << c.flags[0] << " " << c.flags[1];
  }
}

TEST_F(UpdateTest, AnAbsentTagListStaysAbsentUnlessTagsAreAdded) {
  rest.ClearRequests();
  // Neither flag brings a new tag: x is not in the technical tags, and a is already a user tag.
  // Still, the addition turns a, b, a into a, b.
  auto r = RunData({"update", "fil-9", "--remove-tech-tag", "x", "--add-user-tag", "a"});
  ASSERT_EQ(r.status, 0) << r.out;
  // runInTags and the others were absent: still absent.
  json tags = Put()["data"]["details"]["tags"];
  EXPECT_EQ(tags, json::parse(R"({"userTags":["a","b"],"technicalTags":["t1"],"connectorTags":[]})"));

  // Here no list exists at all. The tag n is added and removed again, so userTags ends empty and
  // stays out of the body, unlike a stored list that is emptied, which is sent as [].
  store.AddDataJson(P, R"({"id":"bare","details":{"name":"b","path":"/b","dataType":"FILE","tags":{}}})");
  r = RunData({"update", "bare", "--add-user-tag", "n", "--remove-user-tag", "n", "--add-tech-tag", "t"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto sent = To("PUT", Data + "/bare");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body)["data"]["details"]["tags"], json::parse(R"({"technicalTags":["t"]})"));
}

TEST_F(UpdateTest, DatesAreCheckedAfterTheReadAndBeforeTheWrite) {
  // A date given as a day is sent as midnight UTC of that day.
  auto r = RunData({"update", "fil-9", "--will-be-archived-at", "2099-01-02", "--will-be-deleted-at", "2100-12-31"});
  ASSERT_EQ(r.status, 0) << r.out;
  json details = Put()["data"]["details"];
  EXPECT_EQ(details["willBeArchivedAt"], "2099-01-02T00:00:00Z");
  EXPECT_EQ(details["willBeDeletedAt"], "2100-12-31T00:00:00Z");

  struct Case {
    std::vector<std::string> flags;
    std::string out;  // the error line's beginning
  };
  // The first two fail as dates: 2030-01-32 has the right shape but no such day, and 2030/01/02
  // has the wrong separators. The other two are well formed but not later than today; today itself
  // is refused too.
  const Case cases[] = {
      {{"--will-be-archived-at", "2030-01-32"}, "Date: 2030-01-32 is not the valid format YYYY-MM-DD\n"},
      {{"--will-be-deleted-at", "2030/01/02"}, "Date: 2030/01/02 is not the valid format YYYY-MM-DD\n"},
      {{"--will-be-archived-at", "2001-05-06"}, "Date: 2001-05-06 is not in the future, current date: "},
      {{"--will-be-deleted-at", Today()}, "Date: " + Today() + " is not in the future, current date: "},
  };
  for (const Case& c : cases) {
    rest.ClearRequests();
    std::vector<std::string> args = {"update", "fil-9"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    r = RunData(args);
    EXPECT_EQ(r.status, 1) << c.flags[1];
    // rfind from position 0 tests the beginning alone, because the line goes on with the current
    // date, which changes from run to run.
    EXPECT_EQ(r.out.rfind(HTTP + c.out, 0), 0u) << r.out;
    EXPECT_EQ(Sent(), std::vector<std::string>{"GET /vesk/rest/api" + Data + "/fil-9"}) << c.flags[1];
  }

  // The item is read before the dates are looked at: an unknown item is reported as such.
  rest.ClearRequests();
  // Both the item and the date are bad here, and the item's error must win.
  r = RunData({"update", "missing", "--will-be-archived-at", "2030-01-32"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No data found for project id prj-1 and data id missing\n");
  r = RunData({"update", "/runs/none.txt", "--will-be-deleted-at", "2001-05-06"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No data found for path </runs/none.txt>. Path is case sensitive.\n");
  EXPECT_TRUE(To("PUT", Data + "/fil-9").empty());
}

TEST_F(UpdateTest, TheFormatIsLookedUpAcrossPagesWithoutRegardToCase) {
  for (int i = 1; i <= 5; ++i) {
    catalogue.AddDataFormatJson(R"({"id":"fmt-)" + std::to_string(i) + R"(","code":"C)" + std::to_string(i) +
                                R"(","timeCreated":"2024-01-01T00:00:00Z","timeModified":"2024-01-01T00:00:00Z",
                                "ownerId":"o","tenantId":"t","tenantName":"T","description":"d","mimeType":"m"})");
  }
  catalogue.AddDataFormatJson(R"({"id":"fmt-fq","code":"FASTQ","timeCreated":"2024-01-01T00:00:00Z",
      "timeModified":"2024-01-02T00:00:00Z","ownerId":"o","tenantId":"t","tenantName":null,"mimeType":"text/plain"})");
  // Six formats in pages of two make three pages, so three list requests show that the search goes
  // on past the first page.
  catalogue.SetDataFormatPageSize(2);
  auto r = RunData({"update", "fil-9", "--format-code", "fastq"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(To("GET", "/dataFormats").size(), 3u);
  // The format goes into the item as the catalogue gives it: tenantName stays null, and the
  // description this entry lacks is not added.
  EXPECT_EQ(Put()["data"]["details"]["format"],
            json::parse(R"({"code":"FASTQ","id":"fmt-fq","mimeType":"text/plain","ownerId":"o","tenantId":"t",
                "tenantName":null,"timeCreated":"2024-01-01T00:00:00Z","timeModified":"2024-01-02T00:00:00Z"})"));

  rest.ClearRequests();
  // "fast" is a beginning of FASTQ; a partial match must not count.
  r = RunData({"update", "fil-9", "--format-code", "fast"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No data format found for code: fast\n");
  EXPECT_TRUE(To("PUT", Data + "/fil-9").empty());
}

TEST_F(UpdateTest, FailuresChangeNothing) {
  // An item read without details cannot be updated.
  store.AddDataJson(P, R"({"id":"nodetails"})");
  store.AddDataJson(P, R"({"id":"nulldetails","details":null})");
  // A missing details key and a null one must end alike, with the read done and no PUT.
  for (const std::string id : {"nodetails", "nulldetails"}) {
    auto r = RunData({"update", id, "--add-user-tag", "x"});
    EXPECT_EQ(r.status, 1) << id;
    EXPECT_EQ(r.out, HTTP + "Data " + id + " was read without details; nothing was updated\n");
    EXPECT_TRUE(To("PUT", Data + "/" + id).empty()) << id;
  }

  auto r = RunData({"update", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "No data found for project id prj-1 and data id missing\n");

  // The scripted reply is for PUT alone, so the read before it still succeeds and the write is
  // what fails.
  rest.Script("PUT", "/vesk/rest/api/projects/{projectId}/data/{dataId}",
              {FakeReply::Problem(412, "Precondition Failed", "changed meanwhile", "ref-p")});
  r = RunData({"update", "fil-9", "--add-user-tag", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "412 Precondition Failed : Precondition Failed : changed meanwhile (ref. ref-p)\n");
  EXPECT_EQ(json::parse(*store.DataJson(P, "fil-9")), Read());
}

}  // namespace
}  // namespace cmdse2e
