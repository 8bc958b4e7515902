// The cursor and offset pagers and the list flags.
#include "cmd/list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "cmd/root.h"
#include "support/registry/registry.h"
#include "utils/output.h"

namespace veskv2::cmd {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// The smallest item the pagers can print. The name goes into the JSON text unescaped, so it must
// not hold quotes, backslashes or control characters; the names built by pageOf, such as "item0",
// need no escaping.
class Named : public support::Encodable {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  support::Result<std::string> EncodeJson() const override { return "{\"name\":\"" + name_ + "\"}"; }
  support::Result<support::yaml::Node> EncodeYaml() const override {
    auto n = support::yaml::Node::Map();
    n.Add("name", support::yaml::Node::Str(name_));
    return n;
  }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// Items from..to-1 of a listing, or the REST error of a failing call.
ListPage pageOf(int64_t from, int64_t to, bool fail, const char* restError) {
  ListPage page;
  // A failing call carries the REST error and no items. The separate error field stays unset,
  // because the pagers treat the two differently: they print a REST error and return the other
  // kind unchanged.
  if (fail) {
    page.restError = support::Error(restError);
    return page;
  }
  // The range is half open, and a start at or past the end gives an empty page. That is what an
  // offset beyond the listing produces, for example 10 to 7.
  for (int64_t i = from; i < to; ++i) page.items.push_back(std::make_shared<Named>("item" + std::to_string(i)));
  return page;
}

// A listing of total items served by cursor pages of pageSize.
struct CursorService {
  // A fail value of -1 matches no call, since calls are counted from 0.
  explicit CursorService(int t, int size = 1000, int fail = -1) : total(t), pageSize(size), failOnCall(fail) {}
  int total;
  int pageSize;
  int failOnCall;  // REST error on this call (0-based)
  // Every token asked for, in order. Its length doubles as the number of calls made so far.
  std::vector<std::string> tokens;

  // The token is simply the index of the next item in decimal, and the empty token means the
  // start. With 2500 items, "" serves 0 to 999 and returns "1000", that serves 1000 to 1999 and
  // returns "2000", and the third page holds 500 items and returns no token.
  ListPage operator()(const std::string& token) {
    // Compared before the token is recorded, so that the first call counts as 0.
    bool fail = static_cast<int>(tokens.size()) == failOnCall;
    tokens.push_back(token);
    int start = token.empty() ? 0 : std::stoi(token);
    ListPage page =
        pageOf(start, std::min(total, start + pageSize), fail, "500 Internal Server Error : boom :  (ref. r1)");
    // A page that ends exactly at the total returns no token, so 1000 items take one call and not
    // two.
    if (!fail && start + pageSize < total) page.nextPageToken = std::to_string(start + pageSize);
    return page;
  }
};

// Unlike the cursor service it gives no hint that more items follow; the pager has to find the end
// by itself.
struct OffsetService {
  explicit OffsetService(int t, int fail = -1) : total(t), failOnCall(fail) {}
  int total;
  int failOnCall;
  std::vector<int64_t> offsets;

  ListPage operator()(int64_t offset) {
    bool fail = static_cast<int>(offsets.size()) == failOnCall;
    offsets.push_back(offset);
    // Reads the same global the pager uses and caps it at 1000, so a page size of 2000 still
    // yields pages of 1000.
    int size = PageSize ? std::min<int>(*PageSize, 1000) : 1000;
    return pageOf(offset, std::min<int64_t>(total, offset + size), fail, "404 Not Found : gone :  (ref. )");
  }
};

// The pagers take their settings from globals, so each test starts by putting all of those used
// here back to known values. Output goes to a string stream with colors off, which lets the tests
// compare it character by character.
class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::SetOutputStream(&out_);
    utils::SetProcessColors(false);
    Headers = {"name"};
    // The cast is unchecked: whatever is listed under this fixture has to be a Named.
    TableTransformer = [](const support::Encodable& item) {
      return std::vector<std::string>{static_cast<const Named&>(item).Name()};
    };
    OutputFormat = "table";
    MaxItems = 0;
    PageSize.reset();
    PageOffset = 0;
    SortBy.reset();
  }
  // The stream belongs to the fixture and dies with it, so the output module must let go of it
  // first.
  void TearDown() override { utils::SetOutputStream(nullptr); }
  std::string Out() const { return out_.str(); }
  // Valid only for a table with at least one row. An empty listing prints a single line, and
  // subtracting 2 from 1 would wrap around to a huge number, so empty listings are compared by
  // their text.
  size_t Rows() const {
    std::string s = out_.str();
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) - 2;  // less header and count lines
  }

  std::ostringstream out_;
};

