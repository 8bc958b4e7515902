// Every operation of the REST client against the fake service: method, raw
// target, Accept, Content-Type and body as they arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sdk/api_services.h"
#include "sdk/client.h"
#include "sdk/model_problem.h"
#include "support/fake_rest.h"

namespace veskv2::sdk {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;
using testsupport::PathParams;

// Drops the decoded record and keeps reply and error, so that operations with different record
// types fit the one function signature used in the tables.
template <class T>
ApiResponse strip(ApiResult<T> r) {
  return {std::move(r.response), std::move(r.err)};
}
// Operations without a record already return this type. The overload lets the tables write
// strip(...) around such calls as well.
ApiResponse strip(ApiResponse r) { return r; }

// Gives the body expected on the wire: the record's own encoding plus the newline with which the
// client ends a JSON body. If encoding fails, the test is marked as failed and goes on with an
// empty string.
template <class T>
std::string json(const T& record) {
  auto text = record.MarshalJSON();
  EXPECT_TRUE(text.ok()) << text.error().Text();
  return text.ok() ? *text + "\n" : "";
}

// Sets one alternative of the input, the JSON one, and leaves the others alone. The create request
// and the search below share it.
CwlAnalysisInput cwlInput() {
  CwlAnalysisInput in;
  in.CwlAnalysisJsonInput = std::make_shared<CwlAnalysisJsonInput>(NewCwlAnalysisJsonInput("JSON", "{}"));
  return in;
}

// Called once for the request and once for the expected body, so both sides start from equal
// records.
SearchMatchingActivationCodesForCwlAnalysis cwlSearch() {
  SearchMatchingActivationCodesForCwlAnalysis s;
  s.SetProjectId("p1");
  s.SetAnalysisInput(cwlInput());
  return s;
}

// The Accept values are compared as whole strings, so the order of the media types counts too. The
// problem type comes first in each, because an error can be the reply to any operation.
constexpr const char* kV3 = "application/problem+json,application/vnd.quorvane.v3+json";
// For operations that can read both versions, v4 stands before v3.
constexpr const char* kV4V3 =
    "application/problem+json,application/vnd.quorvane.v4+json,application/vnd.quorvane.v3+json";
constexpr const char* kV4 = "application/problem+json,application/vnd.quorvane.v4+json";
// Content types for the request body. Plain JSON is the usual one; a few operations name a version
// of the vendor type instead, and mixing them up shows as a failed case.
constexpr const char* kJson = "application/json";
constexpr const char* kVndV4 = "application/vnd.quorvane.v4+json";
constexpr const char* kVndV3 = "application/vnd.quorvane.v3+json";

// One operation and what must arrive for it. The call is stored as a function and not run while
// the table is built, so the log can be emptied right before each one.
struct Case {
  std::string name;
  std::function<ApiResponse(const APIClient&)> call;
  std::string requestLine;  // method and raw target
  std::string accept;
  // An operation without a body must send no Content-Type at all; the check reads an absent header
  // as the empty string.
  std::string contentType;  // "" when none is sent
  std::string body;
  // The default lets most entries leave it out. Left empty, it also states something: neither
  // Idempotency-Key nor If-Match may arrive.
  std::vector<std::pair<std::string, std::string>> headers = {};  // header parameters expected
};

// Pairs a client with a fake that answers whatever is asked. What the tests look at is the request
// in the fake's log, not a realistic reply.
class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() : cfg(NewConfiguration()) {
    cfg->Servers = {{fake.BaseURL(), "", {}}};
    cfg->AddDefaultHeader("x-api-key", fake.ApiKey());
    client = NewAPIClient(cfg);
    // Operations for which the fake has no route get a 200 with an empty body, which the client
    // takes as success with an empty record. Without this they would end in 404, and the check for
    // a decoding failure could not apply to them.
    fake.Fallback([](const FakeRequest&, const PathParams&) { return FakeReply::Json(""); });
  }
  FakeRest fake;
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
};

