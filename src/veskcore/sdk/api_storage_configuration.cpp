/*
 * Describes the GET /api/storageConfigurations operation and runs it. GetStorageConfigurations
 * builds a request tied to the service, and Execute sends that request through
 * GetStorageConfigurationsExecute, which yields a StorageConfigurationWithDetailsList.
 */
#include "sdk/api_storage_configuration.h"

namespace veskv2::sdk {
namespace {

// Used by both the request constructor and ExecuteFor; the two must name the same operation, or
// the values gathered would belong to another call.
constexpr Operation kGetStorageConfigurations{.service = "StorageConfigurationApiService",
                                              .name = "GetStorageConfigurations",
                                              .method = "GET",
                                              .path = "/api/storageConfigurations",
                                              .accepts = kAcceptV3};

}  // namespace

ApiGetStorageConfigurationsRequest::ApiGetStorageConfigurationsRequest(std::shared_ptr<const Context> ctx,
                                                                       const StorageConfigurationApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetStorageConfigurations, {}) {}
ApiResult<sdk::StorageConfigurationWithDetailsList> ApiGetStorageConfigurationsRequest::Execute() const {
  return RunOn(ApiService, &StorageConfigurationApiService::GetStorageConfigurationsExecute, *this);
}
ApiGetStorageConfigurationsRequest StorageConfigurationApiService::GetStorageConfigurations(
    std::shared_ptr<const Context> ctx) const {
  return ApiGetStorageConfigurationsRequest(std::move(ctx), this);
}
ApiResult<sdk::StorageConfigurationWithDetailsList> StorageConfigurationApiService::GetStorageConfigurationsExecute(
    const ApiGetStorageConfigurationsRequest& r) const {
  // r holds a share of the context, so the raw pointer stays valid during the call; it is null
  // when no context was given.
  return ExecuteFor<sdk::StorageConfigurationWithDetailsList>(*client, kGetStorageConfigurations, r.ctx.get(),
                                                              r.Values());
}

}  // namespace veskv2::sdk