// With 2500 items and a limit of 1500, the second page brings the total to 2000, which is cut to
// 1500. With a limit of 1000 the first page is enough, and its token is not followed. A limit of 0
// means no limit.
TEST_F(PagerTest, CursorFollowsTokensUpToMaxItems) {
  struct Case {
    int total;
    int64_t maxItems;
    size_t calls;
    size_t rows;
  } cases[] = {
      {2500, 0, 3, 2500}, {2500, 1500, 2, 1500}, {2500, 1000, 1, 1000}, {5, 3, 1, 3}, {1000, 0, 1, 1000},
  };
  for (const auto& c : cases) {
    out_.str("");
    MaxItems = c.maxItems;
    CursorService svc{c.total};
    // Passed by reference so that the tokens are recorded in this object and not in a copy of it.
    EXPECT_FALSE(List(std::ref(svc)));
    EXPECT_EQ(svc.tokens.size(), c.calls) << c.total << "/" << c.maxItems;
    EXPECT_EQ(svc.tokens.front(), "");
    EXPECT_EQ(Rows(), c.rows) << c.total << "/" << c.maxItems;
    EXPECT_THAT(Out(), EndsWith("No of items :  " + std::to_string(c.rows) + "\n"));
  }
}

// The table format prints a sentence for an empty listing, while JSON and YAML keep their envelope
// with an empty list, so a script can parse the output either way.
TEST_F(PagerTest, EmptyListing) {
  CursorService svc{0};
  EXPECT_FALSE(List(std::ref(svc)));
  EXPECT_EQ(Out(), "No resources found\n");
  for (const char* format : {"json", "yaml"}) {
    out_.str("");
    OutputFormat = format;
    CursorService again{0};
    EXPECT_FALSE(List(std::ref(again)));
    EXPECT_EQ(Out(), std::string(format) == "json" ? "{\n\t\"items\": []\n}\n" : "items: []\n");
  }
}

TEST_F(PagerTest, EnvelopeInJsonAndYaml) {
  OutputFormat = "json";
  CursorService svc{2};
  EXPECT_FALSE(List(std::ref(svc)));
  EXPECT_EQ(
      Out(),
      "{\n\t\"items\": [\n\t\t{\n\t\t\t\"name\": \"item0\"\n\t\t},\n\t\t{\n\t\t\t\"name\": \"item1\"\n\t\t}\n\t]\n}\n");
  out_.str("");
  OutputFormat = "yaml";
  CursorService again{2};
  EXPECT_FALSE(List(std::ref(again)));
  EXPECT_EQ(Out(), "items:\n    - name: item0\n    - name: item1\n");
}

// The second call fails. The 1000 items of the first page are dropped and only the REST error is
// printed. The returned error has no text, because its message is already on the output.
TEST_F(PagerTest, CursorRestErrorFailsWithEmptyTextAndListsNothing) {
  CursorService svc{2500, 1000, 1};
  auto err = List(std::ref(svc));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "");
  EXPECT_EQ(Out(), "500 Internal Server Error : boom :  (ref. r1)\n");
  EXPECT_EQ(svc.tokens.size(), 2u);
}

