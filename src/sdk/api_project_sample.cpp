/*
 * Covers the life of a sample inside a project: creating, reading, searching, updating, completing
 * and deleting it, and attaching or detaching data. Each operation has a constant describing the
 * endpoint, a request type holding the caller's input, and a pair of service methods, one that
 * builds the request and one that sends it. Execute() on the request joins the pair and first
 * checks that a service is attached. Calls that return a model go through ExecuteFor, the others
 * through ExecuteOperation. The constant appears both in the request's constructor and in the
 * sending method, and the two must agree.
 */
#include "sdk/api_project_sample.h"

#include "sdk/api_data_query.h"

namespace veskv2::sdk {
namespace {

// The text ":complete" is a literal suffix joined to the id, not a path segment of its own:
// project "p1" and sample "s2" give /api/projects/p1/samples/s2:complete. There is no body, so the
// two ids are the whole input.
constexpr Operation kCompleteProjectSample{.service = "ProjectSampleApiService",
                                           .name = "CompleteProjectSample",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:complete",
                                           .accepts = kAcceptV3};
// Posts to the collection path, without a sample id, because the sample does not exist yet. Its
// details travel in the mandatory createSample body.
constexpr Operation kCreateSampleInProject{.service = "ProjectSampleApiService",
                                           .name = "CreateSampleInProject",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples",
                                           .body = BodyKind::Required,
                                           .bodyField = "createSample",
                                           .contentTypes = kContentJsonV3,
                                           .accepts = kAcceptV3};
// One of four delete variants that share their method and their path up to the suffix; the others
// end in :deleteUnlink, :deleteWithInput and :deleteMark. The suffix alone selects the kind of
// deletion, so mixing up two of them still compiles and calls a different deletion.
constexpr Operation kDeepDeleteSample{.service = "ProjectSampleApiService",
                                      .name = "DeepDeleteSample",
                                      .method = "POST",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}:deleteDeep",
                                      .accepts = kAcceptV3};
constexpr Operation kDeleteAndUnlinkSample{.service = "ProjectSampleApiService",
                                           .name = "DeleteAndUnlinkSample",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:deleteUnlink",
                                           .accepts = kAcceptV3};
constexpr Operation kDeleteSampleWithInput{.service = "ProjectSampleApiService",
                                           .name = "DeleteSampleWithInput",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:deleteWithInput",
                                           .accepts = kAcceptV3};
// Shares its path with kUpdateProjectSample, and only GET against PUT separates the two. The name
// is one letter away from kGetProjectSamples, which is the search over many samples.
constexpr Operation kGetProjectSample{.service = "ProjectSampleApiService",
                                      .name = "GetProjectSample",
                                      .method = "GET",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}",
                                      .accepts = kAcceptV3};
// All four parameters are declared as strings, including the numeric ones, so a page size of 50 is
// given as "50". The array has to be declared ahead of kGetProjectSamples, which uses it.
constexpr QueryParam kGetProjectSamplesQuery[] = {{"pageOffset", QueryKind::String},
                                                  {"pageToken", QueryKind::String},
                                                  {"pageSize", QueryKind::String},
                                                  {"sort", QueryKind::String}};
// A read that is sent as POST, because the search criteria travel in a mandatory
// findProjectSamples body. Paging and sorting stay in the query string, so one request combines
// both kinds of input.
constexpr Operation kGetProjectSamples{.service = "ProjectSampleApiService",
                                       .name = "GetProjectSamples",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/samples:search",
                                       .query = kGetProjectSamplesQuery,
                                       .body = BodyKind::Required,
                                       .bodyField = "findProjectSamples",
                                       .contentTypes = kContentJsonV3,
                                       .accepts = kAcceptV3};
// Selects this endpoint's query parameters at compile time from the definitions in
// sdk/api_data_query.h. An edit to those definitions can therefore change what this call accepts,
// without any change here.
constexpr auto kGetSampleDataListQuery = dataquery::Select<dataquery::kSample>();
constexpr Operation kGetSampleDataList{.service = "ProjectSampleApiService",
                                       .name = "GetSampleDataList",
                                       .method = "GET",
                                       .path = "/api/projects/{projectId}/samples/{sampleId}/data",
                                       .query = kGetSampleDataListQuery,
                                       .accepts = kAcceptV3};
