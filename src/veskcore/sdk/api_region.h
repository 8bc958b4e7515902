/*
 * Declares the request and service pair for listing regions. A caller takes a request from
 * GetRegions and calls Execute on it, which leads back to GetRegionsExecute on the service.
 */
#pragma once
// RegionApiService: regions.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_catalogue.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class RegionApiService;

class ApiGetRegionsRequest : public RequestBuilder<ApiGetRegionsRequest, RegionApiService> {
 public:
  ApiGetRegionsRequest(std::shared_ptr<const Context> ctx, const RegionApiService* service);
  // Bound to no service or context; GetRegions gives a bound request.
  ApiGetRegionsRequest() : ApiGetRegionsRequest(nullptr, nullptr) {}
  ApiResult<sdk::RegionList> Execute() const;
};

class RegionApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetRegionsRequest GetRegions(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::RegionList> GetRegionsExecute(const ApiGetRegionsRequest& r) const;
};

}  // namespace veskv2::sdk
