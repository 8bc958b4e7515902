// The records' own tables and constructors, checked through the JSON they write.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sdk/model.h"

namespace {

using namespace veskv2::sdk;

// Decodes into a fresh record. A decoding error is reported with EXPECT, so the test goes on and
// the caller still gets a record, whatever the decoder left in it.
template <class R>
R read(const std::string& json) {
  R r;
  auto err = r.UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << (err ? err->Text() : "");
  return r;
}

// Takes the Model base, so one function serves the records and the CwlAnalysisInput choice alike.
// On an encoding error it reports the failure and returns "<error>", which is not JSON and so
// cannot match a wanted text by accident.
std::string write(const Model& m) {
  auto r = m.MarshalJSON();
  EXPECT_TRUE(r.ok()) << r.error().Text();
  return r.ok() ? *r : "<error>";
}

// One row of a table: how to build and write a record, and the exact text it must give. json is a
// function, so the record is built while the test runs and a failed EXPECT inside write() is
// reported within that test, not during static initialization.
struct Case {
  const char* name;
  std::function<std::string()> json;
  const char* want;
};

// Gives a choice with only the JSON variant set. Each call allocates a new variant, so a test may
// change it through the pointer without touching the value another test got.
CwlAnalysisInput jsonVariant() {
  CwlAnalysisInput in;
  // The second argument is text that happens to hold JSON. It is written as a quoted string,
  // "inputJson":"{}", not as a nested object.
  in.CwlAnalysisJsonInput = std::make_shared<CwlAnalysisJsonInput>(NewCwlAnalysisJsonInput("JSON", "{}"));
  return in;
}

// The texts are compared character by character, so key order and spacing count: keys are sorted
// and nothing is padded. The rows pin down three states of an optional field: never set or unset
// leaves the key out, set writes the value even when it is empty, and nil writes null. Required
// fields are written even when nobody set them, as "", 0, false or, for a list, null.
const Case kRequestBodies[] = {
    {"CreateData", [] { return write(NewCreateData("reads", "FOLDER")); }, R"({"dataType":"FOLDER","name":"reads"})"},
    {"CreateData folder path",
     [] {
       auto d = NewCreateData("reads", "FOLDER");
       d.SetFolderPath("/a/");
       return write(d);
     },
     R"({"dataType":"FOLDER","folderPath":"/a/","name":"reads"})"},
    {"CreateData folder id unset",
     [] {
       // Setting and then unsetting must leave no trace: the key is missing, as if SetFolderId had
       // never been called. The next row shows that nil is different and does write the key.
       auto d = NewCreateData("reads", "FILE");
       d.SetFolderId("f");
       d.UnsetFolderId();
       return write(d);
     },
     R"({"dataType":"FILE","name":"reads"})"},
    {"CreateData folder id nil",
     [] {
       auto d = NewCreateData("reads", "FILE");
       // Nil counts as set, so folderId goes out as an explicit null.
       d.SetFolderIdNil();
       return write(d);
     },
     R"({"dataType":"FILE","folderId":null,"name":"reads"})"},
    {"CreateFolderAndTemporaryCredentials", [] { return write(NewCreateFolderAndTemporaryCredentials("results")); },
     R"({"name":"results","nonIndexed":false})"},
    {"CreateFolderAndTemporaryCredentials unset",
     [] {
       // The constructor already sets nonIndexed to false, as the row above shows, so the key
       // disappears only after an explicit unset.
       auto c = NewCreateFolderAndTemporaryCredentials("results");
       c.UnsetNonIndexed();
       return write(c);
     },
     R"({"name":"results"})"},
    {"CreateFolderAndTemporaryCredentials nil",
     [] {
       auto c = NewCreateFolderAndTemporaryCredentials("results");
       // Nil replaces the false that the constructor put in; the key stays and its value becomes
       // null.
       c.SetNonIndexedNil();
       return write(c);
     },
     R"({"name":"results","nonIndexed":null})"},
    {"CreateFileAndTemporaryCredentials",
     [] {
       auto c = NewCreateFileAndTemporaryCredentials("reads");
       c.SetFolderPath("/data/");
       return write(c);
     },
     R"({"folderPath":"/data/","name":"reads"})"},
    {"CreateFileAndTemporaryCredentials empty credentials",
     [] {
       auto c = NewCreateFileAndTemporaryCredentials("reads");
       // A credentials record with no fields set is still a value, so the key is written with {}
       // and not dropped.
       c.SetTemporaryCredentials(CreateTemporaryCredentials());
       return write(c);
     },
     R"({"name":"reads","temporaryCredentials":{}})"},
    {"CreateFileAndTemporaryCredentials nil credentials",
     [] {
       auto c = NewCreateFileAndTemporaryCredentials("reads");
       c.SetTemporaryCredentialsNil();
       return write(c);
     },
     R"({"name":"reads","temporaryCredentials":null})"},
    {"CreateProjectDataCopyBatch",
     [] {
       return write(
           NewCreateProjectDataCopyBatch({NewCreateProjectDataCopyBatchItem("d1")}, false, false, false, "SKIP"));
     },
     R"({"actionOnExist":"SKIP","copyInstrumentInfo":false,"copyTechnicalTags":false,"copyUserTags":false,"items":[{"dataId":"d1"}]})"},
    {"CreateProjectDataCopyBatch destination",
     [] {
       // With true, false, true the middle flag lands in copyTechnicalTags, and the outer two come
       // out true. Arguments swapped with the middle one would change the text.
       auto b = NewCreateProjectDataCopyBatch({NewCreateProjectDataCopyBatchItem("d1")}, true, false, true, "RENAME");
       b.SetDestinationFolderId("d2");
       return write(b);
     },
     R"({"actionOnExist":"RENAME","copyInstrumentInfo":true,"copyTechnicalTags":false,"copyUserTags":true,"destinationFolderId":"d2","items":[{"dataId":"d1"}]})"},
    {"CreateProjectDataMoveBatch",
     [] { return write(NewCreateProjectDataMoveBatch({NewCreateProjectDataMoveBatchItem("d1")})); },
     R"({"items":[{"dataId":"d1"}]})"},
    {"CreateProjectDataMoveBatch unset items", [] { return write(CreateProjectDataMoveBatch()); }, R"({"items":null})"},
    {"DataIdOrPathList defaults", [] { return write(NewDataIdOrPathListWithDefaults()); }, "{}"},
    {"DataIdOrPathList empty ids",
     [] {
       // Empty() is a list that is present and has no items. It is written as [], while the
       // untouched list in the row above leaves the key out.
       auto l = NewDataIdOrPathListWithDefaults();
       l.SetDataIds(List<std::string>::Empty());
       return write(l);
     },
     R"({"dataIds":[]})"},
    {"DataIdOrPathList two ids",
     [] {
       auto l = NewDataIdOrPathListWithDefaults();
       l.SetDataIds({"d1", "d2"});
       return write(l);
     },
     R"({"dataIds":["d1","d2"]})"},
    {"CompleteFolderUploadSession", [] { return write(CompleteFolderUploadSession()); },
     R"({"numberOfExpectedUploadedFiles":0})"},
    {"CreateProject", [] { return write(NewCreateProject("p", "r1", "PROJECT", false, "sb1")); },
     R"({"billingMode":"PROJECT","dataSharingEnabled":false,"name":"p","regionId":"r1","storageBundleId":"sb1"})"},
    {"CreateProject technical tags only",
     [] {
       auto p = NewCreateProject("p", "r1", "PROJECT", true, "sb1");
       // ProjectTag writes both of its lists at all times. Only the technical tags are set here,
       // so userTags appears as null.
       auto tags = NewProjectTagWithDefaults();
       tags.SetTechnicalTags({"t"});
       p.SetTags(tags);
       p.SetStorageConfigurationId("sc");
       // An empty string counts as a value: the key is written with "" because the setter was
       // called.
       p.SetStorageConfigurationSubfolder("");
       return write(p);
     },
     R"({"billingMode":"PROJECT","dataSharingEnabled":true,"name":"p","regionId":"r1","storageBundleId":"sb1",)"
     R"("storageConfigurationId":"sc","storageConfigurationSubfolder":"","tags":{"technicalTags":["t"],"userTags":null}})"},
    {"ProjectTag defaults", [] { return write(NewProjectTagWithDefaults()); },
     R"({"technicalTags":null,"userTags":null})"},
    {"StorageBundleList defaults", [] { return write(NewStorageBundleListWithDefaults()); }, R"({"items":null})"},
    {"FindProjectSamples defaults", [] { return write(NewFindProjectSamplesWithDefaults()); },
     R"({"booleanConditions":null,"conditions":null,"dateConditions":null,"includeDeleted":false,"numberConditions":null})"},
    {"FindProjectSamples listing body",
     [] {
       // Without the four Empty() calls below, the condition lists would be written as null, as
       // the defaults row shows. techTags is optional and appears only because it is set.
       auto f = NewFindProjectSamplesWithDefaults();
       f.SetIncludeDeleted(true);
       f.SetConditions(List<FindSampleCondition>::Empty());
       f.SetDateConditions(List<FindSampleDateCondition>::Empty());
       f.SetNumberConditions(List<FindSampleNumberCondition>::Empty());
       f.SetBooleanConditions(List<FindSampleBooleanCondition>::Empty());
       f.SetTechTags({"t"});
       return write(f);
     },
     R"({"booleanConditions":[],"conditions":[],"dateConditions":[],"includeDeleted":true,"numberConditions":[],"techTags":["t"]})"},
    {"FindSampleNumberCondition bound is text",
     [] {
       FindSampleNumberCondition c;
       // The bound is held as text, so 5 is written with quotes.
       c.SetLowerBound("5");
       return write(c);
     },
     R"({"lowerBound":"5"})"},
    {"FindSampleCondition values", [] { return write(FindSampleCondition()); }, R"({"values":null})"},
    {"FindSampleBooleanCondition holds a full Field",
     [] {
       // The two fields differ on purpose: metadataField holds a record, of which only the keys
       // set here are written, while field is nil and is written as null. "required":false appears
       // because false was set, not because it is a default.
       FindSampleBooleanCondition c;
       Field f;
       f.SetId("f1");
       f.SetRequired(false);
       c.SetMetadataField(f);
       c.SetFieldNil();
       return write(c);
     },
     R"({"field":null,"metadataField":{"id":"f1","required":false}})"},
    {"Field three levels",
     [] {
       // Field nests itself through its list of fields. The tree is built from the inside out,
       // because the braces copy the inner record: a change to leaf after mid.SetFields would not
       // add anything to the list in mid.
       Field leaf, mid, top;
       leaf.SetId("c");
       // Only the leaf gets this list, so "enumerationValues":[] appears once and the two outer
       // levels leave the key out.
       leaf.SetEnumerationValues(List<std::string>::Empty());
       mid.SetId("b");
       mid.SetFields({leaf});
       top.SetId("a");
       top.SetName("n");
       top.SetFields({mid});
       return write(top);
     },
     R"({"fields":[{"fields":[{"enumerationValues":[],"id":"c"}],"id":"b"}],"id":"a","name":"n"})"},
    {"FieldId", [] { return write(FieldId()); }, R"({"id":""})"},
    {"CreateSample name only",
     [] {
       CreateSample s;
       s.SetName("s");
       return write(s);
     },
     R"({"name":"s"})"},
    {"CreateSample nil description and tags",
     [] {
       CreateSample s;
       s.SetName("s");
       s.SetDescriptionNil();
       // Unlike ProjectTag, this record leaves out a list that was not set, so only technicalTags
       // is written and no null stands beside it.
       auto tags = NewOptionalSampleTagsWithDefaults();
       tags.SetTechnicalTags({"t"});
       s.SetTags(tags);
       return write(s);
     },
     R"({"description":null,"name":"s","tags":{"technicalTags":["t"]}})"},
    {"CreateCwlAnalysis JSON variant", [] { return write(NewCreateCwlAnalysis("ref", "pl", jsonVariant())); },
     R"({"analysisInput":{"inputJson":"{}","objectType":"JSON"},"pipelineId":"pl","userReference":"ref"})"},
    {"CreateNextflowAnalysis fully set",
     [] {
       // The input is put together from the inside out: mount, then data input, then the list of
       // inputs. Each inner record has to be complete before it goes into the braces, since those
       // hold a copy.
       NextflowAnalysisInput in;
       AnalysisDataInput d;
       d.SetParameterCode("reads");
       d.SetDataIds({"d1"});
       AnalysisInputDataMount m;
       m.SetDataId("d1");
       m.SetMountPath("in/r.fq");
       d.SetMounts({m});
       in.SetInputs({d});
       AnalysisParameterInput p;
       p.SetCode("c");
       // Multiple values are text, so the numbers are quoted. The single value is never set and
       // its key is left out.
       p.SetMultiValue({"1", "2"});
       in.SetParameters({p});
       auto body = NewCreateNextflowAnalysis("ref", "pl", in);
       CreateAnalysisTag tags;
       // An empty list of user tags is written as [], and the tag lists that were not set do not
       // appear.
       tags.SetUserTags(List<std::string>::Empty());
       body.SetTags(tags);
       body.SetAnalysisStorageId("st");
       body.SetOutputParentFolderId("fo");
       body.SetActivationCodeDetailId("ac");
       // The setters run in another order than the keys come out: sourcePath, targetPath,
       // targetProjectId. Sorting happens on writing, so the order of the calls does not matter.
       AnalysisOutputMapping out;
       out.SetSourcePath("s");
       out.SetTargetProjectId("p");
       out.SetTargetPath("t");
       body.SetAnalysisOutput({out});
       return write(body);
     },
     R"({"activationCodeDetailId":"ac","analysisInput":{"inputs":[{"dataIds":["d1"],"mounts":[{"dataId":"d1","mountPath":"in/r.fq"}],)"
     R"("parameterCode":"reads"}],"parameters":[{"code":"c","multiValue":["1","2"]}]},)"
     R"("analysisOutput":[{"sourcePath":"s","targetPath":"t","targetProjectId":"p"}],"analysisStorageId":"st",)"
     R"("outputParentFolderId":"fo","pipelineId":"pl","tags":{"userTags":[]},"userReference":"ref"})"},
    {"CreateCwlJsonAnalysis input form",
     [] {
       // This body writes its input under inputFormValues, where the other analysis bodies here
       // use analysisInput.
       CwlJsonAnalysisInput in;
       // Both records have the same type but use different lists: text fills values and data fills
       // dataValues. The list that is not set is left out of each.
       InputFormFieldValues text, data;
       text.SetId("f1");
       text.SetValues({"v"});
       InputFormData d;
       d.SetDataId("d1");
       data.SetId("f2");
       data.SetDataValues({d});
       in.SetFields({text, data});
       // A group holds a list of entries, and each entry has its own list called values, hence the
       // nested "values":[{"values":[...]}]. The second entry has no fields and must still be
       // written, as {"values":[]}, so that the number of entries is kept.
       InputFormGroupFieldValues e1, e2;
       e1.SetValues({text});
       e2.SetValues(List<InputFormFieldValues>::Empty());
       InputFormGroup g;
       g.SetId("g");
       g.SetValues({e1, e2});
       in.SetGroups({g});
       auto body = NewCreateCwlJsonAnalysis("ref", "pl", in);
       // The storage id is sent as null here, while a body on which it was never set has no such
       // key.
       body.SetAnalysisStorageIdNil();
       return write(body);
     },
     R"({"analysisStorageId":null,"inputFormValues":{"fields":[{"id":"f1","values":["v"]},{"dataValues":[{"dataId":"d1"}],"id":"f2"}],)"
     R"("groups":[{"id":"g","values":[{"values":[{"id":"f1","values":["v"]}]},{"values":[]}]}]},"pipelineId":"pl","userReference":"ref"})"},
    {"SearchMatchingActivationCodesForCwlAnalysis",
     [] {
       SearchMatchingActivationCodesForCwlAnalysis s;
       CwlAnalysisInput in;
       // One variant has to be set before writing, since a search whose choice is empty fails to
       // encode. The {} given for the inputs makes a list without items at all, so it is written
       // as null and not as [].
       in.CwlAnalysisStructuredInput =
           std::make_shared<CwlAnalysisStructuredInput>(NewCwlAnalysisStructuredInput("STRUCTURED", {}));
       s.SetAnalysisInput(in);
       return write(s);
     },
     R"({"analysisInput":{"inputs":null,"objectType":"STRUCTURED"},"pipelineId":"","projectId":""})"},
    {"SearchMatchingActivationCodesForNextflowAnalysis",
     [] { return write(SearchMatchingActivationCodesForNextflowAnalysis()); },
     R"({"analysisInput":{"inputs":null},"pipelineId":"","projectId":""})"},
    {"AnalysisParameterInput value nil",
     [] {
       AnalysisParameterInput p;
       p.SetCode("c");
       // A nil value writes null. Leaving it unset, as the Nextflow row does, writes no key.
       p.SetValueNil();
       return write(p);
     },
     R"({"code":"c","value":null})"},
    {"AnalysisOutputMapping required only", [] { return write(AnalysisOutputMapping()); },
     R"({"sourcePath":"","targetPath":"","targetProjectId":""})"},
    {"Application without display name", [] { return write(Application()); }, R"({"id":"","name":"","type":""})"},
    {"AwsTempCredentials empty", [] { return write(AwsTempCredentials()); },
     R"({"accessKey":"","bucket":"","objectPrefix":"","region":"","secretKey":"","sessionToken":""})"},
    {"RcloneTempCredentials map never set", [] { return write(RcloneTempCredentials()); },
     R"({"config":null,"expirationTime":"","filePathPrefix":"","storageType":""})"},
    {"ActivationCodeDetailUsage", [] { return write(ActivationCodeDetailUsage()); },
     R"({"allowedSlots":0,"id":"","usedSlots":0})"},
    {"PipelineBundle lists", [] { return write(PipelineBundle()); },
     R"({"activePipelines":null,"analysisStorages":null,"canceledPipelines":null,"id":"",)"
     R"("maxNumberOfAllowedSlots":0,"name":"","regions":null,"retiredPipelines":null})"},
    {"InputParameter flags", [] { return write(InputParameter()); },
     R"({"code":"","id":"","multiValue":false,"required":false})"},
    {"AnalysisTag and WorkflowSessionTag",
     [] {
       // Two records are written one after the other, so the wanted text is two objects side by
       // side and not one JSON document. It shows the contrast: AnalysisTag writes its unset lists
       // as null, WorkflowSessionTag leaves them out.
       AnalysisTag a;
       a.SetUserTags({"u"});
       WorkflowSessionTag w;
       w.SetTechnicalTags({"t"});
       return write(a) + write(w);
     },
     R"({"referenceTags":null,"technicalTags":null,"userTags":["u"]}{"technicalTags":["t"]})"},
    {"MetadataField nested groups",
     [] {
       MetadataField leaf, group;
       leaf.SetId("l");
       leaf.SetValues(List<std::string>::Empty());
       group.SetId("g");
       // Zero is a value like any other once it is set, so "index":0 is written and not taken for
       // unset.
       group.SetIndex(0);
       group.SetGroupValues({leaf});
       return write(group);
     },
     R"({"groupValues":[{"id":"l","values":[]}],"id":"g","index":0})"},
};

// EXPECT lets the loop go on after a mismatch, so one run reports each row that differs, and the
// name tells which one it is.
TEST(RecordJson, RequestBodiesAsTheServiceExpectsThem) {
  for (const auto& c : kRequestBodies) {
    EXPECT_EQ(c.json(), c.want) << c.name;
  }
}

// One row of the reply table: the text read and the text the record then writes. The record type
// is hidden behind readWrite, so rows for different types fit into one array.
struct RoundTrip {
  const char* name;
  std::function<std::string(const std::string&)> readWrite;
  const char* in;
  const char* out;
};

// Naming the record type, as in back<Token>, gives a plain function that fits
// RoundTrip::readWrite. It decodes and encodes with the helpers above, so a failure in either half
// is reported.
template <class R>
std::string back(const std::string& json) {
  return write(read<R>(json));
}

// in and out differ wherever a record adds or drops something. A missing required key comes back
// with its zero value: "", 0, false, null for a list, 0001-01-01T00:00:00Z for a time, a whole
// empty record for a nested one. A missing optional key stays missing. What a null does depends on
// the field: {"token":null} becomes {}, because that field has no null state, while the null
// format of Config is kept. A key the record does not know, such as timeModified in
// WorkflowSessionV3, is dropped.
const RoundTrip kRoundTrips[] = {
    {"Problem title and status", back<Problem>, R"({"title":"Not Found","status":404})",
     R"({"parameters":null,"status":404,"timestamp":"0001-01-01T00:00:00Z","title":"Not Found","type":""})"},
    {"Problem full", back<Problem>,
     R"({"id":"e1","type":"t","title":"T","status":400,"detail":"d","instance":"i","parameters":{"k":"v"},"timestamp":"2024-05-01T10:00:00.25Z"})",
     R"({"detail":"d","id":"e1","instance":"i","parameters":{"k":"v"},"status":400,"timestamp":"2024-05-01T10:00:00.25Z","title":"T","type":"t"})"},
    {"Token", back<Token>, R"({"token":"a.b.c"})", R"({"token":"a.b.c"})"},
    {"Token null", back<Token>, R"({"token":null})", "{}"},
    {"TenantIdentifier null name", back<TenantIdentifier>, R"({"id":"t","name":null})", R"({"id":"t"})"},
    {"TenantIdentifier empty name", back<TenantIdentifier>, R"({"id":"t","name":""})", R"({"id":"t","name":""})"},
    {"Config format nil", back<Config>, R"({"name":"n","regex":".*","format":null})",
     R"({"format":null,"name":"n","regex":".*"})"},
    {"User empty", back<User>, "{}",
     R"({"active":false,"email":"","emailVerified":false,"id":"","ownerId":"","tenantAdministrator":false,"tenantId":"",)"
     R"("timeCreated":"0001-01-01T00:00:00Z","timeModified":"0001-01-01T00:00:00Z","twoFactorAuthentication":false,"username":""})"},
    {"StorageConfigurationDetails", back<StorageConfigurationDetails>, "{}", "{}"},
    {"StorageConfigurationDetails nil", back<StorageConfigurationDetails>, R"({"awsS3":null})", R"({"awsS3":null})"},
    {"Links empty and null lists", back<Links>, R"({"licenses":[],"links":null})", R"({"licenses":[]})"},
    {"Data details null", back<Data>, R"({"id":"d1","details":null})", R"({"details":null,"id":"d1"})"},
    {"Data no details", back<Data>, R"({"id":"d1"})", R"({"id":"d1"})"},
    {"FolderDetails", back<FolderDetails>, "{}", R"({"nonIndexed":false})"},
    {"ProjectData", back<ProjectData>, "{}", R"({"data":{"id":""},"projectId":""})"},
    {"ProjectDataPagedList null token", back<ProjectDataPagedList>, R"({"nextPageToken":null})",
     R"({"items":null,"nextPageToken":null})"},
    {"ProjectDataAndTemporaryCredentials", back<ProjectDataAndTemporaryCredentials>, "{}",
     R"({"data":{"id":""},"projectId":"","tempCredentials":null})"},
    {"ProjectDataAndTemporaryCredentials empty", back<ProjectDataAndTemporaryCredentials>, R"({"tempCredentials":{}})",
     R"({"data":{"id":""},"projectId":"","tempCredentials":{}})"},
    {"RcloneTempCredentials", back<RcloneTempCredentials>,
     R"({"config":{"b":"2","a":"1"},"expirationTime":"2024-01-01 10:00 UTC","uploadSessionId":null})",
     R"({"config":{"a":"1","b":"2"},"expirationTime":"2024-01-01 10:00 UTC","filePathPrefix":"","storageType":"","uploadSessionId":null})"},
    {"ProjectDataCopyBatch without job", back<ProjectDataCopyBatch>, R"({"id":"b"})",
     R"({"actionOnExist":"","copyInstrumentInfo":false,"copyTechnicalTags":false,"copyUserTags":false,"id":"b","job":null})"},
    {"ProjectDataMoveBatch job", back<ProjectDataMoveBatch>, R"({"id":"b","job":{"id":"j","status":"RUNNING"}})",
     R"({"id":"b","job":{"id":"j","owner":{"active":false,"email":"","emailVerified":false,"id":"","ownerId":"",)"
     R"("tenantAdministrator":false,"tenantId":"","timeCreated":"0001-01-01T00:00:00Z","timeModified":"0001-01-01T00:00:00Z",)"
     R"("twoFactorAuthentication":false,"username":""},"status":"RUNNING","subjectId":"","subjectType":"",)"
     R"("timeCreated":"0001-01-01T00:00:00Z"}})"},
    {"AnalysisData format null at every depth", back<AnalysisData>, R"({"children":[{"children":[{"dataId":"c"}]}]})",
     R"({"children":[{"children":[{"dataId":"c","dataType":"","format":null,"name":""}],"dataId":"","dataType":"",)"
     R"("format":null,"name":""}],"dataId":"","dataType":"","format":null,"name":""})"},
    {"AnalysisOutput data null", back<AnalysisOutput>, R"({"code":"out","data":null})", R"({"code":"out"})"},
    {"AnalysisOutput data empty", back<AnalysisOutput>, R"({"code":"out","data":[]})", R"({"code":"out","data":[]})"},
    {"AnalysisInputList", back<AnalysisInputList>, R"({"items":[]})", R"({"items":[]})"},
    {"PipelineList", back<PipelineList>, "{}", R"({"items":null})"},
    {"PipelineReportConfig", back<PipelineReportConfig>, "{}", "{}"},
    {"AnalysisStorageV3 tenant null", back<AnalysisStorageV3>, R"({"tenantName":null})",
     R"({"id":"","name":"","ownerId":"","tenantId":"","tenantName":null,"timeCreated":"0001-01-01T00:00:00Z","timeModified":"0001-01-01T00:00:00Z"})"},
    {"WorkflowSessionV3 has no timeModified", back<WorkflowSessionV3>, R"({"timeModified":"2024-01-01T00:00:00Z"})",
     R"({"id":"","ownerId":"","status":"","tags":{},"tenantId":"","timeCreated":"0001-01-01T00:00:00Z","userReference":"",)"
     R"("workflow":{"analysisStorage":{"id":"","name":"","ownerId":"","tenantId":"","timeCreated":"0001-01-01T00:00:00Z",)"
     R"("timeModified":"0001-01-01T00:00:00Z"},"code":"","description":"","id":"","urn":""}})"},
    {"Sample without metadata", back<Sample>, R"({"id":"s"})",
     R"({"id":"s","metadata":null,"metadataValid":false,"name":"","ownerId":"","region":{"cityName":"","code":"",)"
     R"("country":{"code":"","id":"","name":"","ownerId":"","region":"","tenantId":"","timeCreated":"0001-01-01T00:00:00Z",)"
     R"("timeModified":"0001-01-01T00:00:00Z"},"id":"","ownerId":"","tenantId":"","timeCreated":"0001-01-01T00:00:00Z",)"
     R"("timeModified":"0001-01-01T00:00:00Z"},"status":"","tags":{"connectorTags":null,"runInTags":null,"technicalTags":null,)"
     R"("userTags":null},"tenantId":"","timeCreated":"0001-01-01T00:00:00Z","timeModified":"0001-01-01T00:00:00Z"})"},
};

TEST(RecordJson, RepliesWrittenBackAsRead) {
  for (const auto& c : kRoundTrips) {
    EXPECT_EQ(c.readWrite(c.in), c.out) << c.name;
  }
}

TEST(RecordJson, ReplyAccessors) {
  // A null in the reply counts as present: HasDetails() is true though there is no record to point
  // to. GetDetails() still works and gives an empty record.
  auto data = read<Data>(R"({"id":"d1","details":null})");
  EXPECT_TRUE(data.HasDetails());
  // The extra parentheses are needed: the preprocessor would otherwise split the macro argument at
  // the comma inside the braces.
  EXPECT_EQ(data.GetDetailsOk(), (FieldOk<DataDetails>{nullptr, true}));
  EXPECT_EQ(data.GetDetails().GetName(), "");

  // A missing token and an empty one both read as "", so only HasNextPageToken() tells them apart.
  // In the same way IsPresent() tells an empty list from a null one.
  auto page = read<ProjectDataPagedList>(R"({"items":[]})");
  EXPECT_FALSE(page.HasNextPageToken());
  EXPECT_EQ(page.GetNextPageToken(), "");
  EXPECT_TRUE(page.GetItems().IsPresent());

  // The pointer alone cannot tell a null job from a missing one. The second member can: it is true
  // for {"job":null} and false for {}.
  auto batch = read<ProjectDataCopyBatch>(R"({"job":null})");
  EXPECT_TRUE(batch.GetJobOk().second);
  EXPECT_EQ(batch.GetJobOk().first, nullptr);
  EXPECT_FALSE(read<ProjectDataCopyBatch>("{}").GetJobOk().second);

  auto creds = read<TempCredentials>(R"({"awsTempCredentials":null})");
  EXPECT_TRUE(creds.HasAwsTempCredentials());
  // The getter gives an empty record for null, so a chained call like this one needs no check
  // first.
  EXPECT_EQ(creds.GetAwsTempCredentials().GetBucket(), "");

  // A missing time reads as the zero time, so callers can ask IsZero() as well as
  // HasTimeCompleted().
  auto session = read<FolderUploadSession>(R"({"status":"CLOSED"})");
  EXPECT_FALSE(session.HasTimeCompleted());
  EXPECT_TRUE(session.GetTimeCompleted().IsZero());

  // Has and Get answer different questions: the key was there, so Has is true, but its null reads
  // as false.
  auto project = read<Project>(R"({"baseEnabled":null})");
  EXPECT_TRUE(project.HasBaseEnabled());
  EXPECT_FALSE(project.GetBaseEnabled());
  EXPECT_FALSE(project.HasStorageBundle());

  auto format = read<DataFormat>(R"({"description":null})");
  // Has is true because the key came with a null, although the text reads as empty.
  EXPECT_TRUE(format.HasDescription());
  EXPECT_EQ(format.GetDescription(), "");

  auto token = read<Token>("{}");
  EXPECT_FALSE(token.HasToken());
  EXPECT_EQ(token.GetToken(), "");

  // A number where text is expected is an error; it is not converted to "5".
  Token wrong;
  EXPECT_TRUE(wrong.UnmarshalJSON(R"({"token":5})"));
}

// A list of Links is present once set, even when it is empty; only null or a
// missing key in a reply leaves it absent.
TEST(RecordJson, LinksListsArePresentOnceSet) {
  Link paper;
  paper.SetName("paper");
  paper.SetUrl("https://example.org/p");
  Links set;
  EXPECT_EQ(write(set), "{}");
  // The braces make a list without items at all, unlike Empty() on the next line, and the two are
  // written differently below.
  set.SetLicenses({});
  set.SetHomepages(List<Link>::Empty());
  set.SetPublications({paper});
  EXPECT_TRUE(set.HasLicenses());
  EXPECT_TRUE(set.HasHomepages());
  EXPECT_FALSE(set.HasLinks());
  // With no list set, the Ok getter has nothing to point to and gives a null pointer.
  EXPECT_EQ(set.GetLinksOk().first, nullptr);
  // The key is written once set; a list set without items at all is written as null.
  EXPECT_EQ(write(set),
            R"({"homepages":[],"licenses":null,"publications":[{"name":"paper","url":"https://example.org/p"}]})");

  // The trailing underscore is needed: a variable called read would hide the function template
  // within its own initializer. Null licenses count as missing here, whereas null details in Data
  // count as present.
  auto read_ = read<Links>(R"({"links":[],"licenses":null})");
  EXPECT_TRUE(read_.HasLinks());
  // ASSERT and not EXPECT, because the next line follows the pointer.
  ASSERT_NE(read_.GetLinksOk().first, nullptr);
  EXPECT_TRUE(read_.GetLinksOk().first->IsPresent());
  EXPECT_FALSE(read_.HasLicenses());
  EXPECT_FALSE(read_.HasHomepages());
  // The getter of a missing list can still be called and gives a list that is not present.
  EXPECT_FALSE(read_.GetLicenses().IsPresent());
}

TEST(CwlAnalysisInputChoice, Encoding) {
  auto in = jsonVariant();
  EXPECT_EQ(write(in), R"({"inputJson":"{}","objectType":"JSON"})");
  // With both variants set, the JSON one wins, both in the written text and in
  // GetActualInstance(). Adding the structured variant therefore changes nothing as long as the
  // JSON pointer is set.
  in.CwlAnalysisStructuredInput = std::make_shared<CwlAnalysisStructuredInput>();
  EXPECT_EQ(write(in), R"({"inputJson":"{}","objectType":"JSON"})");
  // Comparing addresses shows that the held object itself is returned, not a copy of it.
  EXPECT_EQ(in.GetActualInstance(), in.CwlAnalysisJsonInput.get());

  // copies share the variant
  CwlAnalysisInput copy = in;
  // The change made through the copy is seen through the first one, since both hold the same
  // shared_ptr target. Code that needs an independent input has to allocate a new variant.
  copy.CwlAnalysisJsonInput->SetInputJson("[]");
  EXPECT_EQ(in.CwlAnalysisJsonInput->GetInputJson(), "[]");

  // An empty choice encodes without an error, but to empty text, which is no JSON value. Callers
  // have to check the text as well as ok().
  CwlAnalysisInput none;
  EXPECT_EQ(none.GetActualInstance(), nullptr);
  auto text = none.MarshalJSON();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "");
  // a body that holds the empty choice is not encoded at all
  EXPECT_FALSE(NewCreateCwlAnalysis("r", "p", none).MarshalJSON().ok());
  // A new search holds a choice with neither variant set, so it fails in the same way as the body
  // above.
  SearchMatchingActivationCodesForCwlAnalysis search;
  EXPECT_FALSE(search.MarshalJSON().ok());
}

// Decoding tries the variants and wants exactly one to match. An object or null fits both, even
// when objectType says JSON, since that value does not select a variant. Text, a number, a list or
// true fits neither. The two groups give different messages.
TEST(CwlAnalysisInputChoice, Decoding) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "Data matches more than one schema in oneOf(CwlAnalysisInput)"},
      {"null", "Data matches more than one schema in oneOf(CwlAnalysisInput)"},
      {R"({"objectType":"JSON","inputJson":"{}"})", "Data matches more than one schema in oneOf(CwlAnalysisInput)"},
      {R"("x")", "Data failed to match schemas in oneOf(CwlAnalysisInput)"},
      {"5", "Data failed to match schemas in oneOf(CwlAnalysisInput)"},
      {"[]", "Data failed to match schemas in oneOf(CwlAnalysisInput)"},
      {"true", "Data failed to match schemas in oneOf(CwlAnalysisInput)"},
  };
  for (const auto& [json, want] : cases) {
    // The choice starts out filled, so the null checks at the end show that a failed decode also
    // clears a variant set earlier.
    auto in = jsonVariant();
    auto err = in.UnmarshalJSON(json);
    // The loop stops here if there is no error, because the next line reads its text.
    ASSERT_TRUE(err) << json;
    EXPECT_EQ(err->Text(), want) << json;
    EXPECT_EQ(in.CwlAnalysisJsonInput, nullptr) << json;
    EXPECT_EQ(in.CwlAnalysisStructuredInput, nullptr) << json;
  }
}

