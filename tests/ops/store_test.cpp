// The operations against the fake service's store: the requests the
// commands make, answered by state that changes as they go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/api_services.h"
#include "sdk/client.h"
#include "support/fake_rest.h"
#include "support/fake_store.h"
#include "support/http/http.h"

namespace veskv2::sdk {
namespace {

using testsupport::FakeRest;
using testsupport::FakeStore;

// Fixture that runs the real SDK client against an in-process fake. GoogleTest builds a new object
// for every test, so each one starts from the same five items and may archive, move or delete them
// without affecting the next.
class StoreTest : public ::testing::Test {
 protected:
  // Points the client at the fake's URL with the fake's own key, then seeds two projects: a folder
  // and three files in p1, one file in p2. The expected counts and listings below depend on
  // exactly these items.
  StoreTest() : store(fake), cfg(NewConfiguration()) {
    cfg->Servers = {{fake.BaseURL(), "", {}}};
    cfg->AddDefaultHeader("x-api-key", fake.ApiKey());
    client = NewAPIClient(cfg);
    folder = store.AddFolder("p1", "/a/");
    x = store.AddFile("p1", "/a/x.txt", 10);
    // The one item given the status PARTIAL, so a filter on that status has a single match.
    y = store.AddFile("p1", "/a/y.fastq", 20, "PARTIAL");
    b = store.AddFile("p1", "/b.txt", 30);
    // Lives in p2 so that p1 has something foreign to link and to copy from.
    other = store.AddFile("p2", "/shared.bam", 40);
  }
  // Reduces a page to its paths in the order they came, so comparing the result checks order and
  // count as well as content.
  static std::vector<std::string> paths(const ProjectDataPagedList& page) {
    std::vector<std::string> out;
    for (const auto& item : page.GetItems()) out.push_back(item.GetData().GetDetails().GetPath());
    return out;
  }

  // Must stay declared before store: members are built in this order and destroyed in reverse, so
  // the fake exists before the store is built on it and outlives it.
  FakeRest fake;
  FakeStore store;
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
  // Ids as the store handed them out, not paths; the API calls address items by these.
  std::string folder, x, y, b, other;
};

// Runs one listing request per filter combination and compares the exact paths returned, order
// included.
TEST_F(StoreTest, DataListingFilters) {
  // The common starting request. Each case chains its filters onto it and relies on this one
  // staying unfiltered: if PARTIAL from the status case stuck to it, the type case could no longer
  // find the folder.
  auto list = client->ProjectDataApi->GetProjectDataList(nullptr, "p1");
  struct Case {
    std::string name;
    ApiGetProjectDataListRequest request;
    std::vector<std::string> paths;
  };
  // In the last case the descending order is /b.txt, /a/y.fastq, /a/x.txt, /a/; offset 1 skips the
  // first and size 2 takes the next two. The folder cases differ in reach: a path with a closing
  // slash takes the folder and what lies below, EXACT takes the folder alone, and the parent
  // filter takes the children without the folder.
  const Case cases[] = {
      {"everything", list, {"/a/", "/a/x.txt", "/a/y.fastq", "/b.txt"}},
      {"a file by folder and exact name",
       list.FilePath({"/a"}).Filename({"x.txt"}).FilenameMatchMode("EXACT"),
       {"/a/x.txt"}},
      {"exact names are case-sensitive", list.FilePath({"/a"}).Filename({"X.TXT"}).FilenameMatchMode("EXACT"), {}},
      {"case-insensitive names", list.Filename({"X.TXT"}).FilenameMatchMode("FULL_CASE_INSENSITIVE"), {"/a/x.txt"}},
      {"a folder path takes what lies below", list.FilePath({"/a/"}), {"/a/", "/a/x.txt", "/a/y.fastq"}},
      {"exact folder path", list.FilePath({"/a/"}).FilePathMatchMode("EXACT"), {"/a/"}},
      {"parent folder", list.ParentFolderPath("/a/"), {"/a/x.txt", "/a/y.fastq"}},
      {"status", list.Status({"PARTIAL"}), {"/a/y.fastq"}},
      {"type", list.Type_("FOLDER"), {"/a/"}},
      {"sorted descending by path, by offset",
       list.PageOffset("1").PageSize("2").Sort("-path"),
       {"/a/y.fastq", "/a/x.txt"}},
  };
  for (const auto& c : cases) {
    auto r = c.request.Execute();
    // Stops before the record is read, with the case name, since all cases share these lines.
    ASSERT_FALSE(r.err) << c.name << ": " << r.err->Text();
    EXPECT_EQ(paths(r.record), c.paths) << c.name;
  }
}

// Walks a listing by its tokens: four items at three a page make one page of three and one of one,
// after which the token is empty.
TEST_F(StoreTest, CursorPagesFollowTheToken) {
  std::vector<std::string> seen;
  // Empty on the first round, which asks for the first page; later rounds send back what the
  // previous page returned.
  std::string token;
  int pages = 0;
  // The limit of 10 pages ends the loop if the token never becomes empty; the page count below
  // then fails instead of the test hanging.
  do {
    auto r = client->ProjectDataApi->GetProjectDataList(nullptr, "p1").PageSize("3").PageToken(token).Execute();
    ASSERT_FALSE(r.err) << r.err->Text();
    for (const auto& p : paths(r.record)) seen.push_back(p);
    token = r.record.GetNextPageToken();
    ++pages;
  } while (!token.empty() && pages < 10);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"/a/", "/a/x.txt", "/a/y.fastq", "/b.txt"}));

  // A page size that is no number is the fake's 500, not the end of the test run.
  auto bad = client->ProjectDataApi->GetProjectDataList(nullptr, "p1").PageSize("many").Execute();
  // The response has to be there before its status can be read through it.
  ASSERT_TRUE(bad.response);
  EXPECT_EQ(bad.response->statusCode, 500);

  // Children are asked for by the folder's id, and the folder itself is not among them, unlike in
  // the listing by folder path.
  auto children = client->ProjectDataApi->GetProjectDataChildren(nullptr, "p1", folder).PageToken("").Execute();
  ASSERT_FALSE(children.err);
  EXPECT_EQ(paths(children.record), (std::vector<std::string>{"/a/x.txt", "/a/y.fastq"}));
}

