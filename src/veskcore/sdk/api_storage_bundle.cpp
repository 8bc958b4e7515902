/*
 * Describes the GET /api/storageBundles operation and runs it. GetStorageBundles only builds a
 * request; the call is made when Execute hands that request to GetStorageBundlesExecute, which
 * uses the service's client and yields a StorageBundleList.
 */
#include "sdk/api_storage_bundle.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetStorageBundles{.service = "StorageBundleApiService",
                                       .name = "GetStorageBundles",
                                       .method = "GET",
                                       .path = "/api/storageBundles",
                                       .accepts = kAcceptV3};

}  // namespace

ApiGetStorageBundlesRequest::ApiGetStorageBundlesRequest(std::shared_ptr<const Context> ctx,
                                                         const StorageBundleApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetStorageBundles, {}) {}
ApiResult<sdk::StorageBundleList> ApiGetStorageBundlesRequest::Execute() const {
  return RunOn(ApiService, &StorageBundleApiService::GetStorageBundlesExecute, *this);
}
ApiGetStorageBundlesRequest StorageBundleApiService::GetStorageBundles(std::shared_ptr<const Context> ctx) const {
  // The request gets a plain pointer to this service and no ownership, so the service must still
  // exist when Execute runs.
  return ApiGetStorageBundlesRequest(std::move(ctx), this);
}
ApiResult<sdk::StorageBundleList> StorageBundleApiService::GetStorageBundlesExecute(
    const ApiGetStorageBundlesRequest& r) const {
  return ExecuteFor<sdk::StorageBundleList>(*client, kGetStorageBundles, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
