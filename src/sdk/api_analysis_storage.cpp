/*
 * Fetches the list of analysis storages with one GET. The service method only builds a request
 * from the context and the service; the request's Execute then calls back into the service, where
 * ExecuteFor runs the operation and types the answer as AnalysisStorageListV3.
 */
#include "sdk/api_analysis_storage.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kGetAnalysisStorageOptions{"AnalysisStorageApiService", "GetAnalysisStorageOptions", "GET",
    "/api/analysisStorages",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

ApiGetAnalysisStorageOptionsRequest::ApiGetAnalysisStorageOptionsRequest(std::shared_ptr<const Context> ctx,
                                                                         const AnalysisStorageApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisStorageOptions, {}) {}
ApiResult<sdk::AnalysisStorageListV3> ApiGetAnalysisStorageOptionsRequest::Execute() const {
  return ApiService->GetAnalysisStorageOptionsExecute(*this);
}

ApiGetAnalysisStorageOptionsRequest AnalysisStorageApiService::GetAnalysisStorageOptions(
    std::shared_ptr<const Context> ctx) const {
  // The request gets this service as a plain pointer and calls through it later, so the service
  // must outlive the request.
  return {std::move(ctx), this};
}
ApiResult<sdk::AnalysisStorageListV3> AnalysisStorageApiService::GetAnalysisStorageOptionsExecute(
    const ApiGetAnalysisStorageOptionsRequest& r) const {
  return ExecuteFor<AnalysisStorageListV3>(*client, kGetAnalysisStorageOptions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
