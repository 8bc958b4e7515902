/*
 * Fetches the metadata models with a GET that has no path values, query keys or body. The service
 * builds the request, and the request's Execute returns to the service, which runs the operation
 * and yields a MetadataModelList.
 */
#include "sdk/api_metadata_model.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kGetMetadataModels{"MetadataModelApiService", "GetMetadataModels", "GET",
    "/api/metadataModels",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

ApiGetMetadataModelsRequest::ApiGetMetadataModelsRequest(std::shared_ptr<const Context> ctx,
                                                         const MetadataModelApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetMetadataModels, {}) {}
ApiResult<sdk::MetadataModelList> ApiGetMetadataModelsRequest::Execute() const {
  return ApiService->GetMetadataModelsExecute(*this);
}

ApiGetMetadataModelsRequest MetadataModelApiService::GetMetadataModels(std::shared_ptr<const Context> ctx) const {
  // The braces construct the returned request directly, which compiles only while its constructor
  // is not explicit.
  return {std::move(ctx), this};
}
ApiResult<sdk::MetadataModelList> MetadataModelApiService::GetMetadataModelsExecute(
    const ApiGetMetadataModelsRequest& r) const {
  return ExecuteFor<MetadataModelList>(*client, kGetMetadataModels, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
