/*
 * Describes the HTTP calls for project samples as constant tables and wires each one to a request
 * type and the service. A service method builds a request from the context, its own address and
 * the path ids; Execute on the request goes through RunOn back to the service's matching Execute
 * method, which hands the client, the table entry, the context and the gathered values to the
 * shared executor. Calls that return a model use ExecuteFor with that model, and the others use
 * ExecuteOperation. The same table entry has to be named in a request's constructor and in its
 * Execute method, because the values are gathered against one and sent with the other.
 */
#include "sdk/api_project_sample.h"

#include "sdk/api_data_filters.h"

namespace veskv2::sdk {
namespace {

// The action is a suffix after a colon on the sample's own path, so project p1 and sample s1 give
// POST /api/projects/p1/samples/s1:complete. No body kind or content type is set because the two
// ids say everything.
constexpr Operation kCompleteProjectSample{.service = "ProjectSampleApiService",
                                           .name = "CompleteProjectSample",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:complete",
                                           .accepts = kAcceptV3};
// The body is marked required and bodyField names it createSample, which matches the CreateSample
// setter on the request. The path ends at the collection, since the new sample has no id to put
// there yet.
constexpr Operation kCreateSampleInProject{.service = "ProjectSampleApiService",
                                           .name = "CreateSampleInProject",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples",
                                           .body = BodyKind::Required,
                                           .bodyField = "createSample",
                                           .contentTypes = kContentJsonV3,
                                           .accepts = kAcceptV3};
// Four operations here delete a sample in different ways, and they differ in nothing but their
// names and the suffix after the colon. A wrong suffix still gives a well-formed call, but to
// another kind of delete, so check it with care. This one ends in :deleteDeep.
constexpr Operation kDeepDeleteSample{.service = "ProjectSampleApiService",
                                      .name = "DeepDeleteSample",
                                      .method = "POST",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}:deleteDeep",
                                      .accepts = kAcceptV3};
// Uses POST like the other delete variants, not the DELETE method, because the suffix
// :deleteUnlink carries the action.
constexpr Operation kDeleteAndUnlinkSample{.service = "ProjectSampleApiService",
                                           .name = "DeleteAndUnlinkSample",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:deleteUnlink",
                                           .accepts = kAcceptV3};
// The suffix is :deleteWithInput. Despite the name, the call takes no request body; the project
// and sample ids are its whole input.
constexpr Operation kDeleteSampleWithInput{.service = "ProjectSampleApiService",
                                           .name = "DeleteSampleWithInput",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/samples/{sampleId}:deleteWithInput",
                                           .accepts = kAcceptV3};
// Shares its path with kUpdateProjectSample, so GET against PUT is what separates reading a sample
// from replacing its data.
constexpr Operation kGetProjectSample{.service = "ProjectSampleApiService",
                                      .name = "GetProjectSample",
                                      .method = "GET",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}",
                                      .accepts = kAcceptV3};
// Query parameters for the sample search. They are declared as strings, pageOffset and pageSize
// included, so numbers travel as text. The names are the ones sent in the URL and must keep their
// exact spelling. The array stands before the operation because that constant refers to it, and
// its namespace scope gives it the static lifetime such a reference needs.
constexpr QueryParam kGetProjectSamplesQuery[] = {
    {"pageOffset", QueryKind::String},
    {"pageToken", QueryKind::String},
    {"pageSize", QueryKind::String},
    {"sort", QueryKind::String},
};
// A search that uses POST so that the filter can travel as a JSON body, while paging and sorting
// stay in the query string. With a page size of 50 for project p1 the call is POST
// /api/projects/p1/samples:search?pageSize=50 plus the body. Without the :search suffix the same
// method and path would be those of kCreateSampleInProject.
constexpr Operation kGetProjectSamples{.service = "ProjectSampleApiService",
                                       .name = "GetProjectSamples",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/samples:search",
                                       .query = kGetProjectSamplesQuery,
                                       .body = BodyKind::Required,
                                       .bodyField = "findProjectSamples",
                                       .contentTypes = kContentJsonV3,
                                       .accepts = kAcceptV3};
