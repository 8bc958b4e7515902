/*
 * Carries out GET /api/analysisStorages. GetAnalysisStorageOptions builds a request tied to the
 * service, its Execute hands the request back to the service through RunOn, and
 * GetAnalysisStorageOptionsExecute sends the operation with the request's context and values. The
 * same Operation constant goes to the builder and to ExecuteFor, so both uses must change
 * together.
 */
#include "sdk/api_analysis_storage.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetAnalysisStorageOptions{.service = "AnalysisStorageApiService",
                                               .name = "GetAnalysisStorageOptions",
                                               .method = "GET",
                                               .path = "/api/analysisStorages",
                                               .accepts = kAcceptV3};

}  // namespace

// The last argument holds the path values; it is empty because the path has no placeholder.
ApiGetAnalysisStorageOptionsRequest::ApiGetAnalysisStorageOptionsRequest(std::shared_ptr<const Context> ctx,
                                                                         const AnalysisStorageApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisStorageOptions, {}) {}
ApiResult<sdk::AnalysisStorageListV3> ApiGetAnalysisStorageOptionsRequest::Execute() const {
  return RunOn(ApiService, &AnalysisStorageApiService::GetAnalysisStorageOptionsExecute, *this);
}
ApiGetAnalysisStorageOptionsRequest AnalysisStorageApiService::GetAnalysisStorageOptions(
    std::shared_ptr<const Context> ctx) const {
  return ApiGetAnalysisStorageOptionsRequest(std::move(ctx), this);
}
ApiResult<sdk::AnalysisStorageListV3> AnalysisStorageApiService::GetAnalysisStorageOptionsExecute(
    const ApiGetAnalysisStorageOptionsRequest& r) const {
  return ExecuteFor<sdk::AnalysisStorageListV3>(*client, kGetAnalysisStorageOptions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