// Changes items through the API and reads them back, through the API or straight from the store,
// to show that each action left its mark. The steps build on one another, so their order matters.
TEST_F(StoreTest, ItemActionsChangeTheStore) {
  auto& data = *client->ProjectDataApi;
  // The call's own result is only checked for an error; the new status is taken from a separate
  // read.
  ASSERT_FALSE(data.ArchiveData(nullptr, "p1", x).Execute().err);
  auto archived = data.GetProjectData(nullptr, "p1", x).Execute();
  ASSERT_FALSE(archived.err);
  EXPECT_EQ(archived.record.GetData().GetDetails().GetStatus(), "ARCHIVED");
  ASSERT_FALSE(data.UnarchiveData(nullptr, "p1", x).Execute().err);

  // A changed record sent back whole replaces the stored one.
  ProjectData changed = data.GetProjectData(nullptr, "p1", b).Execute().record;
  // The nested records are copied out into locals, so each changed copy has to be put back into
  // its parent, from the tags outwards to the whole record. Leaving out one setter would send the
  // old tags.
  Data d = changed.GetData();
  DataDetails details = d.GetDetails();
  DataTag tags = details.GetTags();
  tags.SetUserTags(List<std::string>{"keep"});
  details.SetTags(tags);
  d.SetDetails(details);
  changed.SetData(d);
  ASSERT_FALSE(data.UpdateProjectData(nullptr, "p1", b).ProjectData(changed).Execute().err);
  auto reread = data.GetProjectData(nullptr, "p1", b).Execute();
  EXPECT_EQ(reread.record.GetData().GetDetails().GetTags().GetUserTags().Items(), std::vector<std::string>{"keep"});

  // Linking brings another project's item in; unlinking takes it out again.
  auto eligible = data.GetDataEligibleForLinking(nullptr, "p1").Execute();
  // The one item of p2 is the only candidate, as everything else is already in p1.
  ASSERT_EQ(eligible.record.GetItems().size(), 1u);
  EXPECT_EQ(eligible.record.GetItems()[0].GetId(), other);
  auto linked = data.LinkDataToProject(nullptr, "p1", other).Execute();
  ASSERT_FALSE(linked.err);
  EXPECT_EQ(linked.record.GetProjectId(), "p1");
  // Four items of p1's own plus the linked one.
  EXPECT_EQ(store.DataIds("p1").size(), 5u);
  ASSERT_FALSE(data.UnlinkDataFromProject(nullptr, "p1", other).Execute().err);
  // Unlinking ends the membership in p1 only; the item is still in its own project.
  EXPECT_TRUE(store.DataJson("p2", other).has_value());

  // Deleting a folder takes its contents along.
  ASSERT_FALSE(data.DeleteData(nullptr, "p1", folder).Execute().err);
  // The folder, x and y are gone. The linked item was taken out before, so only the file at the
  // root is left.
  EXPECT_EQ(store.DataIds("p1"), std::vector<std::string>{b});
  auto gone = data.GetProjectData(nullptr, "p1", x).Execute();
  ASSERT_TRUE(gone.response);
  EXPECT_EQ(gone.response->statusCode, 404);
}

