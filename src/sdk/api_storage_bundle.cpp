/*
 * Fetches the storage bundles with a GET that has no query values and no body. The builder and
 * GetStorageBundlesExecute both use kGetStorageBundles, so a change to that row reaches both.
 */
#include "sdk/api_storage_bundle.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kGetStorageBundles{"StorageBundleApiService", "GetStorageBundles", "GET",
    "/api/storageBundles",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

ApiGetStorageBundlesRequest::ApiGetStorageBundlesRequest(std::shared_ptr<const Context> ctx,
                                                         const StorageBundleApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetStorageBundles, {}) {}
ApiResult<sdk::StorageBundleList> ApiGetStorageBundlesRequest::Execute() const {
  return ApiService->GetStorageBundlesExecute(*this);
}

ApiGetStorageBundlesRequest StorageBundleApiService::GetStorageBundles(std::shared_ptr<const Context> ctx) const {
  // The builder keeps a pointer to this service, which therefore has to live until Execute
  // returns.
  return {std::move(ctx), this};
}
ApiResult<sdk::StorageBundleList> StorageBundleApiService::GetStorageBundlesExecute(
    const ApiGetStorageBundlesRequest& r) const {
  return ExecuteFor<StorageBundleList>(*client, kGetStorageBundles, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