// Runs the table below against one fake. An entry gives the name for messages, the call, the
// request line, Accept, Content-Type, the body, and header parameters where there are some.
TEST_F(OperationsTest, EveryOperationOnTheWire) {
  const std::string api = "/vesk/rest/api";
  CreateCwlAnalysis cwl;
  // The angle brackets are characters that JSON encoders may or may not escape, so a client that
  // encoded the record in another way than MarshalJSON would be noticed.
  cwl.SetUserReference("u<1>");
  cwl.SetAnalysisInput(cwlInput());
  AnalysisV4 analysis;
  analysis.SetId("a1");
  // 13:00 at an offset of 3600 seconds is 12:00 UTC, hence the name. The offset has to survive
  // into the query as +01:00.
  const Time noon = Time::Date(2024, 3, 1, 13, 0, 0, 0, 3600);
  // Ids are escaped as a single path segment: "j/1" goes out as j%2F1 and "p 1" as p%201, so an id
  // cannot add a level to the path.
  const Case cases[] = {
      {"GetAnalysisStorageOptions", [](const APIClient& c) { return strip(c.AnalysisStorageApi->GetAnalysisStorageOptions().Execute()); },
       "GET " + api + "/analysisStorages", kV3, "", ""},
      {"GetDataFormats", [](const APIClient& c) { return strip(c.DataFormatApi->GetDataFormats().PageToken("").Execute()); },
       "GET " + api + "/dataFormats?pageToken=", kV3, "", ""},
      {"FindBestMatchingActivationCodeForCwl", [](const APIClient& c) {
         // This request is built on its own, without a service behind it. It works because the
         // service's own Execute method is called with it; calling Execute on the request would
         // fail, as the last lines of OperationsWithoutRecordIgnoreTheBodyOfASuccess show.
         return strip(c.EntitlementDetailApi->FindBestMatchingActivationCodeForCwlExecute(
             ApiFindBestMatchingActivationCodeForCwlRequest().SearchMatchingActivationCodesForCwlAnalysis(cwlSearch())));
       }, "POST " + api + "/activationCodes:findBestMatchingForCwl", kV3, kJson,
       json(cwlSearch())},
      {"FindBestMatchingActivationCodesForNextflow", [](const APIClient& c) {
         // An empty record passed to the setter counts as a body that was given. Leaving out the
         // setter is what RequiredBodiesStopBeforeSending refuses.
         return strip(c.EntitlementDetailApi->FindBestMatchingActivationCodesForNextflowExecute(
             ApiFindBestMatchingActivationCodesForNextflowRequest().SearchMatchingActivationCodesForNextflowAnalysis({})));
       }, "POST " + api + "/activationCodes:findBestMatchingForNextflow", kV3, kJson,
       json(SearchMatchingActivationCodesForNextflowAnalysis())},
      {"GetJob", [](const APIClient& c) { return strip(c.JobApi->GetJobExecute(c.JobApi->GetJob(nullptr, "j/1"))); },
       "GET " + api + "/jobs/j%2F1", kV3, "", ""},
      {"GetMetadataModels", [](const APIClient& c) { return strip(c.MetadataModelApi->GetMetadataModels().Execute()); },
       "GET " + api + "/metadataModels", kV3, "", ""},
      {"GetPipeline", [](const APIClient& c) { return strip(c.PipelineApi->GetPipeline(nullptr, "pl1").Execute()); },
       "GET " + api + "/pipelines/pl1", kV3, "", ""},
      {"GetPipelines", [](const APIClient& c) { return strip(c.PipelineApi->GetPipelines().Execute()); },
       "GET " + api + "/pipelines", kV3, "", ""},
      {"GetNextflowVersions", [](const APIClient& c) { return strip(c.PipelineLanguageApi->GetNextflowVersions().Execute()); },
       "GET " + api + "/pipelineLanguages/nextflow/versions", kV3, "", ""},
      {"CreateProject", [](const APIClient& c) {
         // The expected body is built again with the same arguments, so a change here has to be
         // made in both places.
         return strip(c.ProjectApi->CreateProject().CreateProject(NewCreateProject("n", "r", "PROJECT", true, "s")).Execute());
       }, "POST " + api + "/projects", kV3, kJson, json(NewCreateProject("n", "r", "PROJECT", true, "s"))},
      {"GetProject", [](const APIClient& c) { return strip(c.ProjectApi->GetProject(nullptr, "p 1").Execute()); },
       "GET " + api + "/projects/p%201", kV3, "", ""},
      {"GetProjects", [](const APIClient& c) {
         // Parameters go out sorted by name and not in the order of the setters: pageSize is set
         // last and comes first. A list repeats its name once per value, as in
         // userTags=u1&userTags=u2.
         return strip(c.ProjectApi->GetProjects().Search("a").UserTags({"u1", "u2"}).PageSize("1000").Execute());
       }, "GET " + api + "/projects?pageSize=1000&search=a&userTags=u1&userTags=u2", kV3, "", ""},
      {"GetProjectAnalysisStorageOptions", [](const APIClient& c) {
         // Project storages accept v4 replies, while the general list of analysis storages at the
         // top of the table accepts v3.
         return strip(c.ProjectAnalysisStorageApi->GetProjectAnalysisStorageOptions(nullptr, "p1").Execute());
       }, "GET " + api + "/projects/p1/analysisStorages", kV4, "", ""},
      // Project analyses.
      {"CreateCwlAnalysis", [cwl](const APIClient& c) {
         // A header parameter set to the empty string is still sent, with an empty value. That
         // differs from leaving it unset, where the header must be absent. The record is captured
         // by copy, so the lambda does not depend on the local variable.
         return strip(c.ProjectAnalysisApi->CreateCwlAnalysis(nullptr, "p1").CreateCwlAnalysis(cwl).IdempotencyKey("").Execute());
       }, "POST " + api + "/projects/p1/analysis:cwl", kV4V3, kJson, json(cwl), {{"Idempotency-Key", ""}}},
      {"CreateCwlJsonAnalysis", [](const APIClient& c) {
         // The JSON form posts its body as the v4 vendor type, whereas the plain CWL form above
         // sends application/json.
         return strip(c.ProjectAnalysisApi->CreateCwlJsonAnalysis(nullptr, "p1").CreateCwlJsonAnalysis({}).Execute());
       }, "POST " + api + "/projects/p1/analysis:cwlJson", kV4, kVndV4, json(CreateCwlJsonAnalysis())},
      {"CreateNextflowAnalysis", [](const APIClient& c) {
         // The body is v4 but the reply may be either version, so Accept and Content-Type have to
         // be checked apart.
         return strip(c.ProjectAnalysisApi->CreateNextflowAnalysis(nullptr, "p1").CreateNextflowAnalysis({}).IdempotencyKey("k1").Execute());
       }, "POST " + api + "/projects/p1/analysis:nextflow", kV4V3, kVndV4, json(CreateNextflowAnalysis()),
       {{"Idempotency-Key", "k1"}}},
      {"CreateNextflowJsonAnalysis", [](const APIClient& c) {
         // Both JSON forms accept nothing older than v4, unlike the plain CWL and Nextflow forms,
         // which also take v3.
         return strip(c.ProjectAnalysisApi->CreateNextflowJsonAnalysis(nullptr, "p1").CreateNextflowJsonAnalysis({}).Execute());
       }, "POST " + api + "/projects/p1/analysis:nextflowJson", kV4, kVndV4, json(CreateNextflowJsonAnalysis())},
      {"GetAnalyses", [](const APIClient& c) {
         // The parameter is spelled "usertag" in lower case here, "userTags" for projects and
         // "userTag" in the data listings; the setters follow the spelling of each operation.
         return strip(c.ProjectAnalysisApi->GetAnalyses(nullptr, "p1").PageSize("1000").PageToken("").Usertag("t").Execute());
       }, "GET " + api + "/projects/p1/analyses?pageSize=1000&pageToken=&usertag=t", kV3, "", ""},
      {"GetAnalysis", [](const APIClient& c) { return strip(c.ProjectAnalysisApi->GetAnalysis(nullptr, "p1", "a/b").Execute()); },
       "GET " + api + "/projects/p1/analyses/a%2Fb", kV4V3, "", ""},
      {"GetAnalysisInputs", [](const APIClient& c) { return strip(c.ProjectAnalysisApi->GetAnalysisInputs(nullptr, "p1", "a1").Execute()); },
       "GET " + api + "/projects/p1/analyses/a1/inputs", kV3, "", ""},
      {"GetAnalysisOutputs", [](const APIClient& c) { return strip(c.ProjectAnalysisApi->GetAnalysisOutputs(nullptr, "p1", "a1").Execute()); },
       "GET " + api + "/projects/p1/analyses/a1/outputs", kV3, "", ""},
      {"GetRawAnalysisOutput", [](const APIClient& c) { return strip(c.ProjectAnalysisApi->GetRawAnalysisOutput(nullptr, "p1", "a1").Execute()); },
       "GET " + api + "/projects/p1/analyses/a1/rawOutput", kV3, "", ""},
      {"UpdateAnalysis", [analysis](const APIClient& c) {
         // The id appears twice, in the path from the call and in the body from the record; the
         // client does not copy one into the other here.
         return strip(c.ProjectAnalysisApi->UpdateAnalysis(nullptr, "p1", "a1").AnalysisV4(analysis).Execute());
       }, "PUT " + api + "/projects/p1/analyses/a1", kV4V3, kJson, json(analysis)},
      // Project data.
      {"ArchiveData", [](const APIClient& c) { return strip(c.ProjectDataApi->ArchiveData(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1:archive", kV3, "", ""},
      {"CompleteFolderUploadSession", [](const APIClient& c) {
         // Three ids fill the path in the order of the arguments, and the action ":complete" is
         // attached to the last of them, the session.
         return strip(c.ProjectDataApi->CompleteFolderUploadSession(nullptr, "p1", "d1", "s1").CompleteFolderUploadSession({}).Execute());
       }, "POST " + api + "/projects/p1/data/d1/folderUploadSessions/s1:complete", kV3, kJson, json(CompleteFolderUploadSession())},
      {"CreateDataInProject", [](const APIClient& c) {
         // The setter is named after the record and not after the operation: CreateData on a
         // CreateDataInProject request.
         return strip(c.ProjectDataApi->CreateDataInProject(nullptr, "p1").CreateData({}).Execute());
       }, "POST " + api + "/projects/p1/data", kV3, kJson, json(CreateData())},
      {"CreateDownloadUrlForData", [](const APIClient& c) { return strip(c.ProjectDataApi->CreateDownloadUrlForData(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1:createDownloadUrl", kV3, "", ""},
      {"CreateDownloadUrlsForData", [](const APIClient& c) {
         // The one entry whose body is sent as the v3 vendor type. The action hangs on the
         // collection, "data:createDownloadUrls", because the ids travel in the body; the single
         // form above puts its id in the path.
         return strip(c.ProjectDataApi->CreateDownloadUrlsForData(nullptr, "p1").DataIdOrPathList({}).Execute());
       }, "POST " + api + "/projects/p1/data:createDownloadUrls", kV3, kVndV3, json(DataIdOrPathList())},
      {"CreateFileWithTemporaryCredentials", [](const APIClient& c) {
         // No data id exists before this call, so here too the action belongs to the collection.
         return strip(c.ProjectDataApi->CreateFileWithTemporaryCredentials(nullptr, "p1").CreateFileAndTemporaryCredentials({}).Execute());
       }, "POST " + api + "/projects/p1/data:createFileWithTemporaryCredentials", kV3, kJson,
       json(CreateFileAndTemporaryCredentials())},
      {"CreateFolderUploadSession without body", [](const APIClient& c) {
         // An optional body that was not given is sent as the JSON value null with its
         // Content-Type, not as an empty body. This is why the operation has no entry in the test
         // of required bodies.
         return strip(c.ProjectDataApi->CreateFolderUploadSession(nullptr, "p1", "d1").Execute());
       }, "POST " + api + "/projects/p1/data/d1/folderUploadSessions", kV3, kJson, "null\n"},
      {"CreateFolderWithUploadSession", [](const APIClient& c) {
         // Here the session is made together with its folder, so the path holds the project id
         // alone, while the entry above names an existing folder.
         return strip(c.ProjectDataApi->CreateFolderWithUploadSession(nullptr, "p1").CreateFolderAndTemporaryCredentials({}).IdempotencyKey("i").Execute());
       }, "POST " + api + "/projects/p1/data:createFolderWithUploadSession", kV3, kJson,
       json(CreateFolderAndTemporaryCredentials()), {{"Idempotency-Key", "i"}}},
      {"CreateTemporaryCredentialsForData without body", [](const APIClient& c) {
         // The same operation appears twice, because a body left out and an empty record must look
         // different on the wire: null here, the encoded record in the next entry.
         return strip(c.ProjectDataApi->CreateTemporaryCredentialsForData(nullptr, "p1", "d1").Execute());
       }, "POST " + api + "/projects/p1/data/d1:createTemporaryCredentials", kV3, kJson, "null\n"},
      {"CreateTemporaryCredentialsForData with body", [](const APIClient& c) {
         // Setting even an empty record replaces the null of the entry before.
         return strip(c.ProjectDataApi->CreateTemporaryCredentialsForData(nullptr, "p1", "d1").CreateTemporaryCredentials({}).Execute());
       }, "POST " + api + "/projects/p1/data/d1:createTemporaryCredentials", kV3, kJson, json(CreateTemporaryCredentials())},
      {"DeleteData", [](const APIClient& c) { return strip(c.ProjectDataApi->DeleteData(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1:delete", kV3, "", ""},
      {"GetDataEligibleForLinking", [](const APIClient& c) {
         // The setter Type_ has a trailing underscore, but the parameter arrives as plain "type".
         // Sorting puts "sort" in front of it although it was set later.
         return strip(c.ProjectDataApi->GetDataEligibleForLinking(nullptr, "p1").Type_("FILE").Sort("path").Execute());
       }, "GET " + api + "/projects/p1/data/eligibleForLinking?sort=path&type=FILE", kV3, "", ""},
      {"GetFolderUploadSession", [](const APIClient& c) {
         // Reading a session uses the same path as completing it, without the action and with GET.
         return strip(c.ProjectDataApi->GetFolderUploadSession(nullptr, "p1", "d1", "s1").Execute());
       }, "GET " + api + "/projects/p1/data/d1/folderUploadSessions/s1", kV3, "", ""},
      {"GetProjectData", [](const APIClient& c) { return strip(c.ProjectDataApi->GetProjectData(nullptr, "p1", "d1").Execute()); },
       "GET " + api + "/projects/p1/data/d1", kV3, "", ""},
      {"GetProjectDataChildren", [](const APIClient& c) {
         // Children can be read as v4 or v3, while the full data list in the next entry takes v3
         // alone.
         return strip(c.ProjectDataApi->GetProjectDataChildren(nullptr, "p1", "d1").PageSize("10").PageToken("t").Execute());
       }, "GET " + api + "/projects/p1/data/d1/children?pageSize=10&pageToken=t", kV4V3, "", ""},
      {"GetProjectDataList", [noon](const APIClient& c) {
         // Several rules meet here. A parameter is sent because it was set, so notInRun=false
         // appears; an empty list sends nothing, so owningProjectId does not. The comma in "a,b"
         // is escaped and does not split the value. Times are written to whole seconds, which
         // drops the 500 in the seventh argument, and their colons and plus sign are escaped:
         // 13:00:00+01:00 becomes 13%3A00%3A00%2B01%3A00. UTC is written as Z.
         return strip(c.ProjectDataApi->GetProjectDataList(nullptr, "p1")
                          .Status({"AVAILABLE", "PARTIAL"})
                          .Filename({"a,b"})
                          .NotInRun(false)
                          .CreationDateAfter(noon)
                          .StatusDateBefore(Time::Date(2024, 3, 1, 12, 0, 0, 500))
                          .OwningProjectId({})
                          .Execute());
       }, "GET " + api + "/projects/p1/data?creationDateAfter=2024-03-01T13%3A00%3A00%2B01%3A00&filename=a%2Cb&notInRun=false"
          "&status=AVAILABLE&status=PARTIAL&statusDateBefore=2024-03-01T12%3A00%3A00Z", kV3, "", ""},
      {"LinkDataToProject", [](const APIClient& c) { return strip(c.ProjectDataApi->LinkDataToProject(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1", kV3, "", ""},
      {"UnarchiveData", [](const APIClient& c) { return strip(c.ProjectDataApi->UnarchiveData(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1:unarchive", kV3, "", ""},
      {"UnlinkDataFromProject", [](const APIClient& c) { return strip(c.ProjectDataApi->UnlinkDataFromProject(nullptr, "p1", "d1").Execute()); },
       "POST " + api + "/projects/p1/data/d1:unlink", kV3, "", ""},
      {"UpdateProjectData", [](const APIClient& c) {
         // PUT on the path that GET reads and POST links; the method alone tells the three apart.
         return strip(c.ProjectDataApi->UpdateProjectData(nullptr, "p1", "d1").ProjectData({}).Execute());
       }, "PUT " + api + "/projects/p1/data/d1", kV3, kJson, json(ProjectData())},
      // Batches.
      {"CreateProjectDataCopyBatch", [](const APIClient& c) {
         // A batch is started with a POST to the collection and followed with a GET on its id, in
         // the next entry.
         return strip(c.ProjectDataCopyBatchApi->CreateProjectDataCopyBatch(nullptr, "p1").CreateProjectDataCopyBatch({}).Execute());
       }, "POST " + api + "/projects/p1/dataCopyBatch", kV3, kJson, json(CreateProjectDataCopyBatch())},
      {"GetProjectDataCopyBatch", [](const APIClient& c) {
         return strip(c.ProjectDataCopyBatchApi->GetProjectDataCopyBatch(nullptr, "p1", "b1").Execute());
       }, "GET " + api + "/projects/p1/dataCopyBatch/b1", kV3, "", ""},
      {"CreateProjectDataMoveBatch", [](const APIClient& c) {
         return strip(c.ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(nullptr, "p1").CreateProjectDataMoveBatch({}).Execute());
       }, "POST " + api + "/projects/p1/dataMoveBatch", kV3, kJson, json(CreateProjectDataMoveBatch())},
      {"GetProjectDataMoveBatch", [](const APIClient& c) {
         // The last path parameter is escaped like the others: "b/1" becomes b%2F1.
         return strip(c.ProjectDataMoveBatchApi->GetProjectDataMoveBatch(nullptr, "p1", "b/1").Execute());
       }, "GET " + api + "/projects/p1/dataMoveBatch/b%2F1", kV3, "", ""},
      // Project pipelines.
      {"GetProjectPipelineInputParameters", [](const APIClient& c) {
         // The input parameters hang under the pipeline as seen from the project, so both ids are
         // needed.
         return strip(c.ProjectPipelineApi->GetProjectPipelineInputParameters(nullptr, "p1", "pl1").Execute());
       }, "GET " + api + "/projects/p1/pipelines/pl1/inputParameters", kV3, "", ""},
      {"GetProjectPipelines", [](const APIClient& c) { return strip(c.ProjectPipelineApi->GetProjectPipelines(nullptr, "p1").Execute()); },
       "GET " + api + "/projects/p1/pipelines", kV3, "", ""},
      {"LinkPipelineToProject", [](const APIClient& c) { return strip(c.ProjectPipelineApi->LinkPipelineToProject(nullptr, "p1", "pl1").Execute()); },
       "POST " + api + "/projects/p1/pipelines/pl1", kV3, "", ""},
      {"UnlinkPipelineFromProject", [](const APIClient& c) {
         // The one operation in the table that uses DELETE. Unlinking data is a POST with the
         // action ":unlink" instead.
         return strip(c.ProjectPipelineApi->UnlinkPipelineFromProject(nullptr, "p1", "pl1").Execute());
       }, "DELETE " + api + "/projects/p1/pipelines/pl1", kV3, "", ""},
      // Project samples.
      {"CompleteProjectSample", [](const APIClient& c) { return strip(c.ProjectSampleApi->CompleteProjectSample(nullptr, "p1", "s1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1:complete", kV3, "", ""},
      {"CreateSampleInProject", [](const APIClient& c) {
         // A sample has four ways of being removed further down, each an action of its own:
         // deleteDeep, deleteUnlink, deleteWithInput and deleteMark. Swapping two would change
         // what is deleted, so the suffix matters most there.
         return strip(c.ProjectSampleApi->CreateSampleInProject(nullptr, "p1").CreateSample({}).Execute());
       }, "POST " + api + "/projects/p1/samples", kV3, kJson, json(CreateSample())},
      {"DeepDeleteSample", [](const APIClient& c) { return strip(c.ProjectSampleApi->DeepDeleteSample(nullptr, "p1", "s1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1:deleteDeep", kV3, "", ""},
      {"DeleteAndUnlinkSample", [](const APIClient& c) { return strip(c.ProjectSampleApi->DeleteAndUnlinkSample(nullptr, "p1", "s1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1:deleteUnlink", kV3, "", ""},
      {"DeleteSampleWithInput", [](const APIClient& c) { return strip(c.ProjectSampleApi->DeleteSampleWithInput(nullptr, "p1", "s1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1:deleteWithInput", kV3, "", ""},
      {"GetProjectSample", [](const APIClient& c) { return strip(c.ProjectSampleApi->GetProjectSample(nullptr, "p1", "s1").Execute()); },
       "GET " + api + "/projects/p1/samples/s1", kV3, "", ""},
      {"GetProjectSamples", [](const APIClient& c) {
         // The search is a POST that uses both channels: paging goes in the query, the filter in
         // the body.
         return strip(c.ProjectSampleApi->GetProjectSamples(nullptr, "p1").FindProjectSamples({}).PageSize("1000").PageToken("").Execute());
       }, "POST " + api + "/projects/p1/samples:search?pageSize=1000&pageToken=", kV3, kJson, json(FindProjectSamples())},
      {"GetSampleDataList", [](const APIClient& c) {
         // A list with one value looks the same on the wire as a single value.
         return strip(c.ProjectSampleApi->GetSampleDataList(nullptr, "p1", "s1").Type_("FILE").InstrumentRunId({"r1"}).Execute());
       }, "GET " + api + "/projects/p1/samples/s1/data?instrumentRunId=r1&type=FILE", kV3, "", ""},
      {"LinkDataToSample", [](const APIClient& c) { return strip(c.ProjectSampleApi->LinkDataToSample(nullptr, "p1", "s1", "d1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1/data/d1", kV3, "", ""},
      {"MarkSampleDeleted", [](const APIClient& c) { return strip(c.ProjectSampleApi->MarkSampleDeleted(nullptr, "p1", "s1").Execute()); },
       "POST " + api + "/projects/p1/samples/s1:deleteMark", kV3, "", ""},
      {"UnlinkDataFromSample", [](const APIClient& c) {
         // The id is escaped before ":unlink" is added, so d/1 gives d%2F1:unlink.
         return strip(c.ProjectSampleApi->UnlinkDataFromSample(nullptr, "p1", "s1", "d/1").Execute());
       }, "POST " + api + "/projects/p1/samples/s1/data/d%2F1:unlink", kV3, "", ""},
      {"UpdateProjectSample", [](const APIClient& c) {
         // An empty If-Match is sent as an empty header, as with the empty Idempotency-Key of
         // CreateCwlAnalysis.
         return strip(c.ProjectSampleApi->UpdateProjectSample(nullptr, "p1", "s1").ProjectSample({}).IfMatch("").Execute());
       }, "PUT " + api + "/projects/p1/samples/s1", kV3, kJson, json(ProjectSample()), {{"If-Match", ""}}},
      // Catalogue and tokens.
      {"GetRegions", [](const APIClient& c) { return strip(c.RegionApi->GetRegions().Execute()); }, "GET " + api + "/regions", kV3, "", ""},
      {"GetStorageBundles", [](const APIClient& c) { return strip(c.StorageBundleApi->GetStorageBundles().Execute()); },
       "GET " + api + "/storageBundles", kV3, "", ""},
      {"GetStorageConfigurations", [](const APIClient& c) { return strip(c.StorageConfigurationApi->GetStorageConfigurations().Execute()); },
       "GET " + api + "/storageConfigurations", kV3, "", ""},
      {"CreateJwtToken", [](const APIClient& c) { return strip(c.TokenApi->CreateJwtToken().Execute()); },
       "POST " + api + "/tokens", kV3, "", ""},
      {"RefreshJwtToken", [](const APIClient& c) { return strip(c.TokenApi->RefreshJwtToken().Execute()); },
       "POST " + api + "/tokens:refresh", kV3, "", ""},
  };
  for (const auto& c : cases) {
    // The log would otherwise grow from case to case, and the check for exactly one request would
    // fail from the second case on.
    fake.ClearRequests();
    ApiResponse r = c.call(*client);
    // A call without a reply has sent nothing that could be checked, so the test stops here and
    // shows the error.
    ASSERT_TRUE(r.response) << c.name << ": " << (r.err ? r.err->Text() : "");
    // The fake's own routes may refuse (404 for an unknown project); the request is what counts.
    if (r.err) {
      // An error together with a status below 300 would mean that a good reply could not be
      // decoded, and that is not excused.
      EXPECT_GE(r.response->statusCode, 300) << c.name << ": " << r.err->Text();
    }
    auto log = fake.Requests();
    // Exactly one: more would mean a retry or a hidden extra call, and log[0] below needs at least
    // one.
    ASSERT_EQ(log.size(), 1u) << c.name;
    const FakeRequest& req = log[0];
    EXPECT_EQ(req.method + " " + req.target, c.requestLine) << c.name;
    // Comparing the list of values, not just the first, catches an Accept header that is sent
    // twice.
    EXPECT_EQ(req.HeaderValues("Accept"), std::vector<std::string>{c.accept}) << c.name;
    EXPECT_EQ(req.Header("Content-Type").value_or(""), c.contentType) << c.name;
    EXPECT_EQ(req.body, c.body) << c.name;
    for (const auto& [name, value] : c.headers) {
      // The list must hold exactly one value; for an empty one that still means the header is
      // there.
      EXPECT_EQ(req.HeaderValues(name), std::vector<std::string>{value}) << c.name << " " << name;
    }
    if (c.headers.empty()) {
      EXPECT_FALSE(req.Header("Idempotency-Key")) << c.name;
      EXPECT_FALSE(req.Header("If-Match")) << c.name;
    }
  }
}

// The check for a required body happens in the client, before anything is sent. Path ids are given
// in the calls that need them, so the body is the one thing left out.
TEST_F(OperationsTest, RequiredBodiesStopBeforeSending) {
  // The second part is the name the message uses: the parameter in lower camel case, such as
  // "createData" for CreateDataInProject, and not the name of the operation.
  const std::pair<std::function<ApiResponse(const APIClient&)>, std::string> cases[] = {
      {[](const APIClient& c) { return strip(c.ProjectApi->CreateProject().Execute()); }, "createProject"},
      {[](const APIClient& c) { return strip(c.ProjectAnalysisApi->CreateCwlAnalysis(nullptr, "p").Execute()); },
       "createCwlAnalysis"},
      {[](const APIClient& c) { return strip(c.ProjectAnalysisApi->CreateCwlJsonAnalysis(nullptr, "p").Execute()); },
       "createCwlJsonAnalysis"},
      {[](const APIClient& c) { return strip(c.ProjectAnalysisApi->CreateNextflowAnalysis(nullptr, "p").Execute()); },
       "createNextflowAnalysis"},
      {[](const APIClient& c) {
         return strip(c.ProjectAnalysisApi->CreateNextflowJsonAnalysis(nullptr, "p").Execute());
       },
       "createNextflowJsonAnalysis"},
      {[](const APIClient& c) { return strip(c.ProjectAnalysisApi->UpdateAnalysis(nullptr, "p", "a").Execute()); },
       "analysisV4"},
      {[](const APIClient& c) {
         // The braces make a request with no body set. This form goes straight to the service's
         // Execute method, so the check has to work there too and not just in the builders.
         return strip(c.EntitlementDetailApi->FindBestMatchingActivationCodeForCwlExecute({}));
       },
       "searchMatchingActivationCodesForCwlAnalysis"},
      {[](const APIClient& c) {
         return strip(c.EntitlementDetailApi->FindBestMatchingActivationCodesForNextflowExecute({}));
       },
       "searchMatchingActivationCodesForNextflowAnalysis"},
      {[](const APIClient& c) { return strip(c.ProjectDataApi->CreateDataInProject(nullptr, "p").Execute()); },
       "createData"},
      {[](const APIClient& c) {
         return strip(c.ProjectDataApi->CreateFileWithTemporaryCredentials(nullptr, "p").Execute());
       },
       "createFileAndTemporaryCredentials"},
      {[](const APIClient& c) {
         return strip(c.ProjectDataApi->CreateFolderWithUploadSession(nullptr, "p").Execute());
       },
       "createFolderAndTemporaryCredentials"},
      {[](const APIClient& c) {
         // Complete demands its body, whereas opening a session in the table above may go without
         // one.
         return strip(c.ProjectDataApi->CompleteFolderUploadSession(nullptr, "p", "d", "s").Execute());
       },
       "completeFolderUploadSession"},
      {[](const APIClient& c) { return strip(c.ProjectDataApi->CreateDownloadUrlsForData(nullptr, "p").Execute()); },
       "dataIdOrPathList"},
      {[](const APIClient& c) { return strip(c.ProjectDataApi->UpdateProjectData(nullptr, "p", "d").Execute()); },
       "projectData"},
      {[](const APIClient& c) {
         // Copy and move are served by two separate services, so the check is made for both.
         return strip(c.ProjectDataCopyBatchApi->CreateProjectDataCopyBatch(nullptr, "p").Execute());
       },
       "createProjectDataCopyBatch"},
      {[](const APIClient& c) {
         return strip(c.ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(nullptr, "p").Execute());
       },
       "createProjectDataMoveBatch"},
      {[](const APIClient& c) { return strip(c.ProjectSampleApi->CreateSampleInProject(nullptr, "p").Execute()); },
       "createSample"},
      {[](const APIClient& c) { return strip(c.ProjectSampleApi->GetProjectSamples(nullptr, "p").Execute()); },
       "findProjectSamples"},
      {[](const APIClient& c) { return strip(c.ProjectSampleApi->UpdateProjectSample(nullptr, "p", "s").Execute()); },
       "projectSample"},
  };
  for (const auto& [call, field] : cases) {
    ApiResponse r = call(*client);
    ASSERT_TRUE(r.err) << field;
    EXPECT_EQ(r.err->Text(), field + " is required and must be specified");
    // No reply may be made up for a request that was not sent.
    EXPECT_FALSE(r.response) << field;
  }
  // The log is not cleared in the loop, so this one check covers all the cases above.
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(OperationsTest, OperationsWithoutRecordIgnoreTheBodyOfASuccess) {
  // Linking a pipeline returns no record. The first reply has a body that would break a JSON
  // decoder and must be left unread; the second shows that errors of such operations are decoded
  // as usual.
  fake.Script("POST", "/vesk/rest/api/projects/{projectId}/pipelines/{pipelineId}",
              {FakeReply::Json("not json at all", 204), FakeReply::Problem(409, "Conflict", "linked already", "c1")});
  auto ok = client->ProjectPipelineApi->LinkPipelineToProject(nullptr, "p", "pl").Execute();
  EXPECT_FALSE(ok.err);
  ASSERT_TRUE(ok.response);
  EXPECT_EQ(ok.response->statusCode, 204);
  auto conflict = client->ProjectPipelineApi->LinkPipelineToProject(nullptr, "p", "pl").Execute();
  ASSERT_TRUE(conflict.err);
  // The client's own text is just the status line; title and detail are in the attached model,
  // from which HandleApiErr makes the longer message.
  EXPECT_EQ(conflict.err->Text(), "409 Conflict");
  ASSERT_NE(conflict.err->As<GenericOpenAPIError>(), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<const Problem>(conflict.err->As<GenericOpenAPIError>()->GetModel()), nullptr);

  // A builder without a service does not crash its Execute.
  auto orphan = ApiGetRegionsRequest().Execute();
  // The failure is reported as an error, with no response beside it.
  ASSERT_TRUE(orphan.err);
  EXPECT_FALSE(orphan.response);
}

}  // namespace
}  // namespace veskv2::sdk

namespace veskv2::sdk {
namespace {

// Sets every filter a data listing offers; returns the keys received.
template <class B>
B allDataFilters(B b, const Time& t) {
  // Sets the filters that the four listings below have in common. It is a template because the
  // listings use different request types; it returns the builder, so that a caller can chain the
  // setters that are not shared.
  return b.FullText("f t")
      .Id({"i1", "i2"})
      .Filename({"a,b"})
      .FilenameMatchMode("EXACT")
      .Status({"AVAILABLE"})
      .FormatId({"fi"})
      .FormatCode({"FASTQ"})
      .Type_("FILE")
      .CreationDateAfter(t)
      .CreationDateBefore(t)
      .StatusDateAfter(t)
      .StatusDateBefore(t)
      .UserTag({"u"})
      .UserTagMatchMode("m")
      .RunInputTag({"ri"})
      .RunInputTagMatchMode("m")
      .RunOutputTag({"ro"})
      .RunOutputTagMatchMode("m")
      .ConnectorTag({"c"})
      .ConnectorTagMatchMode("m")
      .TechnicalTag({"t"})
      .TechnicalTagMatchMode("m")
      .NotInRun(true)
      .InstrumentRunId({"run"})
      .PageOffset("0")
      .PageToken("")
      .PageSize("1000");
}

// Gives each parameter name once, however many values it has, in the order of Query().
std::vector<std::string> keys(const FakeRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.Query()) out.push_back(k);
  return out;
}

// The four listings take different sets of filters. Setting them through the builders and
// comparing the names that arrive shows a setter that writes to the wrong parameter or to none.
TEST_F(OperationsTest, DataListingsTakeEveryFilterTheyOffer) {
  const Time t = Time::Date(2024, 3, 1, 12, 0, 0);
  // The names that allDataFilters sets, spelled as on the wire. A filter added there needs its
  // name here as well.
  const std::vector<std::string> common = {"connectorTag",
                                           "connectorTagMatchMode",
                                           "creationDateAfter",
                                           "creationDateBefore",
                                           "filename",
                                           "filenameMatchMode",
                                           "formatCode",
                                           "formatId",
                                           "fullText",
                                           "id",
                                           "instrumentRunId",
                                           "notInRun",
                                           "pageOffset",
                                           "pageSize",
                                           "pageToken",
                                           "runInputTag",
                                           "runInputTagMatchMode",
                                           "runOutputTag",
                                           "runOutputTagMatchMode",
                                           "status",
                                           "statusDateAfter",
                                           "statusDateBefore",
                                           "technicalTag",
                                           "technicalTagMatchMode",
                                           "type",
                                           "userTag",
                                           "userTagMatchMode"};
  // Adds the names particular to one listing and sorts the result, because the names are received
  // in sorted order and the comparison goes position by position.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = common;
    all.insert(all.end(), extra.begin(), extra.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  // Filters by path and parent folder, which three of the four listings below set;
  // GetProjectDataChildren does not.
  const std::vector<std::string> paths = {"filePath", "filePathMatchMode", "parentFolderId", "parentFolderPath"};
  // Takes its argument by value, so the path names can be appended without touching the caller's
  // list.
  auto withPaths = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), paths.begin(), paths.end());
    return with(extra);
  };
  struct Case {
    std::string name;
    std::function<ApiResponse()> call;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"GetProjectDataList",
       [&] {
         // The widest set. NonIndexedFolders is given false on purpose: its name must arrive all
         // the same, since a filter is sent when it was set and not when it is true.
         return strip(allDataFilters(client->ProjectDataApi->GetProjectDataList(nullptr, "p"), t)
                          .FilePath({"/a/"})
                          .FilePathMatchMode("STARTS_WITH_CASE_INSENSITIVE")
                          .ParentFolderId({"fo"})
                          .ParentFolderPath("/a/")
                          .Sort("path")
                          .NonIndexedFolders(false)
                          .NotLinkedToSample(true)
                          .OwningProjectId({"op"})
                          .Execute());
       },
       withPaths({"sort", "nonIndexedFolders", "notLinkedToSample", "owningProjectId"})},
      {"GetDataEligibleForLinking",
       [&] {
         // The match mode is just "x" here: the client passes the text on and leaves judging it to
         // the service.
         return strip(allDataFilters(client->ProjectDataApi->GetDataEligibleForLinking(nullptr, "p"), t)
                          .FilePath({"/a/"})
                          .FilePathMatchMode("x")
                          .ParentFolderId({"fo"})
                          .ParentFolderPath("/a/")
                          .Sort("path")
                          .NotLinkedToSample(false)
                          .Execute());
       },
       withPaths({"sort", "notLinkedToSample"})},
      {"GetProjectDataChildren",
       [&] {
         // Beyond the common filters just one is set, so this case uses with() and not
         // withPaths().
         return strip(allDataFilters(client->ProjectDataApi->GetProjectDataChildren(nullptr, "p", "d"), t)
                          .NotLinkedToSample(true)
                          .Execute());
       },
       with({"notLinkedToSample"})},
      {"GetSampleDataList",
       [&] {
         // Takes the path filters and the sort order; notLinkedToSample is not among the names
         // expected for the data of a sample.
         return strip(allDataFilters(client->ProjectSampleApi->GetSampleDataList(nullptr, "p", "s"), t)
                          .FilePath({"/a/"})
                          .FilePathMatchMode("x")
                          .ParentFolderId({"fo"})
                          .ParentFolderPath("/a/")
                          .Sort("path")
                          .Execute());
       },
       withPaths({"sort"})},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    // Just a reply is required, not success: project "p" was never added, and the request is
    // logged even if the fake refuses it.
    ASSERT_TRUE(c.call().response) << c.name;
    auto log = fake.Requests();
    ASSERT_EQ(log.size(), 1u);
    // Equality works both ways: a filter that was dropped fails, and so does a name that was not
    // expected.
    EXPECT_EQ(keys(log[0]), c.keys) << c.name;
    // A copy, because operator[] may insert: a name that did not arrive gives an empty list, and
    // the check then fails without a crash.
    auto q = log[0].Query();
    EXPECT_EQ(q["id"], (std::vector<std::string>{"i1", "i2"})) << c.name;
    // One value with a comma in it, not two values.
    EXPECT_EQ(q["filename"], (std::vector<std::string>{"a,b"})) << c.name;
    EXPECT_EQ(q["creationDateAfter"], (std::vector<std::string>{"2024-03-01T12:00:00Z"})) << c.name;
    EXPECT_EQ(q["fullText"], (std::vector<std::string>{"f t"})) << c.name;
    // In a query the space becomes a plus sign, "f+t", while in a path it became %20. The two ids
    // keep the order in which they were given.
    EXPECT_NE(log[0].rawQuery.find("fullText=f+t&id=i1&id=i2&"), std::string::npos) << log[0].rawQuery;
  }
}

TEST_F(OperationsTest, ColonStaysInPathValuesAndRepliesDecode) {
  // The reply holds a null "urn" and a field "extra" that the checks have no use for; neither may
  // stop the rest from being decoded. The id is echoed as it came in the path, so an escaped colon
  // would show up in the record.
  fake.Route("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}", [](const FakeRequest&, const PathParams& p) {
    return FakeReply::Json(R"({"data":{"id":")" + p.at("dataId") + R"(","urn":null},"projectId":"p1","extra":1})");
  });
  // Colon and at sign are allowed inside a path segment and stay as they are, whereas a slash is
  // escaped.
  auto [linked, response, err] = client->ProjectDataApi->LinkDataToProject(nullptr, "p1", "fil.a:b@c").Execute();
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(fake.Requests().back().target, "/vesk/rest/api/projects/p1/data/fil.a:b@c");
  EXPECT_EQ(linked.GetData().GetId(), "fil.a:b@c");
  EXPECT_EQ(linked.GetProjectId(), "p1");

  fake.ClearRequests();
  // The id has a colon of its own, and the action is simply added after it, giving
  // "fil.x:y:unlink". The result is not looked at; the target in the log is what counts.
  client->ProjectSampleApi->UnlinkDataFromSample(nullptr, "p1", "s1", "fil.x:y").Execute();
  EXPECT_EQ(fake.Requests().back().target, "/vesk/rest/api/projects/p1/samples/s1/data/fil.x:y:unlink");

  // The first reply is a list of two regions, the second a success with an empty body, used up by
  // the two calls in that order.
  fake.Script("GET", "/vesk/rest/api/regions",
              {FakeReply::Json(R"({"items":[{"id":"r1","code":"EU"},{"id":"r2","code":"US"}]})"), FakeReply::Json("")});
  auto regions = client->RegionApi->GetRegions().Execute();
  ASSERT_FALSE(regions.err) << regions.err->Text();
  ASSERT_EQ(regions.record.GetItems().size(), 2u);
  EXPECT_EQ(regions.record.GetItems()[1].GetCode(), "US");
  // An empty body gives a record with no items and no error, the rule on which the fixture's
  // fallback reply rests.
  auto empty = client->RegionApi->GetRegions().Execute();
  EXPECT_FALSE(empty.err);
  EXPECT_TRUE(empty.record.GetItems().empty());
}

}  // namespace
}  // namespace veskv2::sdk
