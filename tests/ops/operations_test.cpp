// Every REST operation on the wire: from the values given to its builder to
// the request the service receives, and from a canned reply to the result.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/api_services.h"
#include "sdk/client.h"
#include "sdk/model_problem.h"
#include "support/fake_rest.h"

namespace veskv2::sdk {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeRest;

// The header values are compared as whole strings, so the order of the media types and the absence
// of blanks after the commas are part of what is checked.
const std::string kV3 = "application/problem+json,application/vnd.quorvane.v3+json";
// The v4 type stands before v3. Rows that use this value belong to operations that accept either
// version, while kV4 and kV3 name just one.
const std::string kV4V3 = "application/problem+json,application/vnd.quorvane.v4+json,application/vnd.quorvane.v3+json";
const std::string kV4 = "application/problem+json,application/vnd.quorvane.v4+json";
// Most rows with a body send this plain type. A few send kTypeV3 or kTypeV4 instead, so the
// content type cannot be derived from the Accept value and is given row by row.
const std::string kJson = "application/json";
const std::string kTypeV3 = "application/vnd.quorvane.v3+json";
const std::string kTypeV4 = "application/vnd.quorvane.v4+json";

// What one call gave back, with the record written as JSON.
struct Outcome {
  // False for the operations that give back an ApiResponse, which has no record to encode.
  bool hasRecord = false;
  // Empty when there is no record and also when the record could not be encoded.
  std::string record;
  // True when the record writes the same JSON as a default-constructed one. It is also true when
  // the operation has no record, so the error tests can check it on every row.
  bool zeroRecord = true;
  // Null when the call was refused before anything was sent. On an error status it is set together
  // with err.
  std::shared_ptr<const support::http::Response> response;
  support::Err err;
};

template <class T>
Outcome outcome(const ApiResult<T>& r) {
  // Flattening the typed result here lets operations with different record types share one Call
  // signature and one table.
  auto json = r.record.EncodeJson();
  auto zero = T().EncodeJson();
  // The zero test compares encoded text, not fields. If either encoding fails the flag is false,
  // so a record that cannot be written does not pass for an empty one.
  return {true, json.ok() ? *json : "", json.ok() && zero.ok() && *json == *zero, r.response, r.err};
}
// The counterpart for operations without a record: response and error are carried over, and the
// record fields take neutral values.
Outcome outcome(const ApiResponse& r) { return {false, "", true, r.response, r.err}; }

// The body bytes of a record as the client sends it.
std::string sent(const Model& m) {
  // Rows use this where the exact bytes of a body are not the point. Rows that must pin the bytes,
  // such as the escaping of angle brackets, spell the body out instead.
  auto json = m.EncodeJson();
  // The client ends a JSON body with a newline, so one is added here. A failed encoding gives a
  // text that is no JSON, so the comparison fails and shows the reason.
  return json.ok() ? *json + "\n" : "cannot encode: " + json.error().Text();
}

using Ctx = std::shared_ptr<const Context>;
using Call = std::function<Outcome(const APIClient&, const Ctx&)>;
using Header = std::pair<std::string, std::string>;

// One row of the operation table. Rows are filled by position, so the order of the fields must not
// change without changing every row. The last two have defaults and are left out by operations
// without a required body.
struct OpCase {
  std::string op;
  // Runs the operation with fixed arguments, and the expected target, headers and body of the row
  // must agree with them. The context may be null.
  Call call;
  std::string method;
  // The escaped path and, after a question mark, the query with its keys in alphabetical order. It
  // is compared whole, while the scripted reply is registered for the path part alone.
  std::string target;  // below the base path "/vesk/rest"
  std::string accept;
  std::string contentType;     // empty: none sent
  std::vector<Header> params;  // "Idempotency-Key" / "If-Match" as expected
  // Empty when the operation sends no body. An optional body left unset is not empty but the text
  // null with a newline.
  std::string body;
  // An empty value also switches the test to a plain-text reply that is no JSON, which shows that
  // such operations do not try to decode it.
  std::string reply;           // canned success body; empty for the operations without a record
  // Searched as a substring, so it has to follow the compact form of the encoder, with no blanks
  // after colons or commas.
  std::string fragment;        // found in the decoded record written back as JSON
  Call withoutBody = nullptr;  // for a required body: the call without it
  // The name with which the error for a missing body begins, for example createProject in
  // "createProject is required and must be specified".
  std::string bodyField = "";
};

CwlAnalysisInput cwlInput() {
  // The helpers from here on are called twice for a row, once to build the request and once inside
  // sent() for the expected body, so they must give equal values on every call.
  CwlAnalysisInput in;
  in.CwlAnalysisJsonInput = std::make_shared<CwlAnalysisJsonInput>(NewCwlAnalysisJsonInput("JSON", "{\"x\":1}"));
  return in;
}
CreateProject projectBody() { return NewCreateProject("n<1>", "r1", "PROJECT", false, "sb1"); }
SearchMatchingActivationCodesForCwlAnalysis cwlSearch() {
  SearchMatchingActivationCodesForCwlAnalysis s;
  s.SetProjectId("p1");
  s.SetPipelineId("pl1");
  // The nested input is complete before it is handed over. The Nextflow search below sets its two
  // ids and no input.
  s.SetAnalysisInput(cwlInput());
  return s;
}
SearchMatchingActivationCodesForNextflowAnalysis nextflowSearch() {
  SearchMatchingActivationCodesForNextflowAnalysis s;
  s.SetProjectId("p1");
  // The pipeline id differs from the pl1 of the CWL search, so the two lookup bodies cannot be
  // taken for each other.
  s.SetPipelineId("pl2");
  return s;
}
CreateCwlAnalysis cwlLaunch() {
  CreateCwlAnalysis a;
  // The four launch helpers use the references "run 1" to "run 4", so a body sent by the wrong
  // launch operation does not match.
  a.SetUserReference("run 1");
  a.SetPipelineId("pl1");
  a.SetAnalysisInput(cwlInput());
  return a;
}
CreateCwlJsonAnalysis cwlJsonLaunch() {
  CreateCwlJsonAnalysis a;
  a.SetUserReference("run 2");
  return a;
}
CreateNextflowAnalysis nextflowLaunch() {
  CreateNextflowAnalysis a;
  a.SetUserReference("run 3");
  return a;
}
CreateNextflowJsonAnalysis nextflowJsonLaunch() {
  CreateNextflowJsonAnalysis a;
  a.SetUserReference("run 4");
  return a;
}
AnalysisV4 analysis() {
  AnalysisV4 a;
  // The same id stands in the path of the UpdateAnalysis row.
  a.SetId("a1");
  a.SetUserReference("ref");
  return a;
}
CompleteFolderUploadSession completion() {
  CompleteFolderUploadSession c;
  // Written as a bare JSON number; the row expects {"numberOfExpectedUploadedFiles":3}.
  c.SetNumberOfExpectedUploadedFiles(3);
  return c;
}
DataIdOrPathList dataIds() {
  DataIdOrPathList l;
  // The row expects the ids on the wire in the order given here.
  l.SetDataIds(List<std::string>{"d1", "d2"});
  return l;
}
CreateTemporaryCredentials readOnly() {
  CreateTemporaryCredentials c;
  // One flag is set, and the row expects a body that holds just this key, so the other values of
  // the record must be left out when unset.
  c.SetReadOnlyCredentials(true);
  return c;
}
ProjectData projectData() {
  ProjectData d;
  Data data;
  // The id goes into the inner record before that record is put into the outer one.
  data.SetId("d1");
  d.SetData(data);
  d.SetProjectId("p1");
  return d;
}
CreateProjectDataCopyBatch copyBatch() {
  // Values that the batch needs go through the constructor function, here with a list of one item.
  auto b = NewCreateProjectDataCopyBatch(List<CreateProjectDataCopyBatchItem>{NewCreateProjectDataCopyBatchItem("d1")},
                                         true, false, true, "OVERWRITE");
  // The destination folder is not among the constructor's arguments and is set afterwards.
  b.SetDestinationFolderId("f1");
  return b;
}
CreateProjectDataMoveBatch moveBatch() {
  // The item id d2 differs from the d1 of the copy batch, which keeps the two bodies apart.
  return NewCreateProjectDataMoveBatch(List<CreateProjectDataMoveBatchItem>{NewCreateProjectDataMoveBatchItem("d2")});
}
CreateSample sampleBody() {
  CreateSample s;
  s.SetName("s<1>");
  return s;
}
ProjectSample projectSample() {
  ProjectSample s;
  s.SetProjectId("p1");
  return s;
}

// The ids differ from those in the requests (p-9 against "p 1"), so finding them in the record
// proves that they came from the reply.
const std::string kProjectDataPage = R"({"items":[{"data":{"id":"d-1"},"projectId":"p-9"}],"nextPageToken":"t2"})";
// A page whose items are the data records themselves, whereas the page above wraps each one in a
// record with a project id.
const std::string kDataPage = R"({"items":[{"id":"d-7"}],"nextPageToken":"t3"})";
// Shared by the launch, read and update rows for analyses. Its reference r4 differs from the ones
// sent, so an echo of the request would not pass.
const std::string kAnalysisV4 = R"({"id":"a-4","userReference":"r4"})";

// clang-format off
std::vector<OpCase> allOperations() {
  // The blank in the project id makes every row under a project check path escaping too, where a
  // blank becomes %20.
  const std::string p = "/api/projects/p%201";  // project id "p 1"
  return {
      {"AnalysisStorageApiService.GetAnalysisStorageOptions",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.AnalysisStorageApi->GetAnalysisStorageOptions(ctx).Execute()); },
       "GET", "/api/analysisStorages", kV3, "", {}, "", R"({"items":[{"id":"as-1","name":"Small"}]})",
       R"("id":"as-1")"},
      {"DataFormatApiService.GetDataFormats",
       [](const APIClient& c, const Ctx& ctx) {
         // The empty page token is still sent, as "pageToken=", because setting a value counts
         // even if it is empty. The keys leave in alphabetical order, so sort comes last here.
         return outcome(
             c.DataFormatApi->GetDataFormats(ctx).PageOffset("0").PageToken("").PageSize("100").Sort("code").Execute());
       }, "GET", "/api/dataFormats?pageOffset=0&pageSize=100&pageToken=&sort=code", kV3, "", {}, "",
       R"({"items":[{"code":"FASTQ","id":"df-1"}]})",
       R"("code":"FASTQ")"},
      {"EntitlementDetailApiService.FindBestMatchingActivationCodeForCwl",
       [](const APIClient& c, const Ctx&) {
         // This row hands a bare request straight to the service's Execute method instead of
         // starting from a builder made with a context. The context argument is therefore unnamed,
         // and the API key test has to list this operation as an exception.
         return outcome(c.EntitlementDetailApi->FindBestMatchingActivationCodeForCwlExecute(
             ApiFindBestMatchingActivationCodeForCwlRequest().SearchMatchingActivationCodesForCwlAnalysis(
                 cwlSearch())));
       }, "POST", "/api/activationCodes:findBestMatchingForCwl", kV3, kJson, {}, sent(cwlSearch()),
       R"({"id":"ac-1","allowedSlots":2})", R"("id":"ac-1")",
       [](const APIClient& c, const Ctx&) {
         // The empty braces make a default request, which carries no body.
         return outcome(c.EntitlementDetailApi->FindBestMatchingActivationCodeForCwlExecute({}));
       }, "searchMatchingActivationCodesForCwlAnalysis"},
      {"EntitlementDetailApiService.FindBestMatchingActivationCodesForNextflow",
       [](const APIClient& c, const Ctx& ctx) {
         // The usual route for the same kind of lookup: the service makes a builder that holds the
         // context, a setter adds the body, and Execute sends it.
         return outcome(c.EntitlementDetailApi->FindBestMatchingActivationCodesForNextflow(ctx)
                            .SearchMatchingActivationCodesForNextflowAnalysis(nextflowSearch())
                            .Execute());
       }, "POST", "/api/activationCodes:findBestMatchingForNextflow", kV3, kJson, {}, sent(nextflowSearch()),
       R"({"id":"ac-2"})", R"("id":"ac-2")",
       [](const APIClient& c, const Ctx& ctx) {
         // The builder is run without its setter, so the check for the missing body must answer.
         return outcome(c.EntitlementDetailApi->FindBestMatchingActivationCodesForNextflow(ctx).Execute());
       }, "searchMatchingActivationCodesForNextflowAnalysis"},
      {"JobApiService.GetJob",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.JobApi->GetJob(ctx, "j/1").Execute()); },
       "GET", "/api/jobs/j%2F1", kV3, "", {}, "", R"({"id":"j/1","status":"RUNNING"})", R"("status":"RUNNING")"},
      {"MetadataModelApiService.GetMetadataModels",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.MetadataModelApi->GetMetadataModels(ctx).Execute()); },
       "GET", "/api/metadataModels", kV3, "", {}, "", R"({"items":[{"id":"mm-1","name":"Model"}]})",
       R"("id":"mm-1")"},
      {"PipelineApiService.GetPipeline",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.PipelineApi->GetPipeline(ctx, "pl 1").Execute()); },
       "GET", "/api/pipelines/pl%201", kV3, "", {}, "", R"({"id":"pl-1","code":"bwa"})", R"("code":"bwa")"},
      {"PipelineApiService.GetPipelines",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.PipelineApi->GetPipelines(ctx).Execute()); },
       "GET", "/api/pipelines", kV3, "", {}, "", R"({"items":[{"id":"pl-2","code":"gatk"}]})", R"("code":"gatk")"},
      {"PipelineLanguageApiService.GetNextflowVersions",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.PipelineLanguageApi->GetNextflowVersions(ctx).Execute()); },
       "GET", "/api/pipelineLanguages/nextflow/versions", kV3, "", {}, "",
       R"({"items":[{"id":"nv-1","name":"22.04.3"}]})", R"("name":"22.04.3")"},
      {"ProjectApiService.CreateProject",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectApi->CreateProject(ctx).CreateProject(projectBody()).Execute()); },
       "POST", "/api/projects", kV3, kJson, {},
       "{\"billingMode\":\"PROJECT\",\"dataSharingEnabled\":false,\"name\":\"n\\u003c1\\u003e\",\"regionId\":\"r1\","
       "\"storageBundleId\":\"sb1\"}\n", R"({"id":"p-new","name":"n<1>"})", R"("id":"p-new")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectApi->CreateProject(ctx).Execute()); },
       "createProject"},
      {"ProjectApiService.GetProject",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectApi->GetProject(ctx, "p 1").Execute()); },
       "GET", p, kV3, "", {}, "", R"({"id":"p 1","name":"one"})", R"("name":"one")"},
      {"ProjectApiService.GetProjects",
       [](const APIClient& c, const Ctx& ctx) {
         // The setters run in another order than the keys in the target, which shows that the
         // query is sorted by key. A list gives one key per element in list order, as in
         // "userTags=u1&userTags=u+2". In the query a blank becomes a plus sign, while in a path
         // it becomes %20, and false and empty strings are sent as well.
         return outcome(c.ProjectApi->GetProjects(ctx)
                            .Search("a b")
                            .UserTags({"u1", "u 2"})
                            .TechnicalTags({"t/1"})
                            .IncludeHiddenProjects(false)
                            .Region("")
                            .Workgroups({"w&1"})
                            .PageOffset("0")
                            .PageToken("")
                            .PageSize("1000")
                            .Sort("name")
                            .Execute());
       }, "GET",
       "/api/projects?includeHiddenProjects=false&pageOffset=0&pageSize=1000&pageToken=&region=&search=a+b&sort=name"
       "&technicalTags=t%2F1&userTags=u1&userTags=u+2&workgroups=w%261", kV3, "", {}, "",
       R"({"items":[{"id":"p-3","name":"three"}],"nextPageToken":"n1"})", R"("nextPageToken":"n1")"},
      {"ProjectAnalysisApiService.CreateCwlAnalysis",
       [](const APIClient& c, const Ctx& ctx) {
         // An empty key that was set still goes out as an empty header, which the row expects as
         // one value and not as none.
         return outcome(c.ProjectAnalysisApi->CreateCwlAnalysis(ctx, "p 1")
                            .CreateCwlAnalysis(cwlLaunch())
                            .IdempotencyKey("")
                            .Execute());
       }, "POST", p + "/analysis:cwl", kV4V3, kJson, {{"Idempotency-Key", ""}}, sent(cwlLaunch()), kAnalysisV4,
       R"("id":"a-4")",
       [](const APIClient& c, const Ctx& ctx) {
         // The header value is given, so the body is the one thing left for the check to complain
         // about.
         return outcome(c.ProjectAnalysisApi->CreateCwlAnalysis(ctx, "p 1").IdempotencyKey("k").Execute());
       }, "createCwlAnalysis"},
      {"ProjectAnalysisApiService.CreateCwlJsonAnalysis",
       [](const APIClient& c, const Ctx& ctx) {
         // The JSON variant accepts v4 alone and sends the v4 content type, whereas the CWL launch
         // above accepts both versions and sends plain JSON.
         return outcome(c.ProjectAnalysisApi->CreateCwlJsonAnalysis(ctx, "p 1")
                            .CreateCwlJsonAnalysis(cwlJsonLaunch())
                            .IdempotencyKey("k-2")
                            .Execute());
       }, "POST", p + "/analysis:cwlJson", kV4, kTypeV4, {{"Idempotency-Key", "k-2"}}, sent(cwlJsonLaunch()),
       kAnalysisV4, R"("userReference":"r4")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectAnalysisApi->CreateCwlJsonAnalysis(ctx, "p").Execute()); },
       "createCwlJsonAnalysis"},
      {"ProjectAnalysisApiService.CreateNextflowAnalysis",
       [](const APIClient& c, const Ctx& ctx) {
         // A third combination: both versions are accepted, but the body is sent with the v4 type.
         return outcome(c.ProjectAnalysisApi->CreateNextflowAnalysis(ctx, "p 1")
                            .CreateNextflowAnalysis(nextflowLaunch())
                            .IdempotencyKey("k-4")
                            .Execute());
       }, "POST", p + "/analysis:nextflow", kV4V3, kTypeV4, {{"Idempotency-Key", "k-4"}}, sent(nextflowLaunch()),
       kAnalysisV4, R"("id":"a-4")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectAnalysisApi->CreateNextflowAnalysis(ctx, "p").Execute()); },
       "createNextflowAnalysis"},
      {"ProjectAnalysisApiService.CreateNextflowJsonAnalysis",
       [](const APIClient& c, const Ctx& ctx) {
         // A header value is not URL-escaped, so the blank in "k 3" arrives as it is.
         return outcome(c.ProjectAnalysisApi->CreateNextflowJsonAnalysis(ctx, "p 1")
                            .CreateNextflowJsonAnalysis(nextflowJsonLaunch())
                            .IdempotencyKey("k 3")
                            .Execute());
       }, "POST", p + "/analysis:nextflowJson", kV4, kTypeV4, {{"Idempotency-Key", "k 3"}},
       sent(nextflowJsonLaunch()), kAnalysisV4, R"("id":"a-4")",
       [](const APIClient& c, const Ctx& ctx) {
         // The project id is a plain "p" here because nothing is sent and no path is compared.
         return outcome(c.ProjectAnalysisApi->CreateNextflowJsonAnalysis(ctx, "p").Execute());
       }, "createNextflowJsonAnalysis"},
      {"ProjectAnalysisApiService.GetAnalyses",
       [](const APIClient& c, const Ctx& ctx) {
         // Every filter has its own value, so a value sent under the wrong key shows up in the
         // target. The leading minus of the sort value stays unescaped.
         return outcome(c.ProjectAnalysisApi->GetAnalyses(ctx, "p 1")
                            .Reference("r")
                            .Userreference("u")
                            .Status("SUCCEEDED")
                            .Usertag("t1")
                            .Technicaltag("t2")
                            .Referencetag("t3")
                            .PageOffset("5")
                            .PageToken("tok")
                            .PageSize("10")
                            .Sort("-reference")
                            .Execute());
       }, "GET",
       p + "/analyses?pageOffset=5&pageSize=10&pageToken=tok&reference=r&referencetag=t3&sort=-reference"
           "&status=SUCCEEDED&technicaltag=t2&userreference=u&usertag=t1", kV3, "", {}, "",
       R"({"items":[{"id":"a-3"}],"totalItemCount":7})", R"("totalItemCount":7)"},
      {"ProjectAnalysisApiService.GetAnalysis",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectAnalysisApi->GetAnalysis(ctx, "p 1", "a/1").Execute()); },
       "GET", p + "/analyses/a%2F1", kV4V3, "", {}, "", kAnalysisV4, R"("id":"a-4")"},
      {"ProjectAnalysisApiService.GetAnalysisInputs",
       [](const APIClient& c, const Ctx& ctx) {
         // The analysis id is followed by a fixed segment here, so the id must not be taken for
         // the end of the path.
         return outcome(c.ProjectAnalysisApi->GetAnalysisInputs(ctx, "p 1", "a1").Execute());
       }, "GET", p + "/analyses/a1/inputs", kV3, "", {}, "", R"({"items":[{"code":"in-1"}]})", R"("code":"in-1")"},
      {"ProjectAnalysisApiService.GetAnalysisOutputs",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectAnalysisApi->GetAnalysisOutputs(ctx, "p 1", "a1").Execute());
       }, "GET", p + "/analyses/a1/outputs", kV3, "", {}, "", R"({"items":[{"code":"out-1"}]})", R"("code":"out-1")"},
      {"ProjectAnalysisApiService.GetRawAnalysisOutput",
       [](const APIClient& c, const Ctx& ctx) {
         // The value in the reply is a string that itself holds JSON. Its quotes are escaped in
         // the outer text, so the fragment looks for the key alone.
         return outcome(c.ProjectAnalysisApi->GetRawAnalysisOutput(ctx, "p 1", "a1").Execute());
       }, "GET", p + "/analyses/a1/rawOutput", kV3, "", {}, "", R"({"rawOutput":"{\"x\":1}"})", R"("rawOutput":)"},
      {"ProjectAnalysisApiService.UpdateAnalysis",
       [](const APIClient& c, const Ctx& ctx) {
         // The IfMatch value leaves as the If-Match header, not in the query. The analysis id
         // comes from the path argument, and the body carries its own copy.
         return outcome(
             c.ProjectAnalysisApi->UpdateAnalysis(ctx, "p 1", "a1").AnalysisV4(analysis()).IfMatch("etag-1").Execute());
       }, "PUT", p + "/analyses/a1", kV4V3, kJson, {{"If-Match", "etag-1"}}, sent(analysis()), kAnalysisV4,
       R"("userReference":"r4")",
       [](const APIClient& c, const Ctx& ctx) {
         // The error names the missing body, analysisV4, even though the header value is there.
         return outcome(c.ProjectAnalysisApi->UpdateAnalysis(ctx, "p", "a").IfMatch("e").Execute());
       }, "analysisV4"},
      {"ProjectAnalysisStorageApiService.GetProjectAnalysisStorageOptions",
       [](const APIClient& c, const Ctx& ctx) {
         // The project-bound listing accepts v4 alone, whereas the global listing of storage
         // options in the first row accepts v3.
         return outcome(c.ProjectAnalysisStorageApi->GetProjectAnalysisStorageOptions(ctx, "p 1").Execute());
       }, "GET", p + "/analysisStorages", kV4, "", {}, "", R"({"items":[{"id":"as-4","name":"Large"}]})",
       R"("name":"Large")"},
      {"ProjectDataApiService.ArchiveData",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->ArchiveData(ctx, "p 1", "d/1").Execute()); },
       "POST", p + "/data/d%2F1:archive", kV3, "", {}, "", "", ""},
      {"ProjectDataApiService.CompleteFolderUploadSession",
       [](const APIClient& c, const Ctx& ctx) {
         // Three ids fill the path, and the action ":complete" is appended directly to the last
         // one without a slash.
         return outcome(c.ProjectDataApi->CompleteFolderUploadSession(ctx, "p 1", "f1", "s1")
                            .CompleteFolderUploadSession(completion())
                            .Execute());
       }, "POST", p + "/data/f1/folderUploadSessions/s1:complete", kV3, kJson, {},
       "{\"numberOfExpectedUploadedFiles\":3}\n", R"({"id":"s1","status":"CLOSED"})", R"("status":"CLOSED")",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectDataApi->CompleteFolderUploadSession(ctx, "p", "f", "s").Execute());
       }, "completeFolderUploadSession"},
      {"ProjectDataApiService.CreateDataInProject",
       [](const APIClient& c, const Ctx& ctx) {
         // The name is given before the type but the body has dataType first, since the keys are
         // written in alphabetical order.
         return outcome(c.ProjectDataApi->CreateDataInProject(ctx, "p 1")
                            .CreateData(NewCreateData("a b.txt", "FILE"))
                            .IdempotencyKey("k-1")
                            .Execute());
       }, "POST", p + "/data", kV3, kJson, {{"Idempotency-Key", "k-1"}},
       "{\"dataType\":\"FILE\",\"name\":\"a b.txt\"}\n", R"({"data":{"id":"d-2"},"projectId":"p 1"})",
       R"("id":"d-2")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->CreateDataInProject(ctx, "p").Execute()); },
       "createData"},
      {"ProjectDataApiService.CreateDownloadUrlForData",
       [](const APIClient& c, const Ctx& ctx) {
         // A POST without a body: no Content-Type header and an empty request body, in contrast to
         // an optional body that is unset.
         return outcome(c.ProjectDataApi->CreateDownloadUrlForData(ctx, "p 1", "d1").Execute());
       }, "POST", p + "/data/d1:createDownloadUrl", kV3, "", {}, "", R"({"url":"http://127.0.0.1/x?sig=1"})",
       R"("url":"http://127.0.0.1/x?sig=1")"},
      {"ProjectDataApiService.CreateDownloadUrlsForData",
       [](const APIClient& c, const Ctx& ctx) {
         // The one row whose body goes out with the v3 content type.
         return outcome(
             c.ProjectDataApi->CreateDownloadUrlsForData(ctx, "p 1").DataIdOrPathList(dataIds()).Execute());
       }, "POST", p + "/data:createDownloadUrls", kV3, kTypeV3, {}, "{\"dataIds\":[\"d1\",\"d2\"]}\n",
       R"({"items":[{"dataId":"d1","url":"u1"}]})", R"("dataId":"d1")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->CreateDownloadUrlsForData(ctx, "p").Execute()); },
       "dataIdOrPathList"},
      {"ProjectDataApiService.CreateFileWithTemporaryCredentials",
       [](const APIClient& c, const Ctx& ctx) {
         // The helper takes just the name, and the expected body is built by the same call, so
         // defaults that it may set are in both.
         return outcome(c.ProjectDataApi->CreateFileWithTemporaryCredentials(ctx, "p 1")
                            .CreateFileAndTemporaryCredentials(NewCreateFileAndTemporaryCredentials("f.txt"))
                            .IdempotencyKey("k-5")
                            .Execute());
       }, "POST", p + "/data:createFileWithTemporaryCredentials", kV3, kJson, {{"Idempotency-Key", "k-5"}},
       sent(NewCreateFileAndTemporaryCredentials("f.txt")), R"({"data":{"id":"d-3"},"projectId":"p 1"})",
       R"("id":"d-3")",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectDataApi->CreateFileWithTemporaryCredentials(ctx, "p").Execute());
       }, "createFileAndTemporaryCredentials"},
      {"ProjectDataApiService.CreateFolderUploadSession",
       [](const APIClient& c, const Ctx& ctx) {
         // The body of this operation is optional and left unset here. It goes out as JSON null
         // with a content type, and so the row has no call for a missing body.
         return outcome(c.ProjectDataApi->CreateFolderUploadSession(ctx, "p 1", "f1").Execute());
       }, "POST", p + "/data/f1/folderUploadSessions", kV3, kJson, {}, "null\n", R"({"id":"s2","status":"OPEN"})",
       R"("id":"s2")"},
      {"ProjectDataApiService.CreateFolderWithUploadSession",
       [](const APIClient& c, const Ctx& ctx) {
         // The folder itself is created by this call, so there is no folder id in the path; the
         // name is in the body.
         return outcome(c.ProjectDataApi->CreateFolderWithUploadSession(ctx, "p 1")
                            .CreateFolderAndTemporaryCredentials(NewCreateFolderAndTemporaryCredentials("dir"))
                            .IdempotencyKey("k-6")
                            .Execute());
       }, "POST", p + "/data:createFolderWithUploadSession", kV3, kJson, {{"Idempotency-Key", "k-6"}},
       sent(NewCreateFolderAndTemporaryCredentials("dir")), R"({"data":{"id":"d-4"},"projectId":"p 1"})",
       R"("id":"d-4")",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectDataApi->CreateFolderWithUploadSession(ctx, "p").Execute());
       }, "createFolderAndTemporaryCredentials"},
      {"ProjectDataApiService.CreateTemporaryCredentialsForData",
       [](const APIClient& c, const Ctx& ctx) {
         // This body is optional too, which is why the row ends without the two fields for
         // required bodies. The unset case has its own test further down.
         return outcome(c.ProjectDataApi->CreateTemporaryCredentialsForData(ctx, "p 1", "d1")
                            .CreateTemporaryCredentials(readOnly())
                            .Execute());
       }, "POST", p + "/data/d1:createTemporaryCredentials", kV3, kJson, {}, "{\"readOnlyCredentials\":true}\n",
       R"({"awsTempCredentials":{"accessKey":"AK1"}})", R"("accessKey":"AK1")"},
      {"ProjectDataApiService.DeleteData",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->DeleteData(ctx, "p 1", "d1").Execute()); },
       "POST", p + "/data/d1:delete", kV3, "", {}, "", "", ""},
      {"ProjectDataApiService.GetDataEligibleForLinking",
       [](const APIClient& c, const Ctx& ctx) {
         // A list filter repeats its key, as in "filename=a&filename=b", instead of joining the
         // values with a comma.
         return outcome(
             c.ProjectDataApi->GetDataEligibleForLinking(ctx, "p 1").Filename({"a", "b"}).PageSize("2").Execute());
       }, "GET", p + "/data/eligibleForLinking?filename=a&filename=b&pageSize=2", kV3, "", {}, "", kDataPage,
       R"("items":[{"id":"d-7"}])"},
      {"ProjectDataApiService.GetFolderUploadSession",
       [](const APIClient& c, const Ctx& ctx) {
         // The blank in the third id is escaped in the path, while the reply carries the id
         // unescaped.
         return outcome(c.ProjectDataApi->GetFolderUploadSession(ctx, "p 1", "f1", "s 1").Execute());
       }, "GET", p + "/data/f1/folderUploadSessions/s%201", kV3, "", {}, "", R"({"id":"s 1","status":"COMPLETED"})",
       R"("status":"COMPLETED")"},
      {"ProjectDataApiService.GetProjectData",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->GetProjectData(ctx, "p 1", "d1").Execute()); },
       "GET", p + "/data/d1", kV3, "", {}, "", R"({"data":{"id":"d1","urn":"urn:d1"},"projectId":"p 1"})",
       R"("urn":"urn:d1")"},
      {"ProjectDataApiService.GetProjectDataChildren",
       [](const APIClient& c, const Ctx& ctx) {
         // The setters are called with the size first and the empty token second. Both are sent,
         // the token as a key without a value.
         return outcome(
             c.ProjectDataApi->GetProjectDataChildren(ctx, "p 1", "f1").PageSize("1000").PageToken("").Execute());
       }, "GET", p + "/data/f1/children?pageSize=1000&pageToken=", kV4V3, "", {}, "", kProjectDataPage,
       R"("projectId":"p-9")"},
      {"ProjectDataApiService.GetProjectDataList",
       [](const APIClient& c, const Ctx& ctx) {
         // The setter ends in an underscore, but the key on the wire is plain "type".
         return outcome(c.ProjectDataApi->GetProjectDataList(ctx, "p 1")
                            .Status({"AVAILABLE", "PARTIAL"})
                            .Type_("FOLDER")
                            .Execute());
       }, "GET", p + "/data?status=AVAILABLE&status=PARTIAL&type=FOLDER", kV3, "", {}, "", kProjectDataPage,
       R"("projectId":"p-9")"},
      {"ProjectDataApiService.LinkDataToProject",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->LinkDataToProject(ctx, "p 1", "d1").Execute()); },
       "POST", p + "/data/d1", kV3, "", {}, "", R"({"data":{"id":"d1"},"projectId":"p-linked"})",
       R"("projectId":"p-linked")"},
      {"ProjectDataApiService.UnarchiveData",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->UnarchiveData(ctx, "p 1", "d1").Execute()); },
       "POST", p + "/data/d1:unarchive", kV3, "", {}, "", "", ""},
      {"ProjectDataApiService.UnlinkDataFromProject",
       [](const APIClient& c, const Ctx& ctx) {
         // Unlinking data is a POST with an action suffix, not a DELETE.
         return outcome(c.ProjectDataApi->UnlinkDataFromProject(ctx, "p 1", "d1").Execute());
       }, "POST", p + "/data/d1:unlink", kV3, "", {}, "", "", ""},
      {"ProjectDataApiService.UpdateProjectData",
       [](const APIClient& c, const Ctx& ctx) {
         // The same path as the read and link rows for this data id. The PUT method tells them
         // apart, so the fake needs both method and path to pick the reply.
         return outcome(c.ProjectDataApi->UpdateProjectData(ctx, "p 1", "d1").ProjectData(projectData()).Execute());
       }, "PUT", p + "/data/d1", kV3, kJson, {}, sent(projectData()), R"({"data":{"id":"d1"},"projectId":"p-upd"})",
       R"("projectId":"p-upd")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectDataApi->UpdateProjectData(ctx, "p", "d").Execute()); },
       "projectData"},
      {"ProjectDataCopyBatchApiService.CreateProjectDataCopyBatch",
       [](const APIClient& c, const Ctx& ctx) {
         // The reply holds a nested job record, and the fragment looks for the job's status to
         // show that nested records are decoded as well.
         return outcome(c.ProjectDataCopyBatchApi->CreateProjectDataCopyBatch(ctx, "p 1")
                            .CreateProjectDataCopyBatch(copyBatch())
                            .Execute());
       }, "POST", p + "/dataCopyBatch", kV3, kJson, {}, sent(copyBatch()),
       R"({"id":"b-1","job":{"id":"j-1","status":"INITIALIZED"}})", R"("status":"INITIALIZED")",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectDataCopyBatchApi->CreateProjectDataCopyBatch(ctx, "p").Execute());
       }, "createProjectDataCopyBatch"},
      {"ProjectDataCopyBatchApiService.GetProjectDataCopyBatch",
       [](const APIClient& c, const Ctx& ctx) {
         // The status differs from the INITIALIZED of the create row, so a reply left over from
         // there would not pass.
         return outcome(c.ProjectDataCopyBatchApi->GetProjectDataCopyBatch(ctx, "p 1", "b-1").Execute());
       }, "GET", p + "/dataCopyBatch/b-1", kV3, "", {}, "", R"({"id":"b-1","job":{"id":"j-1","status":"SUCCEEDED"}})",
       R"("status":"SUCCEEDED")"},
      {"ProjectDataMoveBatchApiService.CreateProjectDataMoveBatch",
       [](const APIClient& c, const Ctx& ctx) {
         // The reply names a destination folder that the request did not set, so the value found
         // in the record can come from the reply alone.
         return outcome(c.ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(ctx, "p 1")
                            .CreateProjectDataMoveBatch(moveBatch())
                            .Execute());
       }, "POST", p + "/dataMoveBatch", kV3, kJson, {}, sent(moveBatch()),
       R"({"id":"m-1","destinationFolderId":"f9"})", R"("destinationFolderId":"f9")",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(ctx, "p").Execute());
       }, "createProjectDataMoveBatch"},
      {"ProjectDataMoveBatchApiService.GetProjectDataMoveBatch",
       [](const APIClient& c, const Ctx& ctx) {
         // The slash in the batch id becomes %2F and the id stays one segment.
         return outcome(c.ProjectDataMoveBatchApi->GetProjectDataMoveBatch(ctx, "p 1", "m/1").Execute());
       }, "GET", p + "/dataMoveBatch/m%2F1", kV3, "", {}, "", R"({"id":"m/1"})", R"("id":"m/1")"},
      {"ProjectPipelineApiService.GetProjectPipelineInputParameters",
       [](const APIClient& c, const Ctx& ctx) {
         // Two ids with a fixed segment between them, then the name of the listing.
         return outcome(c.ProjectPipelineApi->GetProjectPipelineInputParameters(ctx, "p 1", "pl1").Execute());
       }, "GET", p + "/pipelines/pl1/inputParameters", kV3, "", {}, "", R"({"items":[{"id":"ip-1","code":"reads"}]})",
       R"("code":"reads")"},
      {"ProjectPipelineApiService.GetProjectPipelines",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectPipelineApi->GetProjectPipelines(ctx, "p 1").Execute()); },
       "GET", p + "/pipelines", kV3, "", {}, "", R"({"items":[{"pipeline":{"id":"pl-1"},"projectId":"p-pp"}]})",
       R"("projectId":"p-pp")"},
      {"ProjectPipelineApiService.LinkPipelineToProject",
       [](const APIClient& c, const Ctx& ctx) {
         // Linking gives no record: the three empty fields at the end of the row stand for body,
         // reply and fragment.
         return outcome(c.ProjectPipelineApi->LinkPipelineToProject(ctx, "p 1", "pl1").Execute());
       }, "POST", p + "/pipelines/pl1", kV3, "", {}, "", "", ""},
      {"ProjectPipelineApiService.UnlinkPipelineFromProject",
       [](const APIClient& c, const Ctx& ctx) {
         // The same path as the link row above, told apart by the method. This is the one row that
         // uses DELETE.
         return outcome(c.ProjectPipelineApi->UnlinkPipelineFromProject(ctx, "p 1", "pl1").Execute());
       }, "DELETE", p + "/pipelines/pl1", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.CompleteProjectSample",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectSampleApi->CompleteProjectSample(ctx, "p 1", "s1").Execute());
       }, "POST", p + "/samples/s1:complete", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.CreateSampleInProject",
       [](const APIClient& c, const Ctx& ctx) {
         // The expected body is written out by hand, so the escaping of the angle brackets is
         // checked against fixed bytes and not against the encoder itself.
         return outcome(c.ProjectSampleApi->CreateSampleInProject(ctx, "p 1").CreateSample(sampleBody()).Execute());
       }, "POST", p + "/samples", kV3, kJson, {}, "{\"name\":\"s\\u003c1\\u003e\"}\n",
       R"({"sample":{"id":"s-1","name":"s<1>"},"projectId":"p 1"})", R"("id":"s-1")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectSampleApi->CreateSampleInProject(ctx, "p").Execute()); },
       "createSample"},
      {"ProjectSampleApiService.DeepDeleteSample",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectSampleApi->DeepDeleteSample(ctx, "p 1", "s1").Execute()); },
       "POST", p + "/samples/s1:deleteDeep", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.DeleteAndUnlinkSample",
       [](const APIClient& c, const Ctx& ctx) {
         // The actions on a sample share one path and differ in the suffix after the colon, so
         // each row's scripted reply is tied to exactly one of them.
         return outcome(c.ProjectSampleApi->DeleteAndUnlinkSample(ctx, "p 1", "s1").Execute());
       }, "POST", p + "/samples/s1:deleteUnlink", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.DeleteSampleWithInput",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectSampleApi->DeleteSampleWithInput(ctx, "p 1", "s1").Execute());
       }, "POST", p + "/samples/s1:deleteWithInput", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.GetProjectSample",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectSampleApi->GetProjectSample(ctx, "p 1", "s 1").Execute());
       }, "GET", p + "/samples/s%201", kV3, "", {}, "", R"({"sample":{"id":"s 1","name":"one"},"projectId":"p 1"})",
       R"("name":"one")"},
      {"ProjectSampleApiService.GetProjectSamples",
       [](const APIClient& c, const Ctx& ctx) {
         // This search is a POST that splits its input: paging and sorting go into the query, the
         // filter record into the body.
         return outcome(c.ProjectSampleApi->GetProjectSamples(ctx, "p 1")
                            .FindProjectSamples(NewFindProjectSamplesWithDefaults())
                            .PageOffset("2")
                            .PageToken("t1")
                            .PageSize("50")
                            .Sort("-name")
                            .Execute());
       }, "POST", p + "/samples:search?pageOffset=2&pageSize=50&pageToken=t1&sort=-name", kV3, kJson, {},
       sent(NewFindProjectSamplesWithDefaults()),
       R"({"items":[{"sample":{"id":"s-2","name":"two"},"projectId":"p 1"}],"nextPageToken":"t2"})",
       R"("nextPageToken":"t2")",
       [](const APIClient& c, const Ctx& ctx) {
         // Paging values alone are not enough, because the filter record is required even if it
         // holds nothing but defaults.
         return outcome(c.ProjectSampleApi->GetProjectSamples(ctx, "p").PageSize("10").PageToken("").Execute());
       }, "findProjectSamples"},
      {"ProjectSampleApiService.GetSampleDataList",
       [](const APIClient& c, const Ctx& ctx) {
         // A time leaves as RFC 3339 text with its colons escaped as %3A. The empty status list
         // adds no key at all, unlike an empty string, which would.
         return outcome(c.ProjectSampleApi->GetSampleDataList(ctx, "p 1", "s1")
                            .CreationDateAfter(Time::Date(2024, 1, 1))
                            .Status({})
                            .Execute());
       }, "GET", p + "/samples/s1/data?creationDateAfter=2024-01-01T00%3A00%3A00Z", kV3, "", {}, "", kDataPage,
       R"("items":[{"id":"d-7"}])"},
      {"ProjectSampleApiService.LinkDataToSample",
       [](const APIClient& c, const Ctx& ctx) {
         // The three ids go into the path in the order of the arguments: project, sample, data.
         return outcome(c.ProjectSampleApi->LinkDataToSample(ctx, "p 1", "s1", "d1").Execute());
       }, "POST", p + "/samples/s1/data/d1", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.MarkSampleDeleted",
       [](const APIClient& c, const Ctx& ctx) {
         return outcome(c.ProjectSampleApi->MarkSampleDeleted(ctx, "p 1", "s1").Execute());
       }, "POST", p + "/samples/s1:deleteMark", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.UnlinkDataFromSample",
       [](const APIClient& c, const Ctx& ctx) {
         // The colons of the id stay as they are, and the action follows the last part, which
         // gives "urn:d:1:unlink".
         return outcome(c.ProjectSampleApi->UnlinkDataFromSample(ctx, "p 1", "s1", "urn:d:1").Execute());
       }, "POST", p + "/samples/s1/data/urn:d:1:unlink", kV3, "", {}, "", "", ""},
      {"ProjectSampleApiService.UpdateProjectSample",
       [](const APIClient& c, const Ctx& ctx) {
         // An empty If-Match value is sent as an empty header, just like the empty Idempotency-Key
         // of the CWL launch.
         return outcome(c.ProjectSampleApi->UpdateProjectSample(ctx, "p 1", "s1")
                            .ProjectSample(projectSample())
                            .IfMatch("")
                            .Execute());
       }, "PUT", p + "/samples/s1", kV3, kJson, {{"If-Match", ""}}, sent(projectSample()),
       R"({"sample":{"id":"s1","name":"upd"},"projectId":"p 1"})", R"("name":"upd")",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.ProjectSampleApi->UpdateProjectSample(ctx, "p", "s").Execute()); },
       "projectSample"},
      {"RegionApiService.GetRegions",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.RegionApi->GetRegions(ctx).Execute()); },
       "GET", "/api/regions", kV3, "", {}, "", R"({"items":[{"id":"r-1","code":"EU"}]})", R"("code":"EU")"},
      {"StorageBundleApiService.GetStorageBundles",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.StorageBundleApi->GetStorageBundles(ctx).Execute()); },
       "GET", "/api/storageBundles", kV3, "", {}, "", R"({"items":[{"id":"sb-1","bundleName":"Std"}]})",
       R"("bundleName":"Std")"},
      {"StorageConfigurationApiService.GetStorageConfigurations",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.StorageConfigurationApi->GetStorageConfigurations(ctx).Execute()); },
       "GET", "/api/storageConfigurations", kV3, "", {}, "", R"({"items":[{"id":"sc-1","name":"Mine"}]})",
       R"("id":"sc-1")"},
      {"TokenApiService.CreateJwtToken",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.TokenApi->CreateJwtToken(ctx).Tenant("t 1").Execute()); },
       "POST", "/api/tokens?tenant=t+1", kV3, "", {}, "", R"({"token":"jwt-1"})", R"("token":"jwt-1")"},
      {"TokenApiService.RefreshJwtToken",
       [](const APIClient& c, const Ctx& ctx) { return outcome(c.TokenApi->RefreshJwtToken(ctx).Execute()); },
       "POST", "/api/tokens:refresh", kV3, "", {}, "", R"({"token":"jwt-2"})", R"("token":"jwt-2")"},
  };
}
// clang-format on