// Covers the ways to create data, from a plain record to files and folders with temporary
// credentials, and then the download URLs for single and several items.
TEST_F(StoreTest, CreationAndTransfers) {
  auto& data = *client->ProjectDataApi;
  CreateData body = NewCreateData("new.txt", "FILE");
  body.SetFolderPath("/a/");
  auto created = data.CreateDataInProject(nullptr, "p1").CreateData(body).Execute();
  ASSERT_FALSE(created.err) << created.err->Text();
  // The path is put together from the folder path and the name in the body.
  EXPECT_EQ(created.record.GetData().GetDetails().GetPath(), "/a/new.txt");

  auto file = data.CreateFileWithTemporaryCredentials(nullptr, "p1")
                  .CreateFileAndTemporaryCredentials(NewCreateFileAndTemporaryCredentials("up.bin"))
                  .Execute();
  ASSERT_FALSE(file.err) << file.err->Text();
  // No folder was given, so the file lands at the root of the project.
  EXPECT_EQ(file.record.GetData().GetDetails().GetPath(), "/up.bin");
  EXPECT_EQ(file.record.GetTempCredentials().GetAwsTempCredentials().GetAccessKey(), "AKFAKE");

  auto dir = data.CreateFolderWithUploadSession(nullptr, "p1")
                 .CreateFolderAndTemporaryCredentials(NewCreateFolderAndTemporaryCredentials("up"))
                 .Execute();
  ASSERT_FALSE(dir.err) << dir.err->Text();
  // The session id is needed together with the folder's data id: later calls name both.
  std::string session = dir.record.GetUploadSession().GetId();
  EXPECT_EQ(dir.record.GetUploadSession().GetTempCredentials().GetAwsTempCredentials().GetObjectPrefix(), "prefix/");
  std::string dirId = dir.record.GetData().GetId();
  CompleteFolderUploadSession done;
  // No file is uploaded in this test; the fake completes the session on the request alone.
  done.SetNumberOfExpectedUploadedFiles(2);
  auto completed =
      data.CompleteFolderUploadSession(nullptr, "p1", dirId, session).CompleteFolderUploadSession(done).Execute();
  ASSERT_FALSE(completed.err) << completed.err->Text();
  EXPECT_EQ(completed.record.GetStatus(), "COMPLETED");
  // Read again to show that the completion was stored and not just echoed in the answer.
  EXPECT_EQ(data.GetFolderUploadSession(nullptr, "p1", dirId, session).Execute().record.GetStatus(), "COMPLETED");

  // Set before any URL is asked for, because the base becomes the start of the URLs made from here
  // on. Nothing is fetched from this address.
  store.SetDownloadUrlBase("http://127.0.0.1:9/dl");
  // Finding the text at position 0 means the URL starts with it. The expiry's value is left out of
  // the comparison.
  EXPECT_EQ(data.CreateDownloadUrlForData(nullptr, "p1", x)
                .Execute()
                .record.GetUrl()
                .rfind("http://127.0.0.1:9/dl/" + x + "?X-Amz-Expires=", 0),
            0u);
  DataIdOrPathList ids;
  // The order matters: the answer is expected in the order of the ids, so index 1 is the file at
  // the root.
  ids.SetDataIds(List<std::string>{x, b});
  auto urls = data.CreateDownloadUrlsForData(nullptr, "p1").DataIdOrPathList(ids).Execute();
  ASSERT_FALSE(urls.err) << urls.err->Text();
  // Checked with an assertion, as the next line reads the second item.
  ASSERT_EQ(urls.record.GetItems().size(), 2u);
  EXPECT_EQ(urls.record.GetItems()[1].GetDataPath(), "/b.txt");
}

