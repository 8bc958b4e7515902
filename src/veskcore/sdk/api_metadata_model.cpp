/*
 * Fetches the list of metadata models with a plain GET that has no path values, query or body.
 * GetMetadataModels creates the request, and its Execute reaches GetMetadataModelsExecute through
 * RunOn.
 */
#include "sdk/api_metadata_model.h"

namespace veskv2::sdk {
namespace {

// Members not named here, such as query and body, keep the defaults of Operation. The named ones
// must stay in the order in which Operation declares them.
constexpr Operation kGetMetadataModels{.service = "MetadataModelApiService",
                                       .name = "GetMetadataModels",
                                       .method = "GET",
                                       .path = "/api/metadataModels",
                                       .accepts = kAcceptV3};

}  // namespace

ApiGetMetadataModelsRequest::ApiGetMetadataModelsRequest(std::shared_ptr<const Context> ctx,
                                                         const MetadataModelApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetMetadataModels, {}) {}
ApiResult<sdk::MetadataModelList> ApiGetMetadataModelsRequest::Execute() const {
  return RunOn(ApiService, &MetadataModelApiService::GetMetadataModelsExecute, *this);
}
ApiGetMetadataModelsRequest MetadataModelApiService::GetMetadataModels(std::shared_ptr<const Context> ctx) const {
  return ApiGetMetadataModelsRequest(std::move(ctx), this);
}
ApiResult<sdk::MetadataModelList> MetadataModelApiService::GetMetadataModelsExecute(
    const ApiGetMetadataModelsRequest& r) const {
  return ExecuteFor<sdk::MetadataModelList>(*client, kGetMetadataModels, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
