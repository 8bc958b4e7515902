// Record wrapper constructors and the date-time text that replies may carry.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sdk/model.h"

namespace {

using namespace veskv2::sdk;

// NewNullableX(value) holds a copy of the value and is set; NewNullableX(none)
// is set and writes null.
template <class W, class R>
void expectConstructor(const char* name, W (*make)(std::optional<R>), R value) {
  // The expected text comes from the record's own encoder, so the wrapper is held to writing
  // exactly what the bare record writes.
  const std::string want = *value.MarshalJSON();
  W held = make(value);
  EXPECT_TRUE(held.IsSet()) << name;
  // A failed ASSERT leaves just this helper, so the remaining checks for this wrapper are skipped
  // and the calling test goes on with the next one.
  ASSERT_NE(held.Get(), nullptr) << name;
  EXPECT_EQ(*held.MarshalJSON(), want) << name;

  // An empty optional still gives a set wrapper. Set without a value is a state of its own, told
  // apart by IsSet being true while Get gives a null pointer.
  W none = make(std::nullopt);
  EXPECT_TRUE(none.IsSet()) << name;
  EXPECT_EQ(none.Get(), nullptr) << name;
  EXPECT_EQ(*none.MarshalJSON(), "null") << name;
}

template <class R>
R withId(const char* id) {
  // R cannot be deduced from the id, so callers name it, as in withId<Job>("j"). The type needs a
  // default constructor and SetId.
  R r;
  r.SetId(id);
  return r;
}

TEST(RecordWrappers, ConstructorsOfTheTwentyWrappers) {
  AWSDetails aws;
  aws.SetBucketName("b");
  AwsTempCredentials awsCred;
  awsCred.SetBucket("b");
  CreateTemporaryCredentials ctc;
  ctc.SetCredentialsFormat("RCLONE");
  DataDetails details;
  details.SetCreatorId("me");
  FolderDetails folder;
  folder.SetNonIndexed(true);
  Links links;
  links.SetLicenses(List<Link>::Empty());
  OptionalSampleTags tags;
  tags.SetUserTags({"u"});
  PipelineReportConfig report;
  report.SetConfigs(List<Config>::Empty());
  RcloneTempCredentials rclone;
  rclone.SetFilePathPrefix("p/");
  SequencingRun run;
  run.SetName("r");
  TempCredentials temp;
  // The prefix was put into rclone before this line, so the nested record has content to write.
  temp.SetRcloneTempCredentials(rclone);
  DataFormat format;
  format.SetCode("FASTQ");

  // W and R are deduced from the signature of the function whose address is passed, and R also
  // from the record, so a constructor paired with the wrong record type does not compile.
  expectConstructor("AWSDetails", &NewNullableAWSDetails, aws);
  expectConstructor("Application", &NewNullableApplication, withId<Application>("a"));
  expectConstructor("ApplicationV4", &NewNullableApplicationV4, withId<ApplicationV4>("a"));
  expectConstructor("AwsTempCredentials", &NewNullableAwsTempCredentials, awsCred);
  expectConstructor("Bundle", &NewNullableBundle, withId<Bundle>("b"));
  expectConstructor("CreateTemporaryCredentials", &NewNullableCreateTemporaryCredentials, ctc);
  expectConstructor("DataDetails", &NewNullableDataDetails, details);
  expectConstructor("DataFormat", &NewNullableDataFormat, format);
  expectConstructor("Field", &NewNullableField, withId<Field>("f"));
  expectConstructor("FieldId", &NewNullableFieldId, withId<FieldId>("f"));
  expectConstructor("FolderDetails", &NewNullableFolderDetails, folder);
  expectConstructor("Job", &NewNullableJob, withId<Job>("j"));
  expectConstructor("Links", &NewNullableLinks, links);
  expectConstructor("MetadataModel", &NewNullableMetadataModel, withId<MetadataModel>("m"));
  expectConstructor("OptionalSampleTags", &NewNullableOptionalSampleTags, tags);
  expectConstructor("PipelineLanguageVersion", &NewNullablePipelineLanguageVersion,
                    withId<PipelineLanguageVersion>("v"));
  expectConstructor("PipelineReportConfig", &NewNullablePipelineReportConfig, report);
  expectConstructor("RcloneTempCredentials", &NewNullableRcloneTempCredentials, rclone);
  expectConstructor("SequencingRun", &NewNullableSequencingRun, run);
  expectConstructor("TempCredentials", &NewNullableTempCredentials, temp);
}

// A date-time that is not RFC 3339 text stops the read at its key: a comma
// before the fraction is one, and written back it would change the reply.
TEST(RecordRead, CommaFractionIsNoDateTime) {
  struct Case {
    const char* name;
    const char* reply;
    bool ok;
  };
  // The order of the keys matters: id stands before the date and name after it, so the two fields
  // show how far the read got.
  const Case cases[] = {
      {"period", R"({"id":"p1","timeCreated":"2024-01-02T03:04:05.5Z","name":"n"})", true},
      {"comma", R"({"id":"p1","timeCreated":"2024-01-02T03:04:05,5Z","name":"n"})", false},
      {"comma with offset", R"({"id":"p1","timeModified":"2024-01-02T03:04:05,123+02:00","name":"n"})", false},
  };
  for (const auto& c : cases) {
    Project p;
    auto err = p.UnmarshalJSON(c.reply);
    // The error is truthy on failure, hence the negation before it is compared with ok.
    EXPECT_EQ(!err, c.ok) << c.name;
    // The id read before the bad date stays in the record, so a failed read leaves it partly
    // filled rather than reset.
    EXPECT_EQ(p.GetId(), "p1") << c.name;
    EXPECT_EQ(p.GetName(), c.ok ? "n" : "") << c.name << ": the keys after the bad one are not read";
  }
}

}  // namespace
