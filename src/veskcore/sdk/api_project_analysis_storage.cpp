/*
 * Fetches the analysis storages available to a project with a single GET. The service's first
 * method returns a builder holding the context, the service pointer and the project id. The
 * builder's Execute passes itself back to the service's second method, which sends the operation
 * and decodes the reply into an AnalysisStorageListV4.
 */
#include "sdk/api_project_analysis_storage.h"

namespace veskv2::sdk {
namespace {

// The V4 accept list has to agree with the AnalysisStorageListV4 that the reply is decoded into.
constexpr Operation kGetProjectAnalysisStorageOptions{.service = "ProjectAnalysisStorageApiService",
                                                      .name = "GetProjectAnalysisStorageOptions",
                                                      .method = "GET",
                                                      .path = "/api/projects/{projectId}/analysisStorages",
                                                      .accepts = kAcceptV4};

}  // namespace

ApiGetProjectAnalysisStorageOptionsRequest::ApiGetProjectAnalysisStorageOptionsRequest(
    std::shared_ptr<const Context> ctx, const ProjectAnalysisStorageApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectAnalysisStorageOptions, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisStorageListV4> ApiGetProjectAnalysisStorageOptionsRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisStorageApiService::GetProjectAnalysisStorageOptionsExecute, *this);
}
ApiGetProjectAnalysisStorageOptionsRequest ProjectAnalysisStorageApiService::GetProjectAnalysisStorageOptions(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiGetProjectAnalysisStorageOptionsRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisStorageListV4> ProjectAnalysisStorageApiService::GetProjectAnalysisStorageOptionsExecute(
    const ApiGetProjectAnalysisStorageOptionsRequest& r) const {
  // Must name the same constant as the constructor, so that the stored values fit this path
  // template.
  return ExecuteFor<sdk::AnalysisStorageListV4>(*client, kGetProjectAnalysisStorageOptions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
