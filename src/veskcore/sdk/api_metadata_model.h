/*
 * Lets a caller read the metadata models through a request that runs on the service that made it.
 */
#pragma once
// MetadataModelApiService: metadata models.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_metadata_model.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class MetadataModelApiService;

class ApiGetMetadataModelsRequest : public RequestBuilder<ApiGetMetadataModelsRequest, MetadataModelApiService> {
 public:
  ApiGetMetadataModelsRequest(std::shared_ptr<const Context> ctx, const MetadataModelApiService* service);
  ApiGetMetadataModelsRequest() : ApiGetMetadataModelsRequest(nullptr, nullptr) {}
  ApiResult<sdk::MetadataModelList> Execute() const;
};

class MetadataModelApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  // Just builds the request; nothing is sent before Execute is called. Without an argument the
  // context is null.
  ApiGetMetadataModelsRequest GetMetadataModels(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::MetadataModelList> GetMetadataModelsExecute(const ApiGetMetadataModelsRequest& r) const;
};

}  // namespace veskv2::sdk