// Starts from the shared data listing parameters and leaves out three names that this call doesn't
// offer. Building on the shared list means that a parameter added there also shows up here unless
// its name is excluded. The result is a named constant, not a temporary, so that the operation
// below can refer to it for the life of the program.
constexpr auto kGetSampleDataListQuery =
    DataListingQueryWithout({std::string_view("nonIndexedFolders"), std::string_view("notLinkedToSample"),
                             std::string_view("owningProjectId")});
// The sample is fixed by the path, so it isn't a query filter. Paging, sorting and filters go
// through the query table, and the GET has no body.
constexpr Operation kGetSampleDataList{.service = "ProjectSampleApiService",
                                       .name = "GetSampleDataList",
                                       .method = "GET",
                                       .path = "/api/projects/{projectId}/samples/{sampleId}/data",
                                       .query = kGetSampleDataListQuery,
                                       .accepts = kAcceptV3};
// Has three placeholders, and the data id comes last. For p1, s1 and d1 the call is POST
// /api/projects/p1/samples/s1/data/d1, with the link described entirely by the path.
constexpr Operation kLinkDataToSample{.service = "ProjectSampleApiService",
                                      .name = "LinkDataToSample",
                                      .method = "POST",
                                      .path = "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}",
                                      .accepts = kAcceptV3};
// The suffix is :deleteMark, the fourth of the delete variants. It is a separate call from the
// other three and doesn't run before or after them here.
constexpr Operation kMarkSampleDeleted{.service = "ProjectSampleApiService",
                                       .name = "MarkSampleDeleted",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/samples/{sampleId}:deleteMark",
                                       .accepts = kAcceptV3};
// Same method and path as kLinkDataToSample apart from the :unlink suffix. Dropping the suffix
// would turn an unlink into a link, with no compile error to show it.
constexpr Operation kUnlinkDataFromSample{.service = "ProjectSampleApiService",
                                          .name = "UnlinkDataFromSample",
                                          .method = "POST",
                                          .path = "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}:unlink",
                                          .accepts = kAcceptV3};
// The position in this array matters: IfMatch on the request stores its value under index 0. A
// header put in front of If-Match would receive that value instead, so add new ones at the end or
// change the index too.
constexpr std::string_view kUpdateProjectSampleHeaders[] = {"If-Match"};
// The one operation here with a header table. In HTTP, If-Match makes a change conditional on the
// entity tag the caller last saw, so an update based on a stale copy can be refused instead of
// overwriting newer data. The body is required and goes under the name projectSample.
constexpr Operation kUpdateProjectSample{.service = "ProjectSampleApiService",
                                         .name = "UpdateProjectSample",
                                         .method = "PUT",
                                         .path = "/api/projects/{projectId}/samples/{sampleId}",
                                         .headers = kUpdateProjectSampleHeaders,
                                         .body = BodyKind::Required,
                                         .bodyField = "projectSample",
                                         .contentTypes = kContentJsonV3,
                                         .accepts = kAcceptV3};

}  // namespace

// The ids are listed in the order of the placeholders in the path, project and then sample. They
// have no names attached and are both strings, so the order is what ties each value to its place.
ApiCompleteProjectSampleRequest::ApiCompleteProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kCompleteProjectSample, {std::move(projectId), std::move(sampleId)}) {}
// Passes a pointer to the service method together with this request, so the work is done by the
// service and the return type is that of the method named here.
ApiResponse ApiCompleteProjectSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::CompleteProjectSampleExecute, *this);
}
// Stores this service's address in the request without sharing ownership. The service must
// therefore still exist when Execute is called, even though the request itself can be kept and
// copied.
ApiCompleteProjectSampleRequest ProjectSampleApiService::CompleteProjectSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return ApiCompleteProjectSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// Sends the request's values with the same table entry its constructor used. The result is a plain
// ApiResponse with no model in it, and the last argument is null. The context is lent as a raw
// pointer for the call, while the request keeps its shared ownership.
ApiResponse ProjectSampleApiService::CompleteProjectSampleExecute(const ApiCompleteProjectSampleRequest& r) const {
  return ExecuteOperation(*client, kCompleteProjectSample, r.ctx.get(), r.Values(), nullptr);
}

