/*
 * Starts a server-side move of project data and fetches a move batch by id. The service's two
 * public entry methods only build request objects; HTTP work begins when the caller runs
 * Execute(), which goes through RunOn to the service method that sends the request. The service
 * adds no state of its own in these calls: ids, context and body all travel inside the request,
 * and the connection comes from the shared client.
 */
#include "sdk/api_project_data_move_batch.h"

namespace veskv2::sdk {
namespace {

// bodyField names the mandatory payload, which is not a constructor argument of the request and so
// has to be added after the request is built.
constexpr Operation kCreateProjectDataMoveBatch{.service = "ProjectDataMoveBatchApiService",
                                                .name = "CreateProjectDataMoveBatch",
                                                .method = "POST",
                                                .path = "/api/projects/{projectId}/dataMoveBatch",
                                                .body = BodyKind::Required,
                                                .bodyField = "createProjectDataMoveBatch",
                                                .contentTypes = kContentJsonV3,
                                                .accepts = kAcceptV3};
constexpr Operation kGetProjectDataMoveBatch{.service = "ProjectDataMoveBatchApiService",
                                             .name = "GetProjectDataMoveBatch",
                                             .method = "GET",
                                             .path = "/api/projects/{projectId}/dataMoveBatch/{batchId}",
                                             .accepts = kAcceptV3};

}  // namespace

ApiCreateProjectDataMoveBatchRequest::ApiCreateProjectDataMoveBatchRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataMoveBatchApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateProjectDataMoveBatch, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataMoveBatch> ApiCreateProjectDataMoveBatchRequest::Execute() const {
  // RunOn receives the service pointer and the member function separately and makes the call
  // itself, so ApiService is not dereferenced on this line.
  return RunOn(ApiService, &ProjectDataMoveBatchApiService::CreateProjectDataMoveBatchExecute, *this);
}
ApiCreateProjectDataMoveBatchRequest ProjectDataMoveBatchApiService::CreateProjectDataMoveBatch(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiCreateProjectDataMoveBatchRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectDataMoveBatch> ProjectDataMoveBatchApiService::CreateProjectDataMoveBatchExecute(
    const ApiCreateProjectDataMoveBatchRequest& r) const {
  return ExecuteFor<sdk::ProjectDataMoveBatch>(*client, kCreateProjectDataMoveBatch, r.ctx.get(), r.Values());
}

// Path values are matched by position: projectId first, then batchId, as in
// /api/projects/p7/dataMoveBatch/b3 for "p7" and "b3". Keep this list in step with the path in
// kGetProjectDataMoveBatch.
ApiGetProjectDataMoveBatchRequest::ApiGetProjectDataMoveBatchRequest(std::shared_ptr<const Context> ctx,
                                                                     const ProjectDataMoveBatchApiService* service,
                                                                     std::string projectId, std::string batchId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataMoveBatch, {std::move(projectId), std::move(batchId)}) {}
ApiResult<sdk::ProjectDataMoveBatch> ApiGetProjectDataMoveBatchRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataMoveBatchApiService::GetProjectDataMoveBatchExecute, *this);
}
ApiGetProjectDataMoveBatchRequest ProjectDataMoveBatchApiService::GetProjectDataMoveBatch(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string batchId) const {
  return ApiGetProjectDataMoveBatchRequest(std::move(ctx), this, std::move(projectId), std::move(batchId));
}
ApiResult<sdk::ProjectDataMoveBatch> ProjectDataMoveBatchApiService::GetProjectDataMoveBatchExecute(
    const ApiGetProjectDataMoveBatchRequest& r) const {
  // The context is lent as a raw pointer; the request r still holds it through its own pointer for
  // the length of the call.
  return ExecuteFor<sdk::ProjectDataMoveBatch>(*client, kGetProjectDataMoveBatch, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
