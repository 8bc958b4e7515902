/*
 * Starts a server-side copy of project data and reads such a batch back by id, as two HTTP calls.
 * Each call takes the same path: a service method builds a request object, and the request's
 * Execute() hands itself back to the matching ...Execute method, which sends it through the
 * client. A constexpr Operation describes each endpoint and is named twice, once when the request
 * is built and once when it is sent, so both places must use the same one.
 */
#include "sdk/api_project_data_copy_batch.h"

namespace veskv2::sdk {
namespace {

// The body is mandatory here: the caller sets it through the request's own
// CreateProjectDataCopyBatch() before calling Execute().
constexpr Operation kCreateProjectDataCopyBatch{.service = "ProjectDataCopyBatchApiService",
                                                .name = "CreateProjectDataCopyBatch",
                                                .method = "POST",
                                                .path = "/api/projects/{projectId}/dataCopyBatch",
                                                .body = BodyKind::Required,
                                                .bodyField = "createProjectDataCopyBatch",
                                                .contentTypes = kContentJsonV3,
                                                .accepts = kAcceptV3};
// The body fields are left out and keep Operation's defaults. Designated initializers must stay in
// the order in which the struct declares its members.
constexpr Operation kGetProjectDataCopyBatch{.service = "ProjectDataCopyBatchApiService",
                                             .name = "GetProjectDataCopyBatch",
                                             .method = "GET",
                                             .path = "/api/projects/{projectId}/dataCopyBatch/{batchId}",
                                             .accepts = kAcceptV3};

}  // namespace

ApiCreateProjectDataCopyBatchRequest::ApiCreateProjectDataCopyBatchRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataCopyBatchApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateProjectDataCopyBatch, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataCopyBatch> ApiCreateProjectDataCopyBatchRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataCopyBatchApiService::CreateProjectDataCopyBatchExecute, *this);
}
ApiCreateProjectDataCopyBatchRequest ProjectDataCopyBatchApiService::CreateProjectDataCopyBatch(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  // The request carries this service's address, not a copy of it, so the service has to stay alive
  // until Execute() has returned.
  return ApiCreateProjectDataCopyBatchRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectDataCopyBatch> ProjectDataCopyBatchApiService::CreateProjectDataCopyBatchExecute(
    const ApiCreateProjectDataCopyBatchRequest& r) const {
  return ExecuteFor<sdk::ProjectDataCopyBatch>(*client, kCreateProjectDataCopyBatch, r.ctx.get(), r.Values());
}

// The ids go in as an unnamed list, so their order must follow the placeholders in the path: "p1"
// and "b2" stand for /api/projects/p1/dataCopyBatch/b2. Both are strings, so the compiler would
// not notice a swap.
ApiGetProjectDataCopyBatchRequest::ApiGetProjectDataCopyBatchRequest(std::shared_ptr<const Context> ctx,
                                                                     const ProjectDataCopyBatchApiService* service,
                                                                     std::string projectId, std::string batchId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataCopyBatch, {std::move(projectId), std::move(batchId)}) {}
ApiResult<sdk::ProjectDataCopyBatch> ApiGetProjectDataCopyBatchRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataCopyBatchApiService::GetProjectDataCopyBatchExecute, *this);
}
ApiGetProjectDataCopyBatchRequest ProjectDataCopyBatchApiService::GetProjectDataCopyBatch(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string batchId) const {
  return ApiGetProjectDataCopyBatchRequest(std::move(ctx), this, std::move(projectId), std::move(batchId));
}
ApiResult<sdk::ProjectDataCopyBatch> ProjectDataCopyBatchApiService::GetProjectDataCopyBatchExecute(
    const ApiGetProjectDataCopyBatchRequest& r) const {
  return ExecuteFor<sdk::ProjectDataCopyBatch>(*client, kGetProjectDataCopyBatch, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