// Takes just the project id, as the path has one placeholder. The body isn't a constructor
// argument and has to be added through CreateSample before Execute.
ApiCreateSampleInProjectRequest::ApiCreateSampleInProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateSampleInProject, {std::move(projectId)}) {}
// Const, so running the request leaves its ids and body as they were and the same object can be
// used again.
ApiResult<sdk::ProjectSample> ApiCreateSampleInProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::CreateSampleInProjectExecute, *this);
}
// Returns a request that still lacks its required body. A full call chains the steps:
// CreateSampleInProject, then CreateSample with the data, then Execute on the result.
ApiCreateSampleInProjectRequest ProjectSampleApiService::CreateSampleInProject(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId) const {
  return ApiCreateSampleInProjectRequest(std::move(ctx), this, std::move(projectId));
}
// The template argument picks the type the reply is read into, here the ProjectSample that results
// from the create call. It has to agree with the return type, and with what the endpoint sends
// back.
ApiResult<sdk::ProjectSample> ProjectSampleApiService::CreateSampleInProjectExecute(
    const ApiCreateSampleInProjectRequest& r) const {
  return ExecuteFor<sdk::ProjectSample>(*client, kCreateSampleInProject, r.ctx.get(), r.Values());
}

// Binds the request to kDeepDeleteSample. The delete requests have constructors of the same shape,
// so this constant is what decides which of them is built.
ApiDeepDeleteSampleRequest::ApiDeepDeleteSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeepDeleteSample, {std::move(projectId), std::move(sampleId)}) {}
// The request type and the method pointer must belong together. DeepDeleteSampleExecute accepts
// this request type alone, so naming another delete's method by mistake would not match it.
ApiResponse ApiDeepDeleteSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::DeepDeleteSampleExecute, *this);
}
ApiDeepDeleteSampleRequest ProjectSampleApiService::DeepDeleteSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId,
                                                                     std::string sampleId) const {
  return ApiDeepDeleteSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// Names kDeepDeleteSample a second time, and this is the use that picks the path sent. The
// compiler can't tell the delete constants apart, as they share one type, so a copied line with
// the wrong constant would build and run a different delete.
ApiResponse ProjectSampleApiService::DeepDeleteSampleExecute(const ApiDeepDeleteSampleRequest& r) const {
  return ExecuteOperation(*client, kDeepDeleteSample, r.ctx.get(), r.Values(), nullptr);
}

// The id strings are taken by value and moved on, so a caller passing temporaries avoids a copy at
// this step.
ApiDeleteAndUnlinkSampleRequest::ApiDeleteAndUnlinkSampleRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeleteAndUnlinkSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeleteAndUnlinkSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::DeleteAndUnlinkSampleExecute, *this);
}
ApiDeleteAndUnlinkSampleRequest ProjectSampleApiService::DeleteAndUnlinkSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return ApiDeleteAndUnlinkSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// Returns whatever outcome the executor reports without looking at it, so the caller has to check
// the ApiResponse to learn whether the delete worked.
ApiResponse ProjectSampleApiService::DeleteAndUnlinkSampleExecute(const ApiDeleteAndUnlinkSampleRequest& r) const {
  return ExecuteOperation(*client, kDeleteAndUnlinkSample, r.ctx.get(), r.Values(), nullptr);
}

