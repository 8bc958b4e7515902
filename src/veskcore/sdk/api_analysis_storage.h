/*
 * Lets a caller list analysis storages in two steps: get a request from the service, then call
 * Execute on it. The request refers back to the service, which does the call.
 */
#pragma once
// AnalysisStorageApiService: account-wide analysis storage options.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_analysis_storage.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// Needed here because the request class names the service in its base before the service is
// defined.
class AnalysisStorageApiService;

class ApiGetAnalysisStorageOptionsRequest
    : public RequestBuilder<ApiGetAnalysisStorageOptionsRequest, AnalysisStorageApiService> {
 public:
  ApiGetAnalysisStorageOptionsRequest(std::shared_ptr<const Context> ctx, const AnalysisStorageApiService* service);
  ApiGetAnalysisStorageOptionsRequest() : ApiGetAnalysisStorageOptionsRequest(nullptr, nullptr) {}
  ApiResult<sdk::AnalysisStorageListV3> Execute() const;
};

class AnalysisStorageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetAnalysisStorageOptionsRequest GetAnalysisStorageOptions(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::AnalysisStorageListV3> GetAnalysisStorageOptionsExecute(
      const ApiGetAnalysisStorageOptionsRequest& r) const;
};

}  // namespace veskv2::sdk
