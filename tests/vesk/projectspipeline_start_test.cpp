// The text rules of the analysis starts: group texts and their indices, and
// single and multi-value parameters.
#include "veskcommands/projectspipeline_start.h"

#include <gtest/gtest.h>

namespace veskv2::cmd::vesk {
namespace {

// Pins down how the text arguments of an analysis start are taken apart. Group flags are cut at
// their first two dots into an id, a signed decimal index and a rest, while parameters are cut at
// their first colon and become a single value or a list. Table cases compare the parts, the error
// texts or the marshalled JSON, and a last test covers empty input.
TEST(StartGroupFlag, IdIndexAndRest) {
  struct Case {
    std::string text;
    std::string groupId;
    int64_t index;
    std::string rest;  // "!" and the error when it fails
  };
  // Dots after the second belong to the rest, as in "f:fil.a.b". The index may have one sign and
  // leading zeros, and both ends of the 64-bit range are accepted; 9223372036854775808 is one past
  // the top and gets its own error.
  const Case cases[] = {
      {"g.1.f:v", "g", 1, "f:v"},
      {"g.01.f:v", "g", 1, "f:v"},
      {"g.+7.f:v", "g", 7, "f:v"},
      {"g.-2.f:v", "g", -2, "f:v"},
      {"g.0.f:fil.a.b", "g", 0, "f:fil.a.b"},
      {"g.3.", "g", 3, ""},
      {".3.f", "", 3, "f"},
      {"g.9223372036854775807.f", "g", 9223372036854775807, "f"},
      {"g.-9223372036854775808.f", "g", INT64_MIN, "f"},
      {"g.9223372036854775808.f", "", 0, "!Group index out of range : 9223372036854775808"},
      {"g.f:v", "", 0, "!Illegal flag : g.f:v"},
      {"", "", 0, "!Illegal flag : "},
      {"g.index1.f", "", 0, "!Group index is not an integer : index1"},
      {"g..f", "", 0, "!Group index is not an integer : "},
      {"g.+.f", "", 0, "!Group index is not an integer : +"},
      {"g.+-1.f", "", 0, "!Group index is not an integer : +-1"},
      {"g.--1.f", "", 0, "!Group index is not an integer : --1"},
      {"g. 1.f", "", 0, "!Group index is not an integer :  1"},
      {"g.0x1.f", "", 0, "!Group index is not an integer : 0x1"},
      {"g.1_0.f", "", 0, "!Group index is not an integer : 1_0"},
  };
  for (const Case& c : cases) {
    auto flag = fetchGroupIdAndIndexFromFlag(c.text);
    // The marker works because no expected rest of a successful case begins with "!".
    if (c.rest.starts_with('!')) {
      ASSERT_FALSE(flag) << c.text;
      EXPECT_EQ(flag.error().Text(), c.rest.substr(1)) << c.text;
      continue;
    }
    ASSERT_TRUE(flag) << c.text << ": " << flag.error().Text();
    EXPECT_EQ(flag->groupId, c.groupId) << c.text;
    EXPECT_EQ(flag->index, c.index) << c.text;
    EXPECT_EQ(flag->rest, c.rest) << c.text;
  }
}

TEST(StartParameters, SingleOrMultiValue) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The three characters ',' between values decide the form. "'only'" lacks them and stays a
  // single value with its quotes, whereas "a','b" splits even without outer quotes. A bare comma
  // does not split, so 'a,b' remains one value.
  const Case cases[] = {
      {"c:v", R"({"code":"c","value":"v"})"},
      {"c:", R"({"code":"c","value":""})"},
      {"c:'only'", R"({"code":"c","value":"'only'"})"},
      {"c:'a','b','c'", R"({"code":"c","multiValue":["a","b","c"]})"},
      {"c:a','b", R"({"code":"c","multiValue":["a","b"]})"},
      {"c:'a','','b'", R"({"code":"c","multiValue":["a","","b"]})"},
      {"c:'a,b','c'", R"({"code":"c","multiValue":["a,b","c"]})"},
      {"c:x:y", R"({"code":"c","value":"x:y"})"},
      {"novalue", R"({"code":"","value":"novalue"})"},
      {":v", R"({"code":"","value":"v"})"},
  };
  for (const Case& c : cases) {
    auto parameters = analysisParameterInputs({c.text});
    ASSERT_EQ(parameters.size(), 1u);
    auto text = parameters[0].MarshalJSON();
    ASSERT_TRUE(text);
    // Compared as text, so member order and the choice between "value" and "multiValue" both
    // count.
    EXPECT_EQ(*text, c.json) << c.text;
  }
}

TEST(StartGroups, NoGroupFlagsGiveAnEmptyList) {
  auto groups = createGroupsFromGroupFlags({}, {});
  ASSERT_TRUE(groups);
  // An empty list still counts as present here, whereas the form field values below are absent
  // when nothing is given.
  EXPECT_TRUE(groups->IsPresent());
  EXPECT_TRUE(groups->empty());
  EXPECT_FALSE(getInputFormFieldValues({}, {}).IsPresent());
}

}  // namespace
}  // namespace veskv2::cmd::vesk
