/*
 * Declares the request and service pair for listing storage bundles. GetStorageBundles returns a
 * request by value, and its Execute passes the request itself to GetStorageBundlesExecute.
 */
#pragma once
// StorageBundleApiService: storage bundles.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_catalogue.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// Declared ahead because the request's base class names the service before the service is defined.
class StorageBundleApiService;

class ApiGetStorageBundlesRequest : public RequestBuilder<ApiGetStorageBundlesRequest, StorageBundleApiService> {
 public:
  ApiGetStorageBundlesRequest(std::shared_ptr<const Context> ctx, const StorageBundleApiService* service);
  ApiGetStorageBundlesRequest() : ApiGetStorageBundlesRequest(nullptr, nullptr) {}
  ApiResult<sdk::StorageBundleList> Execute() const;
};

class StorageBundleApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetStorageBundlesRequest GetStorageBundles(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::StorageBundleList> GetStorageBundlesExecute(const ApiGetStorageBundlesRequest& r) const;
};

}  // namespace veskv2::sdk