// Carries the two path ids and nothing more; the inputs named in the operation aren't passed by
// the caller.
ApiDeleteSampleWithInputRequest::ApiDeleteSampleWithInputRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeleteSampleWithInput, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeleteSampleWithInputRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::DeleteSampleWithInputExecute, *this);
}
ApiDeleteSampleWithInputRequest ProjectSampleApiService::DeleteSampleWithInput(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return ApiDeleteSampleWithInputRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// One call to the executor does the whole operation. There are no follow-up calls from here for
// the inputs, so what else is removed is up to the server.
ApiResponse ProjectSampleApiService::DeleteSampleWithInputExecute(const ApiDeleteSampleWithInputRequest& r) const {
  return ExecuteOperation(*client, kDeleteSampleWithInput, r.ctx.get(), r.Values(), nullptr);
}

// Gathers the same two ids as the update request, in the same order, since the two operations
// share a path.
ApiGetProjectSampleRequest::ApiGetProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::ProjectSample> ApiGetProjectSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::GetProjectSampleExecute, *this);
}
ApiGetProjectSampleRequest ProjectSampleApiService::GetProjectSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId,
                                                                     std::string sampleId) const {
  return ApiGetProjectSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// Reads the reply into the same model that UpdateProjectSample takes as its body, so a caller can
// fetch a sample, change it and send it back.
ApiResult<sdk::ProjectSample> ProjectSampleApiService::GetProjectSampleExecute(
    const ApiGetProjectSampleRequest& r) const {
  return ExecuteFor<sdk::ProjectSample>(*client, kGetProjectSample, r.ctx.get(), r.Values());
}

// Supplies just the path value. The search filter and the paging and sort values are added later
// through setters and reach the executor together by way of r.Values().
ApiGetProjectSamplesRequest::ApiGetProjectSamplesRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSamples, {std::move(projectId)}) {}
ApiResult<sdk::ProjectSamplePagedList> ApiGetProjectSamplesRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::GetProjectSamplesExecute, *this);
}
ApiGetProjectSamplesRequest ProjectSampleApiService::GetProjectSamples(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId) const {
  return ApiGetProjectSamplesRequest(std::move(ctx), this, std::move(projectId));
}
// Yields one page of results and doesn't loop. To read further, the caller builds another request
// with a new page offset or page token.
ApiResult<sdk::ProjectSamplePagedList> ProjectSampleApiService::GetProjectSamplesExecute(
    const ApiGetProjectSamplesRequest& r) const {
  return ExecuteFor<sdk::ProjectSamplePagedList>(*client, kGetProjectSamples, r.ctx.get(), r.Values());
}

// Both ids belong to the path. The optional filters come from the setter bases of the request
// class and are kept apart from these two values.
ApiGetSampleDataListRequest::ApiGetSampleDataListRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetSampleDataList, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::DataPagedList> ApiGetSampleDataListRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::GetSampleDataListExecute, *this);
}
ApiGetSampleDataListRequest ProjectSampleApiService::GetSampleDataList(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return ApiGetSampleDataListRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// The result is a paged list of data, not of samples, so the type differs from that of
// GetProjectSamplesExecute. As there, a call covers a single page.
ApiResult<sdk::DataPagedList> ProjectSampleApiService::GetSampleDataListExecute(
    const ApiGetSampleDataListRequest& r) const {
  return ExecuteFor<sdk::DataPagedList>(*client, kGetSampleDataList, r.ctx.get(), r.Values());
}

// Three strings in a row, project, sample and data, must match the order of the placeholders. With
// s1 and d1 swapped the path would read samples/d1/data/s1, which is well formed but points at the
// wrong things.
ApiLinkDataToSampleRequest::ApiLinkDataToSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kLinkDataToSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiLinkDataToSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::LinkDataToSampleExecute, *this);
}
ApiLinkDataToSampleRequest ProjectSampleApiService::LinkDataToSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string sampleId,
                                                                     std::string dataId) const {
  return ApiLinkDataToSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId), std::move(dataId));
}
// The reply isn't turned into a model, so a caller who wants the sample's data after linking has
// to ask for it with GetSampleDataList.
ApiResponse ProjectSampleApiService::LinkDataToSampleExecute(const ApiLinkDataToSampleRequest& r) const {
  return ExecuteOperation(*client, kLinkDataToSample, r.ctx.get(), r.Values(), nullptr);
}