class ApiOperationsTest : public ::testing::Test {
 protected:
  // The client is made last, from the finished configuration. Tests go on changing cfg afterwards
  // and expect the next call to follow, so client and fixture work on one shared configuration.
  ApiOperationsTest() : cfg(NewConfiguration()) {
    cfg->Servers = {{fake.BaseURL(), "", {}}};
    cfg->UserAgent = "VESK-CLI/2.37.0";
    // The name is given in lower case and read back as X-Api-Key, which works because header names
    // ignore case.
    cfg->AddDefaultHeader("x-api-key", fake.ApiKey());
    client = NewAPIClient(cfg);
  }
  // The one request the service received since the last clear.
  FakeRequest only(const std::string& what) {
    // Relies on the caller having cleared the log before the call, since the count covers
    // everything received since then.
    auto log = fake.Requests();
    // An EXPECT and not an ASSERT, because the fatal form cannot be used in a function that
    // returns a value.
    EXPECT_EQ(log.size(), 1u) << what;
    // With an empty log a blank request is returned, so the caller's comparisons fail normally
    // instead of reading from an empty list.
    return log.empty() ? FakeRequest{} : log.back();
  }
  // The query is cut off because replies are scripted for a path. Without a question mark find
  // gives npos and substr keeps the whole target.
  static std::string pathOf(const std::string& target) { return "/vesk/rest" + target.substr(0, target.find('?')); }