// An error that did not come from the REST call is left to the caller to show: both pagers return
// it as it is and print nothing.
TEST_F(PagerTest, OtherPageErrorIsReturnedUnchanged) {
  auto err = List([](const std::string&) {
    ListPage p;
    p.error = support::Error("local failure");
    return p;
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "local failure");
  EXPECT_EQ(Out(), "");
  err = ListPageOffset([](int64_t) {
    ListPage p;
    p.error = support::Error("local failure");
    return p;
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(Out(), "");
}

// The pager stops once it holds more than the page size, reaches the limit or gets an empty page.
// With a page size of 10 the first page gives exactly 10, so it asks again at offset 10, then
// holds 20 and lists 10. With 2000 it moves on by 1000 at a time: after two pages it holds exactly
// 2000, and the third call takes it past that.
TEST_F(PagerTest, OffsetPagerDeliversAtMostOnePageSize) {
  struct Case {
    std::string name;
    int total;
    std::optional<int32_t> pageSize;
    int64_t maxItems, pageOffset;
    std::vector<int64_t> offsets;
    size_t rows;
  } cases[] = {
      {"full first page asks once more", 100, 10, 0, 0, {0, 10}, 10},
      {"short listing", 7, 10, 0, 0, {0, 10}, 7},
      {"max items", 100, 5, 5, 0, {0}, 5},
      {"starts at the offset", 100, 10, 0, 95, {95, 105}, 5},
      {"large page advances by 1000", 2500, 2000, 0, 0, {0, 1000, 2000}, 2000},
      {"empty", 0, 10, 0, 0, {0}, 0},
  };
  for (const auto& c : cases) {
    out_.str("");
    PageSize = c.pageSize;
    MaxItems = c.maxItems;
    PageOffset = c.pageOffset;
    OffsetService svc{c.total};
    EXPECT_FALSE(ListPageOffset(std::ref(svc))) << c.name;
    EXPECT_EQ(svc.offsets, c.offsets) << c.name;
    // Rows() does not work for output without a table, so this case compares the text.
    if (c.rows == 0) {
      EXPECT_EQ(Out(), "No resources found\n") << c.name;
    } else {
      EXPECT_EQ(Rows(), c.rows) << c.name;
    }
  }
}

// A page size below 1 could never list anything: refused before any page.
TEST_F(PagerTest, OffsetPagerRefusesAPageSizeBelowOne) {
  for (int32_t size : {0, -1, std::numeric_limits<int32_t>::min()}) {
    out_.str("");
    PageSize = size;
    OffsetService svc{10};
    auto err = ListPageOffset(std::ref(svc));
    ASSERT_TRUE(err) << size;
    EXPECT_EQ(err->Text(), "Page-size must be at least 1 when used in combination with the flag sort-by, got " +
                               std::to_string(size));
    // No offset recorded shows that the check comes before the first call.
    EXPECT_TRUE(svc.offsets.empty()) << size;
    EXPECT_EQ(Out(), "") << size;
  }
}

// What was gathered is shown, and the command still fails.
TEST_F(PagerTest, OffsetRestErrorListsWhatWasGatheredAndFails) {
  // The second call fails after 1000 items. The error line comes first, then the table of what
  // there is. The cursor pager differs here: it lists nothing after such an error.
  PageSize = 1000;
  OffsetService svc{2500, 1};
  auto err = ListPageOffset(std::ref(svc));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "");
  EXPECT_THAT(Out(), ::testing::StartsWith("404 Not Found : gone :  (ref. )\n"));
  EXPECT_THAT(Out(), EndsWith("No of items :  1000\n"));

  out_.str("");
  // When the very first call fails nothing was gathered, so the error is followed by the message
  // for an empty listing.
  OffsetService first{10, 0};
  err = ListPageOffset(std::ref(first));
  ASSERT_TRUE(err);
  EXPECT_EQ(Out(), "404 Not Found : gone :  (ref. )\nNo resources found\n");
}

// Near the largest offset paging ends where the next offset would pass it,
// with what it has gathered.
TEST_F(PagerTest, OffsetPagingStopsAtTheLargestOffset) {
  // Adding the step to an offset near this value would overflow. From last - 25 in steps of 10 the
  // pager asks at last - 25, last - 15 and last - 5; the next offset would be last + 5, so it
  // stops. At 3 items a page it holds 9 by then, fewer than the page size of 10, so only the
  // offset can have ended it.
  constexpr int64_t last = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string name;
    int32_t pageSize;
    size_t perPage;  // items each page holds
    int64_t pageOffset;
    std::vector<int64_t> offsets;
    size_t rows;
  } cases[] = {
      {"page size 1 at the largest offset", 1, 1, last, {last}, 1},
      {"short pages up to the largest offset", 10, 3, last - 25, {last - 25, last - 15, last - 5}, 9},
      {"the last page ends at the largest offset", 10, 3, last - 20, {last - 20, last - 10, last}, 9},
  };
  for (const auto& c : cases) {
    out_.str("");
    PageSize = c.pageSize;
    PageOffset = c.pageOffset;
    std::vector<int64_t> offsets;
    auto err = ListPageOffset([&](int64_t offset) {
      offsets.push_back(offset);
      // The offset is ignored and each page has the same number of items, so no empty page ends
      // the listing early.
      return pageOf(0, static_cast<int64_t>(c.perPage), false, "");
    });
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(offsets, c.offsets) << c.name;
    EXPECT_EQ(Rows(), c.rows) << c.name;
  }
}

// The error after a printed REST error says so by its detail, not its text.
TEST_F(PagerTest, PrintedRestErrorCarriesItsKind) {
  CursorService svc{10, 1000, 0};
  auto err = List(std::ref(svc));
  ASSERT_TRUE(err);
  // Callers can ask for this kind to learn that the message was already shown. An empty text is no
  // proof of that, as the last part of the test makes clear.
  EXPECT_NE(err->As<RestErrorPrinted>(), nullptr);
  out_.str("");
  OffsetService offsets{10, 0};
  err = ListPageOffset(std::ref(offsets));
  ASSERT_TRUE(err);
  EXPECT_NE(err->As<RestErrorPrinted>(), nullptr);
  // Any other failure, even one without text, is not one the pager printed.
  err = List([](const std::string&) {
    ListPage p;
    p.error = support::Error("");
    return p;
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->As<RestErrorPrinted>(), nullptr);
}

// A service whose next-page tokens are scripted per call; past the script it
// fails the page, so a pager that follows it for ever ends the test.
struct ScriptedTokens {
  std::vector<std::string> next;  // the token each call returns
  std::vector<std::string> asked;

  ListPage operator()(const std::string& token) {
    asked.push_back(token);
    ListPage page;
    // The token was recorded just above, so the count already includes this call: the first call
    // reads next[0], and a call beyond the script fails.
    if (asked.size() > next.size()) {
      page.error = support::Error("asked past the script");
      return page;
    }
    page.items.push_back(std::make_shared<Named>("item" + std::to_string(asked.size())));
    page.nextPageToken = next[asked.size() - 1];
    return page;
  }
};

// A token that repeats would keep the pager going round for ever. In the second row "a" comes back
// after "b" and "c", so the pager has to remember all earlier tokens and not just the last one. It
// refuses upon receiving the repeat, without asking for it again.
TEST_F(PagerTest, CursorRefusesATokenThatCameBefore) {
  struct Case {
    std::string name;
    std::vector<std::string> next;
    int64_t maxItems;
    std::string error;  // empty: the listing succeeds
    size_t calls;
  } cases[] = {
      {"the same token again", {"a", "a"}, 0, "The listing returned the page token a a second time", 2},
      {"a token of two pages before",
       {"a", "b", "c", "a"},
       0,
       "The listing returned the page token a a second time",
       4},
      {"distinct tokens up to the last page", {"a", "b", "c", ""}, 0, "", 4},
      // The limit ends the listing before the token is used again.
      {"max items reached first", {"a", "a"}, 2, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    MaxItems = c.maxItems;
    ScriptedTokens svc{c.next, {}};
    auto err = List(std::ref(svc));
    EXPECT_EQ(svc.asked.size(), c.calls);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err->Text();
      // Each scripted page holds one item, so the rows equal the calls.
      EXPECT_EQ(Rows(), c.calls);
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), c.error);
    // The refusal is the pager's own error with its own text, not a REST error that was already
    // printed.
    EXPECT_EQ(err->As<RestErrorPrinted>(), nullptr);
    EXPECT_EQ(Out(), "");  // nothing listed
  }
}

// A service that never sends an empty or short page: the offset pager ends
// once it holds more than the page size.
TEST_F(PagerTest, OffsetPagerEndsWithoutAnEmptyPage) {
  // One item a page with a page size of 10 takes 11 calls: after 10 the pager holds exactly the
  // page size, and only the eleventh takes it beyond. Pages of 25 are past it at once, so one call
  // is enough and the list is cut to 10. With 2500 and pages of 1000 it stops at 3000.
  struct Case {
    std::string name;
    std::optional<int32_t> pageSize;
    size_t perPage;
    size_t calls, rows;
  } cases[] = {
      {"full pages, default size", 1000, 1000, 2, 1000}, {"full pages of 10", 10, 10, 2, 10},
      {"pages larger than asked", 10, 25, 1, 10},        {"one item a page", 10, 1, 11, 10},
      {"page size above 1000", 2500, 1000, 3, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    PageSize = c.pageSize;
    size_t calls = 0;
    auto err = ListPageOffset([&](int64_t) {
      // A pager that did not stop would hang the test; this turns it into a failure after 100000
      // calls.
      if (++calls > 100000) {
        ListPage failed;
        failed.error = support::Error("asked for ever");
        return failed;
      }
      return pageOf(0, static_cast<int64_t>(c.perPage), false, "");
    });
    EXPECT_FALSE(err) << err->Text();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Rows(), c.rows);
  }
}

// A negative limit would list nothing without asking: refused by both pagers.
TEST_F(PagerTest, NegativeMaxItemsIsRefusedBeforeAnyPage) {
  // The smallest 64-bit value is included because negating it would overflow; it must be refused
  // and printed like any other negative limit.
  for (int64_t maxItems : {int64_t{-1}, int64_t{-1000}, std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(maxItems);
    out_.str("");
    MaxItems = maxItems;
    const std::string error = "Max-items must be 0 (no limit) or more, got " + std::to_string(maxItems);
    CursorService cursor{10};
    auto err = List(std::ref(cursor));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), error);
    EXPECT_TRUE(cursor.tokens.empty());
    // A valid page size, so that only the limit can be the reason for the refusal.
    PageSize = 10;
    OffsetService offsets{10};
    err = ListPageOffset(std::ref(offsets));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), error);
    EXPECT_TRUE(offsets.offsets.empty());
    EXPECT_EQ(Out(), "");
  }
}