// The YAML lines of the audit header at one indent.
std::string audit(const std::string& pad, const std::string& id) {
  // id is placed in the text as it is, so it must already be valid YAML: an empty id is passed as
  // two quote characters. audit("    ", "sb") starts with the line "    id: sb".
  return pad + "id: " + id + "\n" + pad + "timecreated: 0001-01-01T00:00:00Z\n" + pad +
         "timemodified: 0001-01-01T00:00:00Z\n" + pad + "ownerid: \"\"\n" + pad + "tenantid: \"\"\n" + pad +
         "tenantname: null\n";
}

// The lines of a region that has nothing set. The country is a nested record, with its own audit
// header one step further in.
std::string emptyRegion(const std::string& pad) {
  // Nested records are indented by four spaces: a pad of four gives eight for the country.
  const std::string in = pad + "    ";
  return audit(pad, "\"\"") + pad + "code: \"\"\n" + pad + "country:\n" + audit(in, "\"\"") + in + "code: \"\"\n" + in +
         "name: \"\"\n" + in + "region: \"\"\n" + pad + "cityname: \"\"\n";
}

// YAML follows other rules than the JSON of the same record. Keys are in lower case and in the
// order of the record, not sorted. Optional fields without a value are written as null instead of
// being left out, and a missing list is [] where JSON has null.
TEST(RecordYaml, Project) {
  // The input mixes the cases that matter: a time with a fraction and an offset, which must come
  // out unchanged, a null flag, a tag record with one of its lists missing, and a bundle with only
  // an id. The name yes must come out in quotes, because YAML 1.1 readers take the bare word for a
  // boolean.
  auto p = read<Project>(
      R"({"id":"p1","timeCreated":"2024-01-02T03:04:05.5+01:00","name":"yes","active":true,"baseEnabled":null,)"
      R"("tags":{"technicalTags":["t1"]},"billingMode":"PROJECT","storageBundle":{"id":"sb"}})");
  auto y = p.EncodeYaml();
  ASSERT_TRUE(y.ok());
  // EncodeYaml gives a node tree and Emit turns it into text. The region is not in the input but
  // is no optional field, so it appears in full with empty values, once for the project and once
  // inside the bundle.
  EXPECT_EQ(support::yaml::Emit(*y),
            "id: p1\n"
            "timecreated: 2024-01-02T03:04:05.5+01:00\n"
            "timemodified: 0001-01-01T00:00:00Z\n"
            "ownerid: \"\"\n"
            "tenantid: \"\"\n"
            "tenantname: null\n"
            "urn: null\n"
            "name: \"yes\"\n"
            "active: true\n"
            "baseenabled: null\n"
            "shortdescription: null\n"
            "information: null\n"
            "region:\n" +
                emptyRegion("    ") +
                "billingmode: PROJECT\n"
                "datasharingenabled: null\n"
                "tags:\n"
                "    technicaltags:\n"
                "        - t1\n"
                "    usertags: []\n"
                "storagebundle:\n" +
                audit("    ", "sb") +
                "    bundlename: \"\"\n"
                "    entitlementname: \"\"\n"
                "    region:\n" +
                emptyRegion("        ") +
                "selfmanagedstorageconfiguration: null\n"
                "analysispriority: null\n"
                "metadatamodel: null\n"
                "application: null\n"
                "projectowner: null\n");
}

}  // namespace

