#include "sdk/api_project_data_move_batch.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kCreateProjectDataMoveBatch{"ProjectDataMoveBatchApiService", "CreateProjectDataMoveBatch", "POST",
    "/api/projects/{projectId}/dataMoveBatch",
    {}, {}, BodyKind::Required, "createProjectDataMoveBatch", kContentJsonV3, kAcceptV3};
constexpr Operation kGetProjectDataMoveBatch{"ProjectDataMoveBatchApiService", "GetProjectDataMoveBatch", "GET",
    "/api/projects/{projectId}/dataMoveBatch/{batchId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

ApiCreateProjectDataMoveBatchRequest::ApiCreateProjectDataMoveBatchRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataMoveBatchApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateProjectDataMoveBatch, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataMoveBatch> ApiCreateProjectDataMoveBatchRequest::Execute() const {
  return ApiService->CreateProjectDataMoveBatchExecute(*this);
}

ApiCreateProjectDataMoveBatchRequest ProjectDataMoveBatchApiService::CreateProjectDataMoveBatch(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectDataMoveBatch> ProjectDataMoveBatchApiService::CreateProjectDataMoveBatchExecute(
    const ApiCreateProjectDataMoveBatchRequest& r) const {
  return ExecuteFor<ProjectDataMoveBatch>(*client, kCreateProjectDataMoveBatch, r.ctx.get(), r.Values());
}

ApiGetProjectDataMoveBatchRequest::ApiGetProjectDataMoveBatchRequest(std::shared_ptr<const Context> ctx,
                                                                     const ProjectDataMoveBatchApiService* service,
                                                                     std::string projectId, std::string batchId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataMoveBatch, {std::move(projectId), std::move(batchId)}) {}
ApiResult<sdk::ProjectDataMoveBatch> ApiGetProjectDataMoveBatchRequest::Execute() const {
  return ApiService->GetProjectDataMoveBatchExecute(*this);
}

ApiGetProjectDataMoveBatchRequest ProjectDataMoveBatchApiService::GetProjectDataMoveBatch(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string batchId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(batchId)};
}
ApiResult<sdk::ProjectDataMoveBatch> ProjectDataMoveBatchApiService::GetProjectDataMoveBatchExecute(
    const ApiGetProjectDataMoveBatchRequest& r) const {
  return ExecuteFor<ProjectDataMoveBatch>(*client, kGetProjectDataMoveBatch, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
