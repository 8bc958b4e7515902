// A listing's JSON and YAML are written item by item; the bytes are those of
// the whole document made at once (the envelope's own encoders), over records
// with every kind of field and text that the writers must quote or escape, and
// over more than one piece of output.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/model.h"
#include "support/json/json.h"
#include "utils/output.h"

namespace {

using namespace veskv2;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/model/data/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <class R>
std::shared_ptr<const support::Encodable> record(const std::string& json) {
  auto r = std::make_shared<R>();
  auto err = r->UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << (err ? err->Text() : "");
  return r;
}

// Texts that YAML must quote, break into a block or escape, and JSON escape.
std::vector<std::string> awkwardTexts() {
  return {"",
          "null",
          "yes",
          "0x1F",
          "2024-01-01",
          "a: b",
          "- x",
          "#c",
          " lead",
          "trail ",
          "line\nbreak",
          "  indented\nblock\n",
          "ends\n\n",
          "ctl\x01\x1b[2J",
          "sep\xe2\x80\xa8",
          "bad\xff",
          "<&>\"\\",
          "\xe6\x97\xa5\xe6\x9c\xac"};
}

std::vector<std::shared_ptr<const support::Encodable>> varied() {
  std::vector<std::shared_ptr<const support::Encodable>> items;
  items.push_back(record<sdk::ProjectData>(fixture("project_data.json")));
  items.push_back(record<sdk::AnalysisV4>(fixture("analysis_v4.json")));
  for (const std::string& text : awkwardTexts()) {
    std::string quoted;
    support::json::AppendQuoted(quoted, text, false);
    items.push_back(record<sdk::Project>(R"({"id":"p-1","name":)" + quoted + R"(,"shortDescription":)" + quoted +
                                         R"(,"urn":null,"tags":{"technicalTags":[)" + quoted +
                                         R"(],"userTags":[]},"baseEnabled":false})"));
  }
  items.push_back(record<sdk::Problem>(R"({"title":"t","status":404,"parameters":{")" + std::string(1100, 'k') +
                                       R"(":"long key","null":"","a b":"c"}})"));
  items.push_back(record<sdk::Project>("{}"));
  return items;
}

class ListingOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    utils::SetOutputStream(&out_);
    utils::SetProcessColors(false);
  }
  void TearDown() override { utils::SetOutputStream(nullptr); }
  std::string take() {
    std::string s = out_.str();
    out_.str("");
    return s;
  }
  std::ostringstream out_;
};

TEST_F(ListingOutputTest, JsonAndYamlAreTheBytesOfTheWholeDocument) {
  const auto kinds = varied();
  utils::ListResult list;
  for (size_t i = 0; list.Size() < 3000; ++i) {
    list.Add(kinds[i % kinds.size()]);
    if (i % 97 == 0) list.Add(static_cast<const support::Encodable*>(nullptr));
  }

  auto json = utils::MarshalIndent(&list, "", "\t");
  ASSERT_TRUE(json.ok()) << json.error().Text();
  ASSERT_GT(json->size(), size_t{1} << 20);
  utils::Print(list, "json");
  EXPECT_EQ(take(), *json);

  auto yaml = list.EncodeYaml();
  ASSERT_TRUE(yaml.ok());
  utils::Print(list, "yaml");
  EXPECT_EQ(take(), support::yaml::Emit(*yaml));

  for (const auto& single : {utils::ListResult(), [&] {
                               utils::ListResult one;
                               one.Add(kinds[0]);
                               return one;
                             }()}) {
    utils::Print(single, "json");
    EXPECT_EQ(take(), *utils::MarshalIndent(&single, "", "\t"));
    utils::Print(single, "yaml");
    EXPECT_EQ(take(), support::yaml::Emit(*single.EncodeYaml()));
  }
}

// An item that cannot be encoded, late in the listing: only the one line that
// says so is printed, nothing of the items before it.
TEST_F(ListingOutputTest, AnItemThatCannotBeEncodedPrintsOnlyItsLine) {
  const auto kinds = varied();
  utils::ListResult list;
  for (size_t i = 0; i < 2000; ++i) list.Add(kinds[i % kinds.size()]);
  auto late = std::make_shared<sdk::Project>();
  late->SetTimeCreated(sdk::Time::Date(10000, 1, 1));
  list.Add(late);
  list.Add(kinds[0]);

  const auto error = list.EncodeJson();
  ASSERT_FALSE(error.ok());
  utils::Print(list, "json");
  EXPECT_EQ(take(), "Unable to marshal JSON for item '" + error.error().Text() + "'\n");
  // YAML writes any year.
  utils::Print(list, "yaml");
  EXPECT_EQ(take(), support::yaml::Emit(*list.EncodeYaml()));

  // A value whose encoders both fail.
  struct Failing : support::Encodable {
    support::Result<std::string> EncodeJson() const override { return support::Error("no JSON"); }
    support::Result<support::yaml::Node> EncodeYaml() const override { return support::Error("no YAML"); }
  } failing;
  list.Add(&failing);
  utils::Print(list, "yaml");
  EXPECT_EQ(take(), "Unable to marshal YAML for item 'no YAML'\n");
}

}  // namespace