namespace {

// Each record wrapper writes its record, or null when it holds none.
template <class W>
void expectWrapper(const char* name) {
  // Walks a wrapper through its two states. A new one holds no record; decoding an object creates
  // one, even from {}, because missing keys are no error.
  W w;
  EXPECT_EQ(*w.MarshalJSON(), "null") << name;
  EXPECT_FALSE(w.UnmarshalJSON("{}")) << name;
  EXPECT_TRUE(w.IsSet()) << name;
  // ASSERT stops here on a null pointer, which the next line would follow.
  ASSERT_NE(w.Get(), nullptr) << name;
  // Once set, the wrapper adds nothing of its own: its text is that of the record inside.
  EXPECT_EQ(*w.MarshalJSON(), *w.Get()->MarshalJSON()) << name;
}

// The type picks the wrapper and the string only labels a failure, so the two have to be kept in
// step by hand. A new wrapper is tested only after it gets a line here.
TEST(RecordWrappers, TheTwentyWrappers) {
  expectWrapper<veskv2::sdk::NullableAWSDetails>("AWSDetails");
  expectWrapper<veskv2::sdk::NullableApplication>("Application");
  expectWrapper<veskv2::sdk::NullableApplicationV4>("ApplicationV4");
  expectWrapper<veskv2::sdk::NullableAwsTempCredentials>("AwsTempCredentials");
  expectWrapper<veskv2::sdk::NullableBundle>("Bundle");
  expectWrapper<veskv2::sdk::NullableCreateTemporaryCredentials>("CreateTemporaryCredentials");
  expectWrapper<veskv2::sdk::NullableDataDetails>("DataDetails");
  expectWrapper<veskv2::sdk::NullableDataFormat>("DataFormat");
  expectWrapper<veskv2::sdk::NullableField>("Field");
  expectWrapper<veskv2::sdk::NullableFieldId>("FieldId");
  expectWrapper<veskv2::sdk::NullableFolderDetails>("FolderDetails");
  expectWrapper<veskv2::sdk::NullableJob>("Job");
  expectWrapper<veskv2::sdk::NullableLinks>("Links");
  expectWrapper<veskv2::sdk::NullableMetadataModel>("MetadataModel");
  expectWrapper<veskv2::sdk::NullableOptionalSampleTags>("OptionalSampleTags");
  expectWrapper<veskv2::sdk::NullablePipelineLanguageVersion>("PipelineLanguageVersion");
  expectWrapper<veskv2::sdk::NullablePipelineReportConfig>("PipelineReportConfig");
  expectWrapper<veskv2::sdk::NullableRcloneTempCredentials>("RcloneTempCredentials");
  expectWrapper<veskv2::sdk::NullableSequencingRun>("SequencingRun");
  expectWrapper<veskv2::sdk::NullableTempCredentials>("TempCredentials");
}

}  // namespace