// Attaching needs no body: the path names the project, the sample and the data item, in that
// order.
constexpr Operation kLinkDataToSample{.service = "ProjectSampleApiService",
                                      .name = "LinkDataToSample",
                                      .method = "POST",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}",
                                      .accepts = kAcceptV3};
constexpr Operation kMarkSampleDeleted{.service = "ProjectSampleApiService",
                                       .name = "MarkSampleDeleted",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/samples/{sampleId}:deleteMark",
                                       .accepts = kAcceptV3};
// Method and path equal those of kLinkDataToSample except for the ":unlink" suffix. Without the
// suffix this call would attach the data instead of detaching it.
constexpr Operation kUnlinkDataFromSample{.service = "ProjectSampleApiService",
                                          .name = "UnlinkDataFromSample",
                                          .method = "POST",
                                          .path = "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}:unlink",
                                          .accepts = kAcceptV3};
// The one operation here that declares a header. In HTTP, If-Match makes a write conditional on
// the entity tag the client last saw, so an update based on an outdated copy can be refused by the
// server instead of overwriting newer changes.
constexpr Operation kUpdateProjectSample{.service = "ProjectSampleApiService",
                                         .name = "UpdateProjectSample",
                                         .method = "PUT",
                                         .path = "/api/projects/{projectId}/samples/{sampleId}",
                                         .headers = kIfMatchHeader,
                                         .body = BodyKind::Required,
                                         .bodyField = "projectSample",
                                         .contentTypes = kContentJsonV3,
                                         .accepts = kAcceptV3};

}  // namespace

// The ids are listed without names, so position ties them to the path: the project first, then the
// sample. Both are strings, and a swapped pair would compile.
ApiCompleteProjectSampleRequest::ApiCompleteProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kCompleteProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiCompleteProjectSampleRequest::Execute() const {
  // A request that was not made by a service has a null pointer here and gets an error result
  // instead of a call through it. ApiResponse takes two parts, a default value and then the error.
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->CompleteProjectSampleExecute(*this);
}

ApiCompleteProjectSampleRequest ProjectSampleApiService::CompleteProjectSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  // Builds the request directly in the return value, which needs a constructor that is not
  // explicit. The request stores the address of this service, so the service must live until the
  // request has been executed.
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::CompleteProjectSampleExecute(const ApiCompleteProjectSampleRequest& r) const {
  // The ApiResponse result has no room for a model, so the last argument, used for a decoded
  // result, is nullptr.
  return ExecuteOperation(*client, kCompleteProjectSample, r.ctx.get(), r.Values(), nullptr);
}

// Only the project id is fixed at construction. The sample's details are mandatory too, but they
// are not a constructor argument and must be set on the request before Execute().
ApiCreateSampleInProjectRequest::ApiCreateSampleInProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateSampleInProject, {std::move(projectId)}) {}
ApiResult<sdk::ProjectSample> ApiCreateSampleInProjectRequest::Execute() const {
  // ApiResult has one part more than ApiResponse, so two default values come before the error. On
  // this path the model is just a default object, and callers have to look at the error before
  // using it.
  if (ApiService == nullptr) return {{}, {}, noService()};
  return ApiService->CreateSampleInProjectExecute(*this);
}

ApiCreateSampleInProjectRequest ProjectSampleApiService::CreateSampleInProject(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectSample> ProjectSampleApiService::CreateSampleInProjectExecute(
    const ApiCreateSampleInProjectRequest& r) const {
  // The type given to ExecuteFor must match the one in the declared ApiResult, here ProjectSample,
  // which means that creating a sample also returns it.
  return ExecuteFor<ProjectSample>(*client, kCreateSampleInProject, r.ctx.get(), r.Values());
}

// The requests for the four deletions have constructors of the same shape, so the compiler cannot
// tell whether the right operation is named here. Check it against the one in
// DeepDeleteSampleExecute when copying this block.
ApiDeepDeleteSampleRequest::ApiDeepDeleteSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeepDeleteSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeepDeleteSampleRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->DeepDeleteSampleExecute(*this);
}