// veskv2 <group> <leaf> with the list flags on the leaf.
struct ListTree {
  // Names are set and the leaf is attached before ListFlags is called. That function receives only
  // the leaf but picks the flags by group as well, so it has to be able to reach the parent.
  ListTree(const std::string& group, const std::string& leafName, const std::string& defaultSort = "") {
    root.Use = "veskv2";
    auto* g = &root.AddCommand(std::make_unique<support::cli::Command>());
    g->Use = group;
    leaf = &g->AddCommand(std::make_unique<support::cli::Command>());
    leaf->Use = leafName;
    ListFlags(*leaf, defaultSort);
  }
  support::cli::Command root;
  // Points into the tree that root owns, and is valid only as long as root is.
  support::cli::Command* leaf;
};

// The list flags on a command tree, parsed and bound as a listing does.
struct Bound {
  // The value -1 is one no test expects, so a run function that was never reached shows up as a
  // mismatch.
  int64_t maxItems = -1;
  std::optional<int32_t> pageSize;
  int64_t pageOffset = -1;
  std::optional<std::string> sortBy;
};

Bound bindOn(const std::string& group, const std::string& leaf, const std::vector<std::string>& args,
             const std::string& defaultSort = "") {
  // Binding writes to globals, so values from an earlier call are cleared first.
  MaxItems = 0;
  PageSize.reset();
  PageOffset = 0;
  SortBy.reset();
  ListTree tree(group, leaf, defaultSort);
  Bound b;
  tree.leaf->RunE = [&b](support::cli::Command& cmd, const support::cli::ArgList&) -> support::Err {
    // Runs inside RunE because the flags have been parsed by then. The globals are copied out at
    // once, before another binding can change them.
    BindListFlags(cmd);
    b = {MaxItems, PageSize, PageOffset, SortBy};
    return std::nullopt;
  };
  std::vector<std::string> line = {group, leaf};
  line.insert(line.end(), args.begin(), args.end());
  auto err = tree.root.Execute(line);
  EXPECT_FALSE(err) << err->Text();
  return b;
}