// Takes one sample through its life: created, filled with data, completed and deleted, with a
// second one beside it for the paging.
TEST_F(StoreTest, SamplesAndTheirData) {
  auto& samples = *client->ProjectSampleApi;
  CreateSample body;
  body.SetName("S1");
  auto created = samples.CreateSampleInProject(nullptr, "p1").CreateSample(body).Execute();
  ASSERT_FALSE(created.err) << created.err->Text();
  std::string id = created.record.GetSample().GetId();
  // Put straight into the store, so that a page of one leaves a sample over and the answer must
  // carry a token for the next page.
  store.AddSample("p1", "S2");

  auto first = samples.GetProjectSamples(nullptr, "p1")
                   .FindProjectSamples(NewFindProjectSamplesWithDefaults())
                   .PageSize("1")
                   .PageToken("")
                   .Execute();
  ASSERT_FALSE(first.err) << first.err->Text();
  ASSERT_EQ(first.record.GetItems().size(), 1u);
  EXPECT_EQ(first.record.GetItems()[0].GetSample().GetName(), "S1");
  EXPECT_FALSE(first.record.GetNextPageToken().empty());

  ASSERT_FALSE(samples.LinkDataToSample(nullptr, "p1", id, x).Execute().err);
  ASSERT_FALSE(samples.LinkDataToSample(nullptr, "p1", id, b).Execute().err);
  auto linked = samples.GetSampleDataList(nullptr, "p1", id).Execute();
  ASSERT_EQ(linked.record.GetItems().size(), 2u);
  // Linked data comes back in the order of linking.
  EXPECT_EQ(linked.record.GetItems()[0].GetId(), x);
  ASSERT_FALSE(samples.UnlinkDataFromSample(nullptr, "p1", id, x).Execute().err);
  // Asks the store directly, so the check does not rest on the listing call used above.
  EXPECT_EQ(store.SampleData("p1", id), std::vector<std::string>{b});

  ASSERT_FALSE(samples.CompleteProjectSample(nullptr, "p1", id).Execute().err);
  // Completing changes the status; the new value is read back with a call of its own.
  EXPECT_EQ(samples.GetProjectSample(nullptr, "p1", id).Execute().record.GetSample().GetStatus(), "AVAILABLE");
  ASSERT_FALSE(samples.DeepDeleteSample(nullptr, "p1", id).Execute().err);
  EXPECT_FALSE(store.SampleJson("p1", id).has_value());
}

// Reads an analysis with its inputs, outputs and raw output, changes it, then links a pipeline to
// a project and takes it out again.
TEST_F(StoreTest, AnalysesAndPipelines) {
  // The four texts are the analysis itself, its inputs, its outputs and its raw output, each
  // served by its own call below.
  std::string a = store.AddAnalysisJson("p1", R"({"userReference":"run-1","status":"SUCCEEDED"})",
                                        R"({"items":[{"code":"reads"}]})", R"({"items":[{"code":"bam"}]})", "raw");
  auto& analyses = *client->ProjectAnalysisApi;
  auto page = analyses.GetAnalyses(nullptr, "p1").PageSize("1000").PageToken("").Execute();
  ASSERT_FALSE(page.err) << page.err->Text();
  ASSERT_EQ(page.record.GetItems().size(), 1u);
  EXPECT_EQ(page.record.GetItems()[0].GetId(), a);
  EXPECT_EQ(analyses.GetAnalysisInputs(nullptr, "p1", a).Execute().record.GetItems()[0].GetCode(), "reads");
  EXPECT_EQ(analyses.GetAnalysisOutputs(nullptr, "p1", a).Execute().record.GetItems()[0].GetCode(), "bam");
  EXPECT_EQ(analyses.GetRawAnalysisOutput(nullptr, "p1", a).Execute().record.GetRawOutput(), "raw");
  AnalysisV4 changed = analyses.GetAnalysis(nullptr, "p1", a).Execute().record;
  changed.SetUserReference("run-2");
  ASSERT_FALSE(analyses.UpdateAnalysis(nullptr, "p1", a).AnalysisV4(changed).Execute().err);
  // Searches the stored JSON for the new reference, which shows that the update reached the store.
  EXPECT_NE(store.AnalysisJson("p1", a)->find("run-2"), std::string::npos);

  // The pipeline exists on its own at first; a project sees it once it is linked.
  std::string pl = store.AddPipelineJson(R"({"code":"bwa"})", R"({"items":[{"id":"ip1","code":"in"}]})");
  auto& pipelines = *client->ProjectPipelineApi;
  ASSERT_FALSE(pipelines.LinkPipelineToProject(nullptr, "p1", pl).Execute().err);
  auto twice = pipelines.LinkPipelineToProject(nullptr, "p1", pl).Execute();
  // A second link is a conflict. Error and response are both filled in then, so the status code
  // can still be read.
  ASSERT_TRUE(twice.err);
  EXPECT_EQ(twice.response->statusCode, 409);
  auto linked = pipelines.GetProjectPipelines(nullptr, "p1").Execute();
  ASSERT_EQ(linked.record.GetItems().size(), 1u);
  EXPECT_EQ(linked.record.GetItems()[0].GetPipeline().GetCode(), "bwa");
  EXPECT_EQ(pipelines.GetProjectPipelineInputParameters(nullptr, "p1", pl).Execute().record.GetItems()[0].GetCode(),
            "in");
  ASSERT_FALSE(pipelines.UnlinkPipelineFromProject(nullptr, "p1", pl).Execute().err);
  EXPECT_TRUE(store.ProjectPipelines("p1").empty());
  // Unlinking leaves the pipeline itself in place: it can still be read without a project.
  EXPECT_EQ(client->PipelineApi->GetPipeline(nullptr, pl).Execute().record.GetCode(), "bwa");
}

