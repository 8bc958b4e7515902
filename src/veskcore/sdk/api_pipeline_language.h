/*
 * Declares the request for the Nextflow versions and the service that both creates and runs it; a
 * caller gets the request from the service and then calls Execute on it.
 */
#pragma once
// PipelineLanguageApiService: pipeline language versions.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_pipeline.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class PipelineLanguageApiService;

class ApiGetNextflowVersionsRequest : public RequestBuilder<ApiGetNextflowVersionsRequest, PipelineLanguageApiService> {
 public:
  ApiGetNextflowVersionsRequest(std::shared_ptr<const Context> ctx, const PipelineLanguageApiService* service);
  // Has no service to run on, so assign a request from GetNextflowVersions over it before Execute.
  ApiGetNextflowVersionsRequest() : ApiGetNextflowVersionsRequest(nullptr, nullptr) {}
  ApiResult<sdk::PipelineLanguageVersionList> Execute() const;
};

class PipelineLanguageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetNextflowVersionsRequest GetNextflowVersions(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::PipelineLanguageVersionList> GetNextflowVersionsExecute(const ApiGetNextflowVersionsRequest& r) const;
};

}  // namespace veskv2::sdk