ApiDeepDeleteSampleRequest ProjectSampleApiService::DeepDeleteSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId,
                                                                     std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::DeepDeleteSampleExecute(const ApiDeepDeleteSampleRequest& r) const {
  return ExecuteOperation(*client, kDeepDeleteSample, r.ctx.get(), r.Values(), nullptr);
}

ApiDeleteAndUnlinkSampleRequest::ApiDeleteAndUnlinkSampleRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeleteAndUnlinkSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeleteAndUnlinkSampleRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->DeleteAndUnlinkSampleExecute(*this);
}

ApiDeleteAndUnlinkSampleRequest ProjectSampleApiService::DeleteAndUnlinkSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
// Accepts just its own request type. A request built for another kind of deletion is rejected at
// compile time, although it holds the same two ids.
ApiResponse ProjectSampleApiService::DeleteAndUnlinkSampleExecute(const ApiDeleteAndUnlinkSampleRequest& r) const {
  return ExecuteOperation(*client, kDeleteAndUnlinkSample, r.ctx.get(), r.Values(), nullptr);
}

ApiDeleteSampleWithInputRequest::ApiDeleteSampleWithInputRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeleteSampleWithInput, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeleteSampleWithInputRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->DeleteSampleWithInputExecute(*this);
}

ApiDeleteSampleWithInputRequest ProjectSampleApiService::DeleteSampleWithInput(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  // The ids arrive by value and are moved onward, so this step makes no further copy of the
  // strings. The parameters must not be read after this line.
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::DeleteSampleWithInputExecute(const ApiDeleteSampleWithInputRequest& r) const {
  return ExecuteOperation(*client, kDeleteSampleWithInput, r.ctx.get(), r.Values(), nullptr);
}

// Despite the similar name, this request addresses one sample by its id, while
// ApiGetProjectSamplesRequest takes a project and searches in it.
ApiGetProjectSampleRequest::ApiGetProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::ProjectSample> ApiGetProjectSampleRequest::Execute() const {
  if (ApiService == nullptr) return {{}, {}, noService()};
  return ApiService->GetProjectSampleExecute(*this);
}

ApiGetProjectSampleRequest ProjectSampleApiService::GetProjectSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId,
                                                                     std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResult<sdk::ProjectSample> ProjectSampleApiService::GetProjectSampleExecute(
    const ApiGetProjectSampleRequest& r) const {
  return ExecuteFor<ProjectSample>(*client, kGetProjectSample, r.ctx.get(), r.Values());
}

// The path has one placeholder, so the list has one entry. The findProjectSamples body is
// mandatory and is added to the request after construction, as are the paging and sorting values.
ApiGetProjectSamplesRequest::ApiGetProjectSamplesRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSamples, {std::move(projectId)}) {}
ApiResult<sdk::ProjectSamplePagedList> ApiGetProjectSamplesRequest::Execute() const {
  if (ApiService == nullptr) return {{}, {}, noService()};
  return ApiService->GetProjectSamplesExecute(*this);
}

ApiGetProjectSamplesRequest ProjectSampleApiService::GetProjectSamples(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectSamplePagedList> ProjectSampleApiService::GetProjectSamplesExecute(
    const ApiGetProjectSamplesRequest& r) const {
  // Returns a single page of matches. Reading further takes another request with a different
  // pageOffset or pageToken, since nothing here loops over the pages.
  return ExecuteFor<ProjectSamplePagedList>(*client, kGetProjectSamples, r.ctx.get(), r.Values());
}

// The query parameters allowed by kGetSampleDataListQuery are optional extras from this
// constructor's point of view; it fixes just the project and the sample.
ApiGetSampleDataListRequest::ApiGetSampleDataListRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetSampleDataList, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::DataPagedList> ApiGetSampleDataListRequest::Execute() const {
  if (ApiService == nullptr) return {{}, {}, noService()};
  return ApiService->GetSampleDataListExecute(*this);
}

ApiGetSampleDataListRequest ProjectSampleApiService::GetSampleDataList(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResult<sdk::DataPagedList> ProjectSampleApiService::GetSampleDataListExecute(
    const ApiGetSampleDataListRequest& r) const {
  // The result is a page of data items belonging to the sample, hence DataPagedList and not the
  // sample list type used by the search.
  return ExecuteFor<DataPagedList>(*client, kGetSampleDataList, r.ctx.get(), r.Values());
}

// Three strings in a row are easy to mix up, and the compiler will not help. The order is project,
// sample, data: "p1", "s2" and "d3" stand for /api/projects/p1/samples/s2/data/d3.
ApiLinkDataToSampleRequest::ApiLinkDataToSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kLinkDataToSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiLinkDataToSampleRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->LinkDataToSampleExecute(*this);
}

ApiLinkDataToSampleRequest ProjectSampleApiService::LinkDataToSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string sampleId,
                                                                     std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId), std::move(dataId)};
}
ApiResponse ProjectSampleApiService::LinkDataToSampleExecute(const ApiLinkDataToSampleRequest& r) const {
  // The context is passed as a raw pointer, borrowed from the request, which keeps its own hold on
  // it until this call returns.
  return ExecuteOperation(*client, kLinkDataToSample, r.ctx.get(), r.Values(), nullptr);
}