  // Declared before the configuration and the client, so it exists when the constructor asks for
  // its URL and is destroyed after both of them.
  FakeRest fake;
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
};

// For each row a reply is scripted, the call is run, and both ends are compared: the request as
// the fake recorded it and the result as the caller sees it. A fatal check ends the whole loop, so
// later rows are not run then.
TEST_F(ApiOperationsTest, EveryOperationOnTheWire) {
  auto cases = allOperations();
  // Guards against a row that is dropped by mistake, which the loop itself would not notice.
  ASSERT_EQ(cases.size(), 67u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Without this the log would still hold the requests of earlier rows and only() would count
    // more than one.
    fake.ClearRequests();
    FakeReply reply = FakeReply::Json(c.reply);
    if (c.reply.empty()) {
      // The operations without a record never look at a success body.
      reply.contentType = "text/plain";
      // A body that would fail to decode, so success shows that it was not parsed.
      reply.body = "not a record";
    }
    // The reply is tied to the method and the path without the query. The query is checked below
    // against the recorded target.
    fake.Script(c.method, pathOf(c.target), {reply});
    // No context is given here, so the credentials come from the default header of the
    // configuration.
    Outcome got = c.call(*client, nullptr);
    // The streamed message is evaluated on failure alone, that is, when there is an error to take
    // the text from.
    ASSERT_FALSE(got.err) << got.err->Text();
    ASSERT_TRUE(got.response);
    EXPECT_EQ(got.response->statusCode, 200);
    // The raw bytes stay available to the caller whether or not a record was decoded from them.
    EXPECT_EQ(got.response->body, reply.body);

    FakeRequest req = only(c.op);
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.target, "/vesk/rest" + c.target);
    // HeaderValues gives a list, so a header that is sent twice fails the comparison as well as
    // one with a wrong value.
    EXPECT_EQ(req.HeaderValues("Accept"), std::vector<std::string>{c.accept});
    if (c.contentType.empty()) {
      // An operation without a body must not announce a type for one.
      EXPECT_FALSE(req.Header("Content-Type"));
    } else {
      EXPECT_EQ(req.HeaderValues("Content-Type"), std::vector<std::string>{c.contentType});
    }
    // Both names are checked on every row, so an operation that sends one of them without being
    // asked to fails too.
    for (const std::string name : {"Idempotency-Key", "If-Match"}) {
      std::vector<std::string> expected;
      for (const auto& [k, v] : c.params) {
        // No entry in params leaves the list empty, meaning no header. An entry with an empty
        // value gives a list with one empty string, meaning an empty header was sent.
        if (k == name) expected.push_back(v);
      }
      EXPECT_EQ(req.HeaderValues(name), expected) << name;
    }
    EXPECT_EQ(req.HeaderValues("X-Api-Key"), std::vector<std::string>{fake.ApiKey()});
    EXPECT_EQ(req.body, c.body);

    // The presence of a canned reply doubles as the mark of an operation that gives a record.
    EXPECT_EQ(got.hasRecord, !c.reply.empty());
    if (got.hasRecord) {
      // The record is decoded and encoded again before the search, so a match shows that the field
      // was kept by the model and not just present in the raw reply.
      EXPECT_NE(got.record.find(c.fragment), std::string::npos) << got.record;
    }
  }
}

