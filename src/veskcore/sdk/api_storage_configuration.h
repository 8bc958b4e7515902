/*
 * Declares the request and service pair for listing storage configurations with their details. The
 * request from GetStorageConfigurations carries the context and the service, and Execute hands it
 * to GetStorageConfigurationsExecute.
 */
#pragma once
// StorageConfigurationApiService: storage configurations.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_catalogue.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class StorageConfigurationApiService;

class ApiGetStorageConfigurationsRequest
    : public RequestBuilder<ApiGetStorageConfigurationsRequest, StorageConfigurationApiService> {
 public:
  ApiGetStorageConfigurationsRequest(std::shared_ptr<const Context> ctx, const StorageConfigurationApiService* service);
  // Leaves both the context and the service null; GetStorageConfigurations is the way to a request
  // that has a service.
  ApiGetStorageConfigurationsRequest() : ApiGetStorageConfigurationsRequest(nullptr, nullptr) {}
  ApiResult<sdk::StorageConfigurationWithDetailsList> Execute() const;
};

class StorageConfigurationApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetStorageConfigurationsRequest GetStorageConfigurations(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::StorageConfigurationWithDetailsList> GetStorageConfigurationsExecute(
      const ApiGetStorageConfigurationsRequest& r) const;
};

}  // namespace veskv2::sdk