// Takes the same ids as the other deletions; kMarkSampleDeleted is what leads to the ":deleteMark"
// endpoint.
ApiMarkSampleDeletedRequest::ApiMarkSampleDeletedRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kMarkSampleDeleted, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiMarkSampleDeletedRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->MarkSampleDeletedExecute(*this);
}

ApiMarkSampleDeletedRequest ProjectSampleApiService::MarkSampleDeleted(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::MarkSampleDeletedExecute(const ApiMarkSampleDeletedRequest& r) const {
  return ExecuteOperation(*client, kMarkSampleDeleted, r.ctx.get(), r.Values(), nullptr);
}

// Uses the same order of ids as ApiLinkDataToSampleRequest, so the arguments of a link can be
// reused to undo it. The suffix follows the data id: "p1", "s2" and "d3" stand for
// /api/projects/p1/samples/s2/data/d3:unlink.
ApiUnlinkDataFromSampleRequest::ApiUnlinkDataFromSampleRequest(std::shared_ptr<const Context> ctx,
                                                               const ProjectSampleApiService* service,
                                                               std::string projectId, std::string sampleId,
                                                               std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnlinkDataFromSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiUnlinkDataFromSampleRequest::Execute() const {
  if (ApiService == nullptr) return {{}, noService()};
  return ApiService->UnlinkDataFromSampleExecute(*this);
}

ApiUnlinkDataFromSampleRequest ProjectSampleApiService::UnlinkDataFromSample(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId,
                                                                             std::string sampleId,
                                                                             std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId), std::move(dataId)};
}
ApiResponse ProjectSampleApiService::UnlinkDataFromSampleExecute(const ApiUnlinkDataFromSampleRequest& r) const {
  // Choosing kLinkDataToSample here by mistake would compile and fit the same three path values,
  // so this constant deserves care when the code is copied.
  return ExecuteOperation(*client, kUnlinkDataFromSample, r.ctx.get(), r.Values(), nullptr);
}

// Fixes which sample is updated, but not the new content. The projectSample body is mandatory and
// must be added before Execute(); the If-Match value is also set separately from the ids.
ApiUpdateProjectSampleRequest::ApiUpdateProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectSampleApiService* service,
                                                             std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kUpdateProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::ProjectSample> ApiUpdateProjectSampleRequest::Execute() const {
  // The check comes before the request is handed over, so without a service nothing is sent and
  // the caller gets the noService() error.
  if (ApiService == nullptr) return {{}, {}, noService()};
  return ApiService->UpdateProjectSampleExecute(*this);
}

ApiUpdateProjectSampleRequest ProjectSampleApiService::UpdateProjectSample(std::shared_ptr<const Context> ctx,
                                                                           std::string projectId,
                                                                           std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResult<sdk::ProjectSample> ProjectSampleApiService::UpdateProjectSampleExecute(
    const ApiUpdateProjectSampleRequest& r) const {
  // Values() is read at the moment of sending, so the body and the header have to be on the
  // request by then. The reply is decoded as a ProjectSample, the same type that GetProjectSample
  // returns.
  return ExecuteFor<ProjectSample>(*client, kUpdateProjectSample, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