// Runs the whole table against a 409 reply and expects the same error shape from every operation,
// with or without a record.
TEST_F(ApiOperationsTest, ErrorRepliesCarryTheProblem) {
  for (const auto& c : allOperations()) {
    SCOPED_TRACE(c.op);
    fake.ClearRequests();
    // The id contains the operation's name, so the decoded problem can be matched to the very
    // reply scripted for this row.
    fake.Script(c.method, pathOf(c.target), {FakeReply::Problem(409, "Conflict", "busy", "ref-" + c.op)});
    Outcome got = c.call(*client, nullptr);
    // An error status gives both an error and a response, so callers can still look at the status
    // and the body.
    ASSERT_TRUE(got.err);
    ASSERT_TRUE(got.response);
    EXPECT_EQ(got.err->Text(), "409 Conflict");
    // The error is asked for its concrete type, which holds the raw body and the decoded model.
    // The pointer is null for other kinds of error, hence the check on the next line.
    const auto* api = got.err->As<GenericOpenAPIError>();
    ASSERT_NE(api, nullptr);
    // The model comes back under a base type and has to be cast. A body decoded into another type,
    // or not at all, gives a null pointer here.
    auto problem = std::dynamic_pointer_cast<const Problem>(api->GetModel());
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->GetDetail(), "busy");
    EXPECT_EQ(problem->GetId(), "ref-" + c.op);
    EXPECT_EQ(api->Body(), got.response->body);
    // The problem must not leak into the record, although both are read from JSON with partly
    // equal keys such as id.
    EXPECT_TRUE(got.zeroRecord) << got.record;
  }
}

