/*
 * Short JSON texts are read into Problem, Project and AnalysisData and written back, with the
 * exact output compared for Problem and just printed for the other two.
 */
#include <gtest/gtest.h>

#include "sdk/model_problem.h"

using namespace veskv2::sdk;

TEST(ProblemSmoke, TitleAndStatusOnly) {
  Problem p;
  ASSERT_FALSE(p.UnmarshalJSON(R"({"title":"Not Found","status":404})"));
  EXPECT_EQ(p.GetTitle(), "Not Found");
  EXPECT_EQ(p.GetStatus(), 404);
  EXPECT_FALSE(p.HasId());
  EXPECT_FALSE(p.GetParameters().IsPresent());
  auto j = p.MarshalJSON();
  ASSERT_TRUE(j.ok());
  // The unset parameters, timestamp and type are written as null, the zero time and an empty
  // string, while the unset id is left out.
  EXPECT_EQ(*j, R"({"parameters":null,"status":404,"timestamp":"0001-01-01T00:00:00Z","title":"Not Found","type":""})");
}

#include "sdk/model.h"

TEST(ProjectSmoke, RoundTrip) {
  Project p;
  ASSERT_FALSE(p.UnmarshalJSON(R"({"id":"p1","baseEnabled":null,"tags":{"userTags":["a"]},"name":"x<y","timeCreated":"2024-01-02T03:04:05.120+02:00","extra":1})"));
  // An explicit null in the input counts as present.
  EXPECT_TRUE(p.HasBaseEnabled());
  auto j = p.MarshalJSON();
  ASSERT_TRUE(j.ok()) << j.error().Text();
  std::cout << *j << "\n";
  AnalysisData d;
  ASSERT_FALSE(d.UnmarshalJSON(R"({"children":[{"children":[],"dataId":"x"}],"name":"n"})"));
  std::cout << *d.MarshalJSON() << "\n";
}