// Runs a copy into p1 and then a move into p2, following the job's status and where the data ends
// up.
TEST_F(StoreTest, BatchesCopyAndMoveAndReportTheirJob) {
  // The statuses are used up one by one: creation reports the first RUNNING, the polls see RUNNING
  // and SUCCEEDED, and from then on the last one stays.
  store.SetBatchJobStatuses({"RUNNING", "RUNNING", "SUCCEEDED"});
  auto copy = NewCreateProjectDataCopyBatch(
      List<CreateProjectDataCopyBatchItem>{NewCreateProjectDataCopyBatchItem(other)}, false, false, false, "SKIP");
  // Without this the copy would not be expected at /a/shared.bam below.
  copy.SetDestinationFolderId(folder);
  auto& copies = *client->ProjectDataCopyBatchApi;
  auto created = copies.CreateProjectDataCopyBatch(nullptr, "p1").CreateProjectDataCopyBatch(copy).Execute();
  ASSERT_FALSE(created.err) << created.err->Text();
  EXPECT_EQ(created.record.GetJob().GetStatus(), "RUNNING");
  EXPECT_EQ(created.record.GetActionOnExist(), "SKIP");
  std::vector<std::string> polled;
  for (int i = 0; i < 3; ++i) {
    polled.push_back(
        copies.GetProjectDataCopyBatch(nullptr, "p1", created.record.GetId()).Execute().record.GetJob().GetStatus());
  }
  EXPECT_EQ(polled, (std::vector<std::string>{"RUNNING", "SUCCEEDED", "SUCCEEDED"}));
  // The job can also be read by its own id and agrees with the batch.
  auto job = client->JobApi->GetJob(nullptr, created.record.GetJob().GetId()).Execute();
  EXPECT_EQ(job.record.GetStatus(), "SUCCEEDED");
  auto copied = client->ProjectDataApi->GetProjectDataList(nullptr, "p1").Filename({"shared.bam"}).Execute();
  ASSERT_EQ(paths(copied.record), std::vector<std::string>{"/a/shared.bam"});
  // A copy leaves the source where it was, in contrast to the move below.
  EXPECT_TRUE(store.DataJson("p2", other).has_value());

  // With a single status the job is already finished in the answer to the creation, so no polling
  // is needed.
  store.SetBatchJobStatuses({"SUCCEEDED"});
  auto move = NewCreateProjectDataMoveBatch(List<CreateProjectDataMoveBatchItem>{NewCreateProjectDataMoveBatchItem(b)});
  // The batch is created in the destination project, p2; where the item comes from follows from
  // its id, which it keeps after the move.
  auto moved = client->ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(nullptr, "p2")
                   .CreateProjectDataMoveBatch(move)
                   .Execute();
  ASSERT_FALSE(moved.err) << moved.err->Text();
  EXPECT_EQ(moved.record.GetJob().GetStatus(), "SUCCEEDED");
  EXPECT_FALSE(store.DataJson("p1", b).has_value());
  EXPECT_TRUE(store.DataJson("p2", b).has_value());
}