// An API key carried in the call context goes out as "X-API-Key" on every
// operation but the token refresh; the CWL activation-code lookup runs a bare
// builder, which has no context.
TEST_F(ApiOperationsTest, ApiKeyFromTheCallContext) {
  // The default key has to go first, or it would be sent along with the key under test or in its
  // place.
  cfg->RemoveDefaultHeader("x-api-key");
  // With the default key gone, the operations that do not send the context key still need a
  // credential, which this token supplies.
  cfg->AddDefaultHeader("Authorization", "Bearer " + fake.IssueJwt());
  auto ctx = std::make_shared<Context>();
  // The entry is looked up under "ApiKeyAuth". Its two parts are the key and a prefix, and they
  // are joined with a blank, which gives the header value "Key ctx-key".
  ctx->APIKeys = std::map<std::string, APIKey>{{"ApiKeyAuth", {"ctx-key", "Key"}}};
  const std::set<std::string> without = {"TokenApiService.RefreshJwtToken",
                                         "EntitlementDetailApiService.FindBestMatchingActivationCodeForCwl"};
  for (const auto& c : allOperations()) {
    SCOPED_TRACE(c.op);
    fake.ClearRequests();
    // An empty JSON object is enough for every row, since this test looks at the request and not
    // at the record.
    fake.Script(c.method, pathOf(c.target), {FakeReply::Json("{}")});
    Outcome got = c.call(*client, ctx);
    EXPECT_FALSE(got.err) << got.err->Text();
    std::vector<std::string> expected;
    // For the two exceptions the list stays empty, which demands that the header is absent and not
    // just different.
    if (!without.contains(c.op)) expected.push_back("Key ctx-key");
    EXPECT_EQ(only(c.op).HeaderValues("X-Api-Key"), expected);
  }
}

