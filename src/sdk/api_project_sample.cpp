#include "sdk/api_project_sample.h"

#include "sdk/api_data_query.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kCompleteProjectSample{"ProjectSampleApiService", "CompleteProjectSample", "POST",
    "/api/projects/{projectId}/samples/{sampleId}:complete",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kCreateSampleInProject{"ProjectSampleApiService", "CreateSampleInProject", "POST",
    "/api/projects/{projectId}/samples",
    {}, {}, BodyKind::Required, "createSample", kContentJsonV3, kAcceptV3};
constexpr Operation kDeepDeleteSample{"ProjectSampleApiService", "DeepDeleteSample", "POST",
    "/api/projects/{projectId}/samples/{sampleId}:deleteDeep",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kDeleteAndUnlinkSample{"ProjectSampleApiService", "DeleteAndUnlinkSample", "POST",
    "/api/projects/{projectId}/samples/{sampleId}:deleteUnlink",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kDeleteSampleWithInput{"ProjectSampleApiService", "DeleteSampleWithInput", "POST",
    "/api/projects/{projectId}/samples/{sampleId}:deleteWithInput",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kGetProjectSample{"ProjectSampleApiService", "GetProjectSample", "GET",
    "/api/projects/{projectId}/samples/{sampleId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr QueryParam kGetProjectSamplesQuery[] = {{"pageOffset", QueryKind::String}, {"pageToken", QueryKind::String}, {"pageSize", QueryKind::String}, {"sort", QueryKind::String}};
constexpr Operation kGetProjectSamples{"ProjectSampleApiService", "GetProjectSamples", "POST",
    "/api/projects/{projectId}/samples:search",
    kGetProjectSamplesQuery, {}, BodyKind::Required, "findProjectSamples", kContentJsonV3, kAcceptV3};
constexpr auto kGetSampleDataListQuery = dataquery::Select<dataquery::kSample>();
constexpr Operation kGetSampleDataList{"ProjectSampleApiService", "GetSampleDataList", "GET",
    "/api/projects/{projectId}/samples/{sampleId}/data",
    kGetSampleDataListQuery, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kLinkDataToSample{"ProjectSampleApiService", "LinkDataToSample", "POST",
    "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kMarkSampleDeleted{"ProjectSampleApiService", "MarkSampleDeleted", "POST",
    "/api/projects/{projectId}/samples/{sampleId}:deleteMark",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kUnlinkDataFromSample{"ProjectSampleApiService", "UnlinkDataFromSample", "POST",
    "/api/projects/{projectId}/samples/{sampleId}/data/{dataId}:unlink",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kUpdateProjectSample{"ProjectSampleApiService", "UpdateProjectSample", "PUT",
    "/api/projects/{projectId}/samples/{sampleId}",
    {}, kIfMatchHeader, BodyKind::Required, "projectSample", kContentJsonV3, kAcceptV3};
// clang-format on

}  // namespace

ApiCompleteProjectSampleRequest::ApiCompleteProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kCompleteProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiCompleteProjectSampleRequest::Execute() const { return ApiService->CompleteProjectSampleExecute(*this); }

ApiCompleteProjectSampleRequest ProjectSampleApiService::CompleteProjectSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::CompleteProjectSampleExecute(const ApiCompleteProjectSampleRequest& r) const {
  return ExecuteOperation(*client, kCompleteProjectSample, r.ctx.get(), r.Values(), nullptr);
}

ApiCreateSampleInProjectRequest::ApiCreateSampleInProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateSampleInProject, {std::move(projectId)}) {}
ApiResult<sdk::ProjectSample> ApiCreateSampleInProjectRequest::Execute() const {
  return ApiService->CreateSampleInProjectExecute(*this);
}

ApiCreateSampleInProjectRequest ProjectSampleApiService::CreateSampleInProject(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectSample> ProjectSampleApiService::CreateSampleInProjectExecute(
    const ApiCreateSampleInProjectRequest& r) const {
  return ExecuteFor<ProjectSample>(*client, kCreateSampleInProject, r.ctx.get(), r.Values());
}

ApiDeepDeleteSampleRequest::ApiDeepDeleteSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeepDeleteSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeepDeleteSampleRequest::Execute() const { return ApiService->DeepDeleteSampleExecute(*this); }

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
ApiResponse ApiDeleteAndUnlinkSampleRequest::Execute() const { return ApiService->DeleteAndUnlinkSampleExecute(*this); }

ApiDeleteAndUnlinkSampleRequest ProjectSampleApiService::DeleteAndUnlinkSample(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::DeleteAndUnlinkSampleExecute(const ApiDeleteAndUnlinkSampleRequest& r) const {
  return ExecuteOperation(*client, kDeleteAndUnlinkSample, r.ctx.get(), r.Values(), nullptr);
}

ApiDeleteSampleWithInputRequest::ApiDeleteSampleWithInputRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectSampleApiService* service,
                                                                 std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kDeleteSampleWithInput, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiDeleteSampleWithInputRequest::Execute() const { return ApiService->DeleteSampleWithInputExecute(*this); }

ApiDeleteSampleWithInputRequest ProjectSampleApiService::DeleteSampleWithInput(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::DeleteSampleWithInputExecute(const ApiDeleteSampleWithInputRequest& r) const {
  return ExecuteOperation(*client, kDeleteSampleWithInput, r.ctx.get(), r.Values(), nullptr);
}

ApiGetProjectSampleRequest::ApiGetProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::ProjectSample> ApiGetProjectSampleRequest::Execute() const {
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

ApiGetProjectSamplesRequest::ApiGetProjectSamplesRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectSamples, {std::move(projectId)}) {}
ApiResult<sdk::ProjectSamplePagedList> ApiGetProjectSamplesRequest::Execute() const {
  return ApiService->GetProjectSamplesExecute(*this);
}

ApiGetProjectSamplesRequest ProjectSampleApiService::GetProjectSamples(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectSamplePagedList> ProjectSampleApiService::GetProjectSamplesExecute(
    const ApiGetProjectSamplesRequest& r) const {
  return ExecuteFor<ProjectSamplePagedList>(*client, kGetProjectSamples, r.ctx.get(), r.Values());
}

ApiGetSampleDataListRequest::ApiGetSampleDataListRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kGetSampleDataList, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::DataPagedList> ApiGetSampleDataListRequest::Execute() const {
  return ApiService->GetSampleDataListExecute(*this);
}

ApiGetSampleDataListRequest ProjectSampleApiService::GetSampleDataList(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResult<sdk::DataPagedList> ProjectSampleApiService::GetSampleDataListExecute(
    const ApiGetSampleDataListRequest& r) const {
  return ExecuteFor<DataPagedList>(*client, kGetSampleDataList, r.ctx.get(), r.Values());
}

ApiLinkDataToSampleRequest::ApiLinkDataToSampleRequest(std::shared_ptr<const Context> ctx,
                                                       const ProjectSampleApiService* service, std::string projectId,
                                                       std::string sampleId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kLinkDataToSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiLinkDataToSampleRequest::Execute() const { return ApiService->LinkDataToSampleExecute(*this); }

ApiLinkDataToSampleRequest ProjectSampleApiService::LinkDataToSample(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string sampleId,
                                                                     std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId), std::move(dataId)};
}
ApiResponse ProjectSampleApiService::LinkDataToSampleExecute(const ApiLinkDataToSampleRequest& r) const {
  return ExecuteOperation(*client, kLinkDataToSample, r.ctx.get(), r.Values(), nullptr);
}

ApiMarkSampleDeletedRequest::ApiMarkSampleDeletedRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectSampleApiService* service, std::string projectId,
                                                         std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kMarkSampleDeleted, {std::move(projectId), std::move(sampleId)}) {}
ApiResponse ApiMarkSampleDeletedRequest::Execute() const { return ApiService->MarkSampleDeletedExecute(*this); }

ApiMarkSampleDeletedRequest ProjectSampleApiService::MarkSampleDeleted(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId,
                                                                       std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResponse ProjectSampleApiService::MarkSampleDeletedExecute(const ApiMarkSampleDeletedRequest& r) const {
  return ExecuteOperation(*client, kMarkSampleDeleted, r.ctx.get(), r.Values(), nullptr);
}

ApiUnlinkDataFromSampleRequest::ApiUnlinkDataFromSampleRequest(std::shared_ptr<const Context> ctx,
                                                               const ProjectSampleApiService* service,
                                                               std::string projectId, std::string sampleId,
                                                               std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnlinkDataFromSample,
                     {std::move(projectId), std::move(sampleId), std::move(dataId)}) {}
ApiResponse ApiUnlinkDataFromSampleRequest::Execute() const { return ApiService->UnlinkDataFromSampleExecute(*this); }

ApiUnlinkDataFromSampleRequest ProjectSampleApiService::UnlinkDataFromSample(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId,
                                                                             std::string sampleId,
                                                                             std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId), std::move(dataId)};
}
ApiResponse ProjectSampleApiService::UnlinkDataFromSampleExecute(const ApiUnlinkDataFromSampleRequest& r) const {
  return ExecuteOperation(*client, kUnlinkDataFromSample, r.ctx.get(), r.Values(), nullptr);
}

ApiUpdateProjectSampleRequest::ApiUpdateProjectSampleRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectSampleApiService* service,
                                                             std::string projectId, std::string sampleId)
    : RequestBuilder(std::move(ctx), service, kUpdateProjectSample, {std::move(projectId), std::move(sampleId)}) {}
ApiResult<sdk::ProjectSample> ApiUpdateProjectSampleRequest::Execute() const {
  return ApiService->UpdateProjectSampleExecute(*this);
}

ApiUpdateProjectSampleRequest ProjectSampleApiService::UpdateProjectSample(std::shared_ptr<const Context> ctx,
                                                                           std::string projectId,
                                                                           std::string sampleId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(sampleId)};
}
ApiResult<sdk::ProjectSample> ProjectSampleApiService::UpdateProjectSampleExecute(
    const ApiUpdateProjectSampleRequest& r) const {
  return ExecuteFor<ProjectSample>(*client, kUpdateProjectSample, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