// The store's URLs point at the FakeRest's download route (whose ranges are
// checked with the fake itself), with the store's lifetime.
TEST_F(StoreTest, DownloadUrlsServeTheContent) {
  // Ten characters, in line with the size of 10 checked below.
  store.SetContent("p1", x, "0123456789");
  auto url = client->ProjectDataApi->CreateDownloadUrlForData(nullptr, "p1", x).Execute();
  ASSERT_FALSE(url.err) << url.err->Text();
  auto size = client->ProjectDataApi->GetProjectData(nullptr, "p1", x).Execute();
  EXPECT_EQ(size.record.GetData().GetDetails().GetFileSizeInBytes(), 10);

  // A plain HTTP client rather than the SDK's: the requests below pass no API key, so the URL has
  // to work by itself.
  auto http = support::http::DefaultClient();
  auto whole = http->Do({"GET", url.record.GetUrl(), {}, "", std::nullopt});
  ASSERT_TRUE(whole.ok()) << whole.error().Text();
  EXPECT_EQ(whole->statusCode, 200);
  EXPECT_EQ(whole->body, "0123456789");
  // Both ends of a range count, so 2-4 is three bytes, the characters at positions 2, 3 and 4.
  auto part = http->Do({"GET", url.record.GetUrl(), {{"Range", "bytes=2-4"}}, "", std::nullopt});
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->status, "206 Partial Content");
  EXPECT_EQ(part->body, "234");

  // A file without content has nothing behind its URL.
  auto none = client->ProjectDataApi->CreateDownloadUrlForData(nullptr, "p1", b).Execute();
  auto missing = http->Do({"GET", none.record.GetUrl(), {}, "", std::nullopt});
  // A 404 is still an answer; ok() is about the exchange itself, so the status is checked
  // separately.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->statusCode, 404);

  // A negative lifetime makes a URL that has expired before it is used, so the 403 can be tested
  // without waiting.
  store.SetDownloadUrlTtl(std::chrono::seconds(-1));
  auto expired = client->ProjectDataApi->CreateDownloadUrlForData(nullptr, "p1", x).Execute();
  auto denied = http->Do({"GET", expired.record.GetUrl(), {}, "", std::nullopt});
  ASSERT_TRUE(denied.ok());
  EXPECT_EQ(denied->statusCode, 403);
}

// Routes match the raw path: an id holding "/" goes out as "%2F" and stays one
// segment, so it reaches the route of one item (decoded first, the path would
// have a segment more and match no route).
TEST_F(StoreTest, IdsWithASlashStayOneSegment) {
  // Here the slash is in the project id; in the next line it is in the data id, which needs the
  // JSON form because there the id can be chosen.
  const std::string projectFile = store.AddFile("p/1", "/r.txt", 5);
  const std::string slashed = store.AddDataJson("p1", R"({"id":"fil/9","details":{"path":"/s.txt","name":"s.txt"}})");
  struct Case {
    std::string projectId, dataId, target, path;
  };
  // The targets are written in their encoded form: p/1 must go out as p%2F1 and fil/9 as fil%2F9.
  const Case cases[] = {
      {"p/1", projectFile, "/vesk/rest/api/projects/p%2F1/data/" + projectFile, "/r.txt"},
      {"p1", slashed, "/vesk/rest/api/projects/p1/data/fil%2F9", "/s.txt"},
  };
  for (const auto& c : cases) {
    // Drops what earlier rounds recorded, so that the one request looked at below belongs to this
    // case.
    fake.ClearRequests();
    auto r = client->ProjectDataApi->GetProjectData(nullptr, c.projectId, c.dataId).Execute();
    ASSERT_FALSE(r.err) << c.target << ": " << r.err->Text();
    EXPECT_EQ(r.record.GetData().GetDetails().GetPath(), c.path);
    // The fake has to decode the segment again after matching: the answer carries the id with its
    // plain slash.
    EXPECT_EQ(r.record.GetProjectId(), c.projectId);
    ASSERT_EQ(fake.Requests().size(), 1u);
    EXPECT_EQ(fake.Requests()[0].target, c.target);
  }
}

}  // namespace
}  // namespace veskv2::sdk