// The server of an operation is looked up under "Service.Operation".
TEST_F(ApiOperationsTest, EachOperationAsksForItsOwnServer) {
  for (const auto& c : allOperations()) {
    SCOPED_TRACE(c.op);
    fake.ClearRequests();
    // The map is replaced on every pass and holds one entry, for the current operation. A client
    // that asked under another name would miss it, and its request would lack the "/keyed" part of
    // the path.
    cfg->OperationServers = {{c.op, {{fake.BaseURL() + "/keyed", "", {}}}}};
    FakeReply reply = FakeReply::Json("{}");
    // The path is put together here because pathOf has no place for the extra segment between the
    // base path and the operation's own path.
    fake.Script(c.method, "/vesk/rest/keyed" + c.target.substr(0, c.target.find('?')), {reply});
    Outcome got = c.call(*client, nullptr);
    EXPECT_FALSE(got.err) << got.err->Text();
    // The query must survive the change of server, so the full target is compared.
    EXPECT_EQ(only(c.op).target, "/vesk/rest/keyed" + c.target);
  }
}

TEST_F(ApiOperationsTest, RequiredBodiesAreCheckedBeforeSending) {
  // Counts the rows that take part. Without it, rows that lost their body-less call would simply
  // be skipped and the test would still pass.
  int checked = 0;
  for (const auto& c : allOperations()) {
    // Operations with no body or an optional one have nothing to check here.
    if (!c.withoutBody) continue;
    SCOPED_TRACE(c.op);
    ++checked;
    fake.ClearRequests();
    // No reply is scripted, because the call has to fail before a request is made.
    Outcome got = c.withoutBody(*client, nullptr);
    ASSERT_TRUE(got.err);
    EXPECT_EQ(got.err->Text(), c.bodyField + " is required and must be specified");
    // The error is a local one and not of the type used for replies, so callers can tell a refused
    // call from an answer of the service.
    EXPECT_EQ(got.err->As<GenericOpenAPIError>(), nullptr);
    EXPECT_FALSE(got.response);
    EXPECT_TRUE(got.zeroRecord);
    // The fake's log is the proof that nothing was sent; the missing response alone would not show
    // it.
    EXPECT_TRUE(fake.Requests().empty());
  }
  EXPECT_EQ(checked, 19);
}

TEST_F(ApiOperationsTest, OptionalBodiesGoOutAsNullOrAsSet) {
  struct Case {
    std::string name;
    Call call;
    std::string path;
    std::string body;
  };
  const std::string p = "/vesk/rest/api/projects/p";
  // Shared by the case that sets the body. That lambda captures it by reference, which is sound
  // because the cases are run in this same function.
  CreateTemporaryCredentials rclone;
  rclone.SetCredentialsFormat("RCLONE");
  const Case cases[] = {
      {"folder session, unset",
       [](const APIClient& c, const Ctx&) {
         // The context parameter is unused in these cases and null is passed directly.
         return outcome(c.ProjectDataApi->CreateFolderUploadSession(nullptr, "p", "f").Execute());
       },
       p + "/data/f/folderUploadSessions", "null\n"},
      {"folder session, set",
       [&](const APIClient& c, const Ctx&) {
         // The same operation with the body set: the text changes from null to an object with the
         // single key that was set.
         return outcome(c.ProjectDataApi->CreateFolderUploadSession(nullptr, "p", "f")
                            .CreateTemporaryCredentials(rclone)
                            .Execute());
       },
       p + "/data/f/folderUploadSessions", "{\"credentialsFormat\":\"RCLONE\"}\n"},
      {"credentials, unset",
       [](const APIClient& c, const Ctx&) {
         // A second operation with an optional body, to show that null is not peculiar to the
         // folder session.
         return outcome(c.ProjectDataApi->CreateTemporaryCredentialsForData(nullptr, "p", "d").Execute());
       },
       p + "/data/d:createTemporaryCredentials", "null\n"},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    // None of the cases has a query, so the path can be given to the fake as it stands.
    fake.Script("POST", c.path, {FakeReply::Json("{}")});
    Outcome got = c.call(*client, nullptr);
    ASSERT_FALSE(got.err) << c.name << ": " << got.err->Text();
    FakeRequest req = only(c.name);
    EXPECT_EQ(req.body, c.body) << c.name;
    // The content type is expected in the unset cases too, since the null counts as a JSON body.
    // If the header is missing, value_or turns it into an empty string and the comparison fails
    // normally.
    EXPECT_EQ(req.Header("Content-Type").value_or(""), kJson) << c.name;
  }
}

