/*
 * Describes the GET /api/regions operation and runs it. GetRegions binds a request to the service
 * and an optional context; Execute on that request calls back into GetRegionsExecute, which goes
 * through the service's client and yields a RegionList.
 */
#include "sdk/api_region.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetRegions{
    .service = "RegionApiService", .name = "GetRegions", .method = "GET", .path = "/api/regions", .accepts = kAcceptV3};

}  // namespace

ApiGetRegionsRequest::ApiGetRegionsRequest(std::shared_ptr<const Context> ctx, const RegionApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetRegions, {}) {}
ApiResult<sdk::RegionList> ApiGetRegionsRequest::Execute() const {
  return RunOn(ApiService, &RegionApiService::GetRegionsExecute, *this);
}
ApiGetRegionsRequest RegionApiService::GetRegions(std::shared_ptr<const Context> ctx) const {
  return ApiGetRegionsRequest(std::move(ctx), this);
}
ApiResult<sdk::RegionList> RegionApiService::GetRegionsExecute(const ApiGetRegionsRequest& r) const {
  // r.ctx is null when GetRegions got no context, so a null pointer is passed on here.
  return ExecuteFor<sdk::RegionList>(*client, kGetRegions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
