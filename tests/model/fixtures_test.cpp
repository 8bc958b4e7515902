// Realistic replies of the service, read and written back: every field, nested
// records, null and absent mixed. The update commands send these records back,
// so the text must come back exactly (keys sorted, record escaping).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sdk/model.h"

namespace {

using namespace veskv2::sdk;

// A file that cannot be opened gives an empty string, not an error, so expectRoundTrip checks for
// empty text before it decodes anything.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/model/data/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture with its keys sorted, compact, "<", ">" and "&" escaped as records write them.
std::string canonical(const std::string& text) {
  // nlohmann::json keeps object keys in a sorted map, and dump() without an indent adds no spaces.
  // Malformed text throws from parse().
  std::string dumped = nlohmann::json::parse(text).dump();
  std::string out;
  for (char c : dumped) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

template <class R>
void expectRoundTrip(const std::string& file) {
  const std::string text = fixture(file);
  ASSERT_FALSE(text.empty()) << file;
  R record;
  auto err = record.UnmarshalJSON(text);
  ASSERT_FALSE(err) << file << ": " << err->Text();
  auto out = record.MarshalJSON();
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(*out, canonical(text)) << file;

  // Reading the written text again must give the same text, so repeated updates do not drift.
  R again;
  ASSERT_FALSE(again.UnmarshalJSON(*out));
  EXPECT_EQ(*again.MarshalJSON(), *out) << file;
  EXPECT_TRUE(record.EncodeYaml().ok());
}

TEST(Fixtures, AnalysisV4) { expectRoundTrip<AnalysisV4>("analysis_v4.json"); }
TEST(Fixtures, ProjectData) { expectRoundTrip<ProjectData>("project_data.json"); }
TEST(Fixtures, ProjectSample) { expectRoundTrip<ProjectSample>("project_sample.json"); }

TEST(Fixtures, AnalysisUpdateChangesOnlyTheTags) {
  const std::string text = fixture("analysis_v4.json");
  AnalysisV4 a;
  ASSERT_FALSE(a.UnmarshalJSON(text));
  EXPECT_EQ(a.GetPipeline().GetReportConfigs().GetConfigs()[0].GetRegex(), "^summary\\.csv$");
  EXPECT_EQ(a.GetWorkflowSession().GetTenant().GetName(), "");
  EXPECT_TRUE(a.GetSummaryOk().second);
  EXPECT_FALSE(a.HasEndDate());
  // One hour east of UTC: the offset of the reply is kept, not converted away.
  EXPECT_EQ(a.GetStartDate().OffsetSeconds(), 3600);

  // auto takes a copy, so the new tags reach the record only through SetTags.
  auto tags = a.GetTags();
  tags.SetUserTags({"reviewed"});
  a.SetTags(tags);
  // The wanted text is the fixture with one key replaced, so another field lost or altered on the
  // way fails too.
  auto want = nlohmann::json::parse(text);
  want["tags"]["userTags"] = {"reviewed"};
  EXPECT_EQ(*a.MarshalJSON(), canonical(want.dump()));
}

TEST(Fixtures, ProjectDataReadByTheCommands) {
  ProjectData pd;
  ASSERT_FALSE(pd.UnmarshalJSON(fixture("project_data.json")));
  const auto& d = pd.GetData().GetDetails();
  EXPECT_EQ(d.GetPath(), "/runs/42/sample_R1.fastq.gz");
  // 5 GiB, 5 * 1073741824, is more than 32 bits can hold, so a narrowed size would fail here.
  EXPECT_EQ(d.GetFileSizeInBytes(), 5368709120);
  EXPECT_EQ(d.GetFormat().GetCode(), "FASTQ");
  EXPECT_TRUE(d.HasTenantName());
  EXPECT_FALSE(d.HasWillBeDeletedAt());
  EXPECT_EQ(d.GetRegion().GetCountry().GetName(), "Germany");
  EXPECT_TRUE(pd.GetData().HasFolderDetails());
  EXPECT_FALSE(pd.GetData().GetFolderDetails().GetNonIndexed());
}

}  // namespace