TEST_F(ApiOperationsTest, PathValuesAsGiven) {
  struct Case {
    std::string name;
    Call call;
    std::string method;
    // Written as it must appear on the wire, with the base path. It serves both as the scripted
    // path and as the expected target.
    std::string target;
  };
  const Case cases[] = {
      {"empty data id leaves an empty segment",
       [](const APIClient& c, const Ctx&) {
         // An empty id is neither refused nor dropped: the path keeps its trailing slash.
         return outcome(c.ProjectDataApi->GetProjectData(nullptr, "p", "").Execute());
       },
       "GET", "/vesk/rest/api/projects/p/data/"},
      {"empty sample id between two segments",
       [](const APIClient& c, const Ctx&) {
         // The two slashes in a row are expected as they are. If they were collapsed, the request
         // would point at a different path.
         return outcome(c.ProjectSampleApi->LinkDataToSample(nullptr, "p", "", "d").Execute());
       },
       "POST", "/vesk/rest/api/projects/p/samples//data/d"},
      {"empty project id before an action",
       [](const APIClient& c, const Ctx&) {
         // The empty segment is kept in the middle of the path while the data id still receives
         // its action suffix.
         return outcome(c.ProjectDataApi->ArchiveData(nullptr, "", "d").Execute());
       },
       "POST", "/vesk/rest/api/projects//data/d:archive"},
      {"colons stay, the action follows",
       [](const APIClient& c, const Ctx&) {
         // In "fol:/a b" the colon stays, the slash becomes %2F and the blank %20. The action's
         // own colon is appended after the escaping, which gives "fol:%2Fa%20b:unlink".
         return outcome(c.ProjectSampleApi->UnlinkDataFromSample(nullptr, "p", "s:1", "fol:/a b").Execute());
       },
       "POST", "/vesk/rest/api/projects/p/samples/s:1/data/fol:%2Fa%20b:unlink"},
      {"blank and slash escaped",
       [](const APIClient& c, const Ctx&) { return outcome(c.ProjectApi->GetProject(nullptr, "a b/c").Execute()); },
       "GET", "/vesk/rest/api/projects/a%20b%2Fc"},
      {"semicolon, comma, question mark and percent escaped",
       [](const APIClient& c, const Ctx&) { return outcome(c.ProjectApi->GetProject(nullptr, "x;y,z?%").Execute()); },
       "GET", "/vesk/rest/api/projects/x%3By%2Cz%3F%25"},
      {"sub-delimiters, colon, at sign and unreserved marks stay",
       [](const APIClient& c, const Ctx&) {
         // These characters go through untouched. The plus sign is among them, since it stands for
         // a blank in a query but not in a path.
         return outcome(c.ProjectApi->GetProject(nullptr, "$&+:=@-_.~").Execute());
       },
       "GET", "/vesk/rest/api/projects/$&+:=@-_.~"},
      {"three dots are a name",
       [](const APIClient& c, const Ctx&) { return outcome(c.ProjectApi->GetProject(nullptr, "...").Execute()); },
       "GET", "/vesk/rest/api/projects/..."},
      {"three ids, each its own segment",
       [](const APIClient& c, const Ctx&) {
         // Left unescaped, the question mark would begin the query, the hash sign would begin the
         // fragment, and the percent sign would read as the start of an escape.
         return outcome(c.ProjectDataApi->GetFolderUploadSession(nullptr, "a?b", "c#d", "e%f").Execute());
       },
       "GET", "/vesk/rest/api/projects/a%3Fb/data/c%23d/folderUploadSessions/e%25f"},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    // The cases mix operations with and without a record, and both kinds must accept a 204 without
    // an error.
    fake.Script(c.method, c.target, {FakeReply::Json("{}", 204)});
    Outcome got = c.call(*client, nullptr);
    EXPECT_FALSE(got.err) << c.name << ": " << got.err->Text();
    FakeRequest req = only(c.name);
    EXPECT_EQ(req.method, c.method) << c.name;
    // The target is compared in its escaped form, because decoding it first would hide the
    // difference between a slash in an id and a slash between segments.
    EXPECT_EQ(req.target, c.target) << c.name;
  }
  // "." and ".." would reach another endpoint once the URL is resolved.
  fake.ClearRequests();
  // Resolved, "/projects/p/samples/../data/d" would become "/projects/p/data/d", which is the path
  // of LinkDataToProject and takes a POST as well. The data would be linked to the project instead
  // of to the sample.
  auto dot = client->ProjectSampleApi->LinkDataToSample(nullptr, "p", "..", "d").Execute();
  ASSERT_TRUE(dot.err);
  EXPECT_FALSE(dot.response);
  EXPECT_EQ(dot.err->Text(),
            "invalid value \"..\" for path parameter sampleId: a path segment may not be \".\" or \"..\"");
  // The check looks at the value as given. Here the action would be appended and make the segment
  // ".:delete", and the value is still refused.
  auto dotData = client->ProjectDataApi->DeleteData(nullptr, "p", ".").Execute();
  ASSERT_TRUE(dotData.err);
  EXPECT_EQ(dotData.err->Text(),
            "invalid value \".\" for path parameter dataId: a path segment may not be \".\" or \"..\"");
  // Covers both refused calls, since the log was cleared before the first of them.
  EXPECT_TRUE(fake.Requests().empty());
}

