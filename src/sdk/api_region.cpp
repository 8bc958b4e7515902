/*
 * Fetches the region list with a GET that has no query values and no body. GetRegions binds a
 * builder to the service, and the builder's Execute hands itself back to GetRegionsExecute.
 */
#include "sdk/api_region.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kGetRegions{"RegionApiService", "GetRegions", "GET",
    "/api/regions",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

ApiGetRegionsRequest::ApiGetRegionsRequest(std::shared_ptr<const Context> ctx, const RegionApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetRegions, {}) {}
ApiResult<sdk::RegionList> ApiGetRegionsRequest::Execute() const { return ApiService->GetRegionsExecute(*this); }

ApiGetRegionsRequest RegionApiService::GetRegions(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
ApiResult<sdk::RegionList> RegionApiService::GetRegionsExecute(const ApiGetRegionsRequest& r) const {
  // The context pointer is null if the builder holds no context.
  return ExecuteFor<RegionList>(*client, kGetRegions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