// The pipelines row has the same leaf name as three of the others but not the offset flags, so the
// leaf name alone does not decide. The limit flag is there for all five.
TEST(ListFlagsTest, OffsetFlagsOnlyOnTheFourListings) {
  for (auto [group, leaf, offsetFlags] : {std::tuple{"projects", "list", true},
                                          {"projectdata", "list", true},
                                          {"projectanalyses", "list", true},
                                          {"projectsamples", "listdata", true},
                                          {"pipelines", "list", false}}) {
    ListTree tree(group, leaf);
    support::cli::Command* l = tree.leaf;
    EXPECT_EQ(l->Flags().Lookup("page-size") != nullptr, offsetFlags) << group;
    EXPECT_EQ(l->Flags().Lookup("page-offset") != nullptr, offsetFlags) << group;
    ASSERT_NE(l->Flags().Lookup("max-items"), nullptr);
    EXPECT_EQ(l->Flags().Lookup("page-size") ? l->Flags().Lookup("page-size")->TypeName() : "int32", "int32");
  }
}

TEST(ListFlagsTest, BindingTakesFlagsEnvironmentAndDefaults) {
  Initialize();
  Bound b = bindOn("projects", "list", {});
  EXPECT_EQ(b.maxItems, 0);
  EXPECT_EQ(b.pageSize, 1000);
  EXPECT_EQ(b.pageOffset, 0);
  EXPECT_EQ(b.sortBy, std::nullopt);

  b = bindOn("projects", "list", {"--page-size", "10", "--max-items", "5", "--sort-by", "name", "--page-offset", "20"});
  EXPECT_EQ(b.maxItems, 5);
  // The page size given was 10; a smaller limit lowers it to 5, since a larger page would fetch
  // items that are then cut off.
  EXPECT_EQ(b.pageSize, 5);  // max items below the page size
  EXPECT_EQ(b.pageOffset, 20);
  EXPECT_EQ(b.sortBy, "name");

  b = bindOn("projectsamples", "listdata", {}, "timeCreated Desc");
  EXPECT_EQ(b.sortBy, "timeCreated Desc");

  // The environment value acts like the flag and also lowers the default page size of 1000 to 7. A
  // flag on the command line still outranks it.
  setenv("VESKV2_MAX_ITEMS", "7", 1);
  b = bindOn("projects", "list", {});
  EXPECT_EQ(b.maxItems, 7);
  EXPECT_EQ(b.pageSize, 7);
  b = bindOn("projects", "list", {"--max-items", "3"});
  EXPECT_EQ(b.maxItems, 3);
  unsetenv("VESKV2_MAX_ITEMS");
}

// The number 3000000000 is above the 32-bit maximum of 2147483647. It has to be refused while
// parsing and must not wrap to a negative page size.
TEST(ListFlagsTest, BadValuesAreFlagErrors) {
  ListTree tree("projects", "list");
  tree.leaf->RunE = [](support::cli::Command&, const support::cli::ArgList&) -> support::Err { return std::nullopt; };
  auto err = tree.root.Execute({"projects", "list", "--page-size", "3000000000"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err->Text(), HasSubstr("invalid argument \"3000000000\" for \"--page-size\" flag"));
  err = tree.root.Execute({"projects", "list", "--max-items", "x"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err->Text(), HasSubstr("invalid argument \"x\" for \"--max-items\" flag"));
}

}  // namespace
}  // namespace veskv2::cmd