// Built like the other deletes, with kMarkSampleDeleted as the difference.
ApiMarkSampleDeletedRequest::ApiMarkSampleDeletedRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kMarkSampleDeleted, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiMarkSampleDeletedRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::MarkSampleDeletedExecute, *this);
}
ApiMarkSampleDeletedRequest ProjectSampleApiService::MarkSampleDeleted(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return ApiMarkSampleDeletedRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// Both this line and the constructor must keep naming kMarkSampleDeleted. Using another delete
// constant here would send that call under this method's name.
ApiResponse ProjectSampleApiService::MarkSampleDeletedExecute(const ApiMarkSampleDeletedRequest& r) const {
  return ExecuteOperation(*client, kMarkSampleDeleted, r.ctx.get(), r.Values(), nullptr);
}

// Takes the same three ids in the same order as the link request, so the ids used to make a link
// can be passed unchanged to undo it.
ApiUnlinkDataFromSampleRequest::ApiUnlinkDataFromSampleRequest(std::shared_ptr<const Context> ctx,
                                                               const ProjectSampleApiService* service,
                                                               std::string projectId, std::string sampleId,
                                                               std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnlinkDataFromSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiUnlinkDataFromSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::UnlinkDataFromSampleExecute, *this);
}
// Moves the arguments along in declaration order. As in the constructor, three equal types mean
// that the compiler won't catch a swap.
ApiUnlinkDataFromSampleRequest ProjectSampleApiService::UnlinkDataFromSample(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId,
                                                                             std::string sampleId,
                                                                             std::string dataId) const {
  return ApiUnlinkDataFromSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId),
                                        std::move(dataId));
}
// The constant is all that sets this apart from LinkDataToSampleExecute, so mixing up the two
// would reverse the effect of the call.
ApiResponse ProjectSampleApiService::UnlinkDataFromSampleExecute(const ApiUnlinkDataFromSampleRequest& r) const {
  return ExecuteOperation(*client, kUnlinkDataFromSample, r.ctx.get(), r.Values(), nullptr);
}

// Sets the path ids alone. The required body comes from the ProjectSample setter and the header
// from IfMatch, so both must be applied before Execute.
ApiUpdateProjectSampleRequest::ApiUpdateProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectSampleApiService* service,
                                                             std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kUpdateProjectSample, {std::move(projectId), std::move(sampleId)}) {}
// Uses the body and header held by this very object. Setters return a new request, so Execute has
// to be called on the last one in the chain.
ApiResult<sdk::ProjectSample> ApiUpdateProjectSampleRequest::Execute() const {
  return RunOn(ApiService, &ProjectSampleApiService::UpdateProjectSampleExecute, *this);
}
ApiUpdateProjectSampleRequest ProjectSampleApiService::UpdateProjectSample(std::shared_ptr<const Context> ctx,
                                                                           std::string projectId,
                                                                           std::string sampleId) const {
  return ApiUpdateProjectSampleRequest(std::move(ctx), this, std::move(projectId), std::move(sampleId));
}
// The context, path ids, body and If-Match value all arrive through the request, so the method
// needs no other arguments. The reply is read into a ProjectSample, which lets the caller go on
// from the sample the server returned and not from the one it sent.
ApiResult<sdk::ProjectSample> ProjectSampleApiService::UpdateProjectSampleExecute(
    const ApiUpdateProjectSampleRequest& r) const {
  return ExecuteFor<sdk::ProjectSample>(*client, kUpdateProjectSample, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