// Every filter that each data listing offers, set at once.
TEST_F(ApiOperationsTest, DataListingsWithEveryFilter) {
  // 13:00 at an offset of two hours. It is sent with its own offset and not turned into UTC, and
  // the plus sign must become %2B because a bare one would be read as a blank.
  const Time east = Time::Date(2024, 3, 1, 13, 0, 0, 0, 2 * 3600);
  // The half second given here does not appear in the targets below, where this time is written as
  // 12:00:00Z.
  const Time utc = Time::Date(2024, 3, 1, 12, 0, 0, 500000000);
  // A generic lambda, because each listing has a builder type of its own. It compiles for any
  // builder with these setters, and it returns the end of the chain, since a setter does not
  // change the builder it is called on.
  auto common = [&](auto b) {
    // Most of the values differ from one another, for example M1 to M5 for the match modes, so a
    // setter that writes to the wrong key is visible in the target.
    return b.FullText("x y")
        .Id({"i1", "i2"})
        .Filename({"a,b", "c"})
        .FilenameMatchMode("EXACT")
        .Status({"AVAILABLE", "PARTIAL"})
        .FormatId({"f1"})
        .FormatCode({"FASTQ"})
        .Type_("FILE")
        .CreationDateAfter(east)
        .CreationDateBefore(utc)
        .StatusDateAfter(utc)
        .StatusDateBefore(east)
        .UserTag({"u1"})
        .UserTagMatchMode("M1")
        .RunInputTag({"ri"})
        .RunInputTagMatchMode("M2")
        .RunOutputTag({"ro"})
        .RunOutputTagMatchMode("M3")
        .ConnectorTag({"c1"})
        .ConnectorTagMatchMode("M4")
        .TechnicalTag({"t1", "t2"})
        .TechnicalTagMatchMode("M5")
        .NotInRun(false)
        .InstrumentRunId({"run&1"})
        .PageOffset("0")
        .PageToken("")
        .PageSize("1000");
  };
  auto paths = [](auto b) {
    // The filters on location are kept apart because the listing of a folder's children is run
    // without them.
    return b.FilePath({"/a/"})
        .FilePathMatchMode("STARTS_WITH_CASE_INSENSITIVE")
        .ParentFolderId({"pf"})
        .ParentFolderPath("/a/");
  };
  struct Case {
    std::string name;
    Call call;
    // The full target with the base path, unlike the targets of the operation table.
    std::string target;
  };
  const Case cases[] = {
      {"project data list",
       [&](const APIClient& c, const Ctx&) {
         // The helpers are nested, with common applied first. The order has no effect on the
         // result because the query is sorted. Filters for non-indexed folders and owning projects
         // are set in this case alone.
         return outcome(paths(common(c.ProjectDataApi->GetProjectDataList(nullptr, "p")))
                            .NonIndexedFolders(true)
                            .NotLinkedToSample(true)
                            .OwningProjectId({"o1", "o2"})
                            .Sort("path")
                            .Execute());
       },
       "/vesk/rest/api/projects/p/data?"
       "connectorTag=c1&connectorTagMatchMode=M4&creationDateAfter=2024-03-01T13%3A00%3A00%2B02%3A00&cre"
       "ationDateBefore=2024-03-01T12%3A00%3A00Z&filePath=%2Fa%2F&filePathMatchMode=STARTS_WITH_CASE_INS"
       "ENSITIVE&filename=a%2Cb&filename=c&filenameMatchMode=EXACT&formatCode=FASTQ&formatId=f1&fullText"
       "=x+y&id=i1&id=i2&instrumentRunId=run%261&nonIndexedFolders=true&notInRun=false&notLinkedToSample"
       "=true&owningProjectId=o1&owningProjectId=o2&pageOffset=0&pageSize=1000&pageToken=&parentFolderId"
       "=pf&parentFolderPath=%2Fa%2F&runInputTag=ri&runInputTagMatchMode=M2&runOutputTag=ro&runOutputTag"
       "MatchMode=M3&sort=path&status=AVAILABLE&status=PARTIAL&statusDateAfter=2024-03-01T12%3A00%3A00Z&"
       "statusDateBefore=2024-03-01T13%3A00%3A00%2B02%3A00&technicalTag=t1&technicalTag=t2&technicalTagM"
       "atchMode=M5&type=FILE&userTag=u1&userTagMatchMode=M1"},
      {"eligible for linking",
       [&](const APIClient& c, const Ctx&) {
         // A false value must be sent as "notLinkedToSample=false". Leaving it out would mean that
         // the filter is not set.
         return outcome(paths(common(c.ProjectDataApi->GetDataEligibleForLinking(nullptr, "p")))
                            .NotLinkedToSample(false)
                            .Sort("-name")
                            .Execute());
       },
       "/vesk/rest/api/projects/p/data/eligibleForLinking?"
       "connectorTag=c1&connectorTagMatchMode=M4&creationDateAfter=2024-03-01T13%3A00%3A00%2B02%3A00&cre"
       "ationDateBefore=2024-03-01T12%3A00%3A00Z&filePath=%2Fa%2F&filePathMatchMode=STARTS_WITH_CASE_INS"
       "ENSITIVE&filename=a%2Cb&filename=c&filenameMatchMode=EXACT&formatCode=FASTQ&formatId=f1&fullText"
       "=x+y&id=i1&id=i2&instrumentRunId=run%261&notInRun=false&notLinkedToSample=false&pageOffset=0&pag"
       "eSize=1000&pageToken=&parentFolderId=pf&parentFolderPath=%2Fa%2F&runInputTag=ri&runInputTagMatch"
       "Mode=M2&runOutputTag=ro&runOutputTagMatchMode=M3&sort=-name&status=AVAILABLE&status=PARTIAL&stat"
       "usDateAfter=2024-03-01T12%3A00%3A00Z&statusDateBefore=2024-03-01T13%3A00%3A00%2B02%3A00&technica"
       "lTag=t1&technicalTag=t2&technicalTagMatchMode=M5&type=FILE&userTag=u1&userTagMatchMode=M1"},
      {"children of a folder",
       [&](const APIClient& c, const Ctx&) {
         // This case uses neither the location filters nor a sort order, and the expected target
         // has no such keys.
         return outcome(
             common(c.ProjectDataApi->GetProjectDataChildren(nullptr, "p", "f")).NotLinkedToSample(true).Execute());
       },
       "/vesk/rest/api/projects/p/data/f/children?"
       "connectorTag=c1&connectorTagMatchMode=M4&creationDateAfter=2024-03-01T13%3A00%3A00%2B02%3A00&cre"
       "ationDateBefore=2024-03-01T12%3A00%3A00Z&filename=a%2Cb&filename=c&filenameMatchMode=EXACT&forma"
       "tCode=FASTQ&formatId=f1&fullText=x+y&id=i1&id=i2&instrumentRunId=run%261&notInRun=false&notLinke"
       "dToSample=true&pageOffset=0&pageSize=1000&pageToken=&runInputTag=ri&runInputTagMatchMode=M2&runO"
       "utputTag=ro&runOutputTagMatchMode=M3&status=AVAILABLE&status=PARTIAL&statusDateAfter=2024-03-01T"
       "12%3A00%3A00Z&statusDateBefore=2024-03-01T13%3A00%3A00%2B02%3A00&technicalTag=t1&technicalTag=t2"
       "&technicalTagMatchMode=M5&type=FILE&userTag=u1&userTagMatchMode=M1"},
      {"data of a sample",
       [&](const APIClient& c, const Ctx&) {
         // This listing is already bound to a sample, and the case sets no filter on the link to
         // one.
         return outcome(paths(common(c.ProjectSampleApi->GetSampleDataList(nullptr, "p", "s"))).Sort("name").Execute());
       },
       "/vesk/rest/api/projects/p/samples/s/data?"
       "connectorTag=c1&connectorTagMatchMode=M4&creationDateAfter=2024-03-01T13%3A00%3A00%2B02%3A00&cre"
       "ationDateBefore=2024-03-01T12%3A00%3A00Z&filePath=%2Fa%2F&filePathMatchMode=STARTS_WITH_CASE_INS"
       "ENSITIVE&filename=a%2Cb&filename=c&filenameMatchMode=EXACT&formatCode=FASTQ&formatId=f1&fullText"
       "=x+y&id=i1&id=i2&instrumentRunId=run%261&notInRun=false&pageOffset=0&pageSize=1000&pageToken=&pa"
       "rentFolderId=pf&parentFolderPath=%2Fa%2F&runInputTag=ri&runInputTagMatchMode=M2&runOutputTag=ro&"
       "runOutputTagMatchMode=M3&sort=name&status=AVAILABLE&status=PARTIAL&statusDateAfter=2024-03-01T12"
       "%3A00%3A00Z&statusDateBefore=2024-03-01T13%3A00%3A00%2B02%3A00&technicalTag=t1&technicalTag=t2&t"
       "echnicalTagMatchMode=M5&type=FILE&userTag=u1&userTagMatchMode=M1"},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    // pathOf puts the base path in front again, so it is cut off here first; otherwise it would
    // appear twice in the scripted path.
    fake.Script("GET", pathOf(c.target.substr(std::string("/vesk/rest").size())), {FakeReply::Json("{}")});
    Outcome got = c.call(*client, nullptr);
    EXPECT_FALSE(got.err) << c.name << ": " << got.err->Text();
    // The expected literals are broken at a fixed width, even inside a key, and the adjacent
    // pieces join into one string.
    EXPECT_EQ(only(c.name).target, c.target) << c.name;
  }
}

// Each setter gives a new builder and leaves the one it was called on as it was.
TEST_F(ApiOperationsTest, ListingBuildersLeaveUnsetValuesOut) {
  // The shared starting point. It is run after the other three were made from it, and must still
  // send no query.
  auto base = client->ProjectDataApi->GetProjectDataList(nullptr, "p");
  auto first = base.PageToken("t");
  // Built on a builder that already holds a token: the new value replaces the old one and is not
  // added as a second key, as list values would be.
  auto second = first.PageToken("u");  // the last value set wins
  auto empty = base.Status({});        // an empty list sends nothing
  // Four replies are queued for one path, one for each builder, since the differing queries play
  // no part in choosing the reply.
  fake.Script("GET", "/vesk/rest/api/projects/p/data", std::vector<FakeReply>(4, FakeReply::Json("{}")));
  // The order of this list fixes the order of the recorded targets compared below.
  for (const auto* builder : {&base, &first, &second, &empty}) EXPECT_FALSE(builder->Execute().err);
  std::vector<std::string> targets;
  for (const auto& r : fake.Requests()) targets.push_back(r.target);
  // The second entry still has the token t although the third builder was made from it with the
  // token u.
  EXPECT_EQ(targets,
            (std::vector<std::string>{"/vesk/rest/api/projects/p/data", "/vesk/rest/api/projects/p/data?pageToken=t",
                                      "/vesk/rest/api/projects/p/data?pageToken=u", "/vesk/rest/api/projects/p/data"}));
}

// One operation without a record is run against three kinds of reply, to show that the status
// decides on success and the body does not.
TEST_F(ApiOperationsTest, RepliesWithoutRecords) {
  struct Case {
    std::string name;
    FakeReply reply;
    // Whether an error with a decoded problem is expected.
    bool problem;
  };
  FakeReply noContent = FakeReply::Json("", 204);
  // With no body there is no content type either, so the client must not depend on finding one.
  noContent.contentType = "";
  const Case cases[] = {
      {"204 without body", noContent, false},
      {"200 with any body", FakeReply::Json("<html>", 200), false},
      {"404 with a problem", FakeReply::Problem(404, "Not Found", "no data"), true},
  };
  for (const auto& c : cases) {
    fake.ClearRequests();
    fake.Script("POST", "/vesk/rest/api/projects/p/samples/s:deleteDeep", {c.reply});
    auto r = client->ProjectSampleApi->DeepDeleteSample(nullptr, "p", "s").Execute();
    ASSERT_TRUE(r.response) << c.name;
    // The body is handed over unchanged in all three cases, including the one that is labelled
    // JSON but is not.
    EXPECT_EQ(r.response->body, c.reply.body) << c.name;
    EXPECT_EQ(static_cast<bool>(r.err), c.problem) << c.name;
    if (c.problem) {
      // Fatal, because the pointer is used on the next line.
      ASSERT_NE(r.err->As<GenericOpenAPIError>(), nullptr);
      EXPECT_NE(std::dynamic_pointer_cast<const Problem>(r.err->As<GenericOpenAPIError>()->GetModel()), nullptr);
    }
  }
}

TEST_F(ApiOperationsTest, ABuilderWithoutAServiceFailsWithoutSending) {
  // A request made without a service has nothing to send with. Execute reports that as an ordinary
  // error in the result and leaves the response null.
  auto orphan = ApiGetRegionsRequest().Execute();
  ASSERT_TRUE(orphan.err);
  EXPECT_EQ(orphan.err->Text(), "the request has no service to run it");
  EXPECT_FALSE(orphan.response);
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(ApiOperationsTest, ActivationCodeLookupWithoutContextOrService) {
  // A bare builder handed straight to the service: first server, default
  // headers, nothing from a context.
  fake.Script("POST", "/vesk/rest/api/activationCodes:findBestMatchingForNextflow",
              {FakeReply::Json(R"({"id":"ac-9"})")});
  // Default-constructed, so it holds neither a service nor a context. It works here because the
  // service is named by the caller and Execute is not called on the builder.
  ApiFindBestMatchingActivationCodesForNextflowRequest bare;
  // The setter returns the builder with the body in it, and that value is what the service
  // receives.
  auto r = client->EntitlementDetailApi->FindBestMatchingActivationCodesForNextflowExecute(
      bare.SearchMatchingActivationCodesForNextflowAnalysis(nextflowSearch()));
  ASSERT_FALSE(r.err) << r.err->Text();
  EXPECT_EQ(r.record.GetId(), "ac-9");
  // The user agent set in the fixture shows that the configuration is still applied when no
  // context takes part.
  EXPECT_EQ(only("lookup").Header("User-Agent").value_or(""), "VESK-CLI/2.37.0");
}

}  // namespace
}  // namespace veskv2::sdk