namespace {

// An AnalysisData tree `depth` objects deep, written as records write it.
std::string analysisTree(int depth) {
  std::string s;
  // Opens depth - 1 parents, each with a list for its one child. A depth of 2 gives one parent
  // around the leaf; a depth of 1 gives the leaf alone.
  for (int i = 0; i < depth - 1; ++i) s += R"({"children":[)";
  s += R"({"dataId":"leaf","dataType":"FILE","format":null,"name":"n"})";
  // The other keys of a parent follow its children, because children sorts before dataId. That
  // makes the tree equal to what the record writes, so it can be compared without canonicalizing.
  for (int i = 0; i < depth - 1; ++i) s += R"(],"dataId":"d","dataType":"FOLDER","format":null,"name":"n"})";
  return s;
}

TEST(RecordJson, SelfNestingRecordsToTheDepthLimit) {
  // every level of the tree is an object inside a list: two levels of nesting
  const std::string deep = analysisTree(256);
  // 256 objects with 255 lists between them make 511 levels of nesting, which must still be read
  // and written back unchanged.
  veskv2::sdk::AnalysisData ok;
  ASSERT_FALSE(ok.UnmarshalJSON(deep));
  EXPECT_EQ(*ok.MarshalJSON(), deep);

  veskv2::sdk::AnalysisData tooDeep;
  // The name is set first so that the last check can tell an untouched record from one that was
  // cleared or half filled.
  tooDeep.SetName("kept");
  // 5000 objects make 9999 levels, far past the limit. The answer has to be an ordinary error and
  // not an exhausted stack.
  auto err = tooDeep.UnmarshalJSON(analysisTree(5000));
  ASSERT_TRUE(err);
  // A failed decode leaves this record as it was. CwlAnalysisInput behaves differently and loses
  // its variants on an error.
  EXPECT_EQ(tooDeep.GetName(), "kept");
}

}  // namespace
