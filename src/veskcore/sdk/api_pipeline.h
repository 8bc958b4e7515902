/*
 * Offers the pipeline calls as requests that are first built by the service and then run with
 * Execute: GetPipeline for one id, GetPipelines for the list.
 */
#pragma once
// PipelineApiService: pipelines of the account.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_pipeline.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class PipelineApiService;

class ApiGetPipelineRequest : public RequestBuilder<ApiGetPipelineRequest, PipelineApiService> {
 public:
  ApiGetPipelineRequest(std::shared_ptr<const Context> ctx, const PipelineApiService* service, std::string pipelineId);
  // Starts with an empty id as well as a null context and service. This class declares no setter
  // for the id, so a real one has to come in through the other constructor.
  ApiGetPipelineRequest() : ApiGetPipelineRequest(nullptr, nullptr, "") {}
  ApiResult<sdk::PipelineV3> Execute() const;
};

class ApiGetPipelinesRequest : public RequestBuilder<ApiGetPipelinesRequest, PipelineApiService> {
 public:
  ApiGetPipelinesRequest(std::shared_ptr<const Context> ctx, const PipelineApiService* service);
  ApiGetPipelinesRequest() : ApiGetPipelinesRequest(nullptr, nullptr) {}
  ApiResult<sdk::PipelineList> Execute() const;
};

class PipelineApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetPipelineRequest GetPipeline(std::shared_ptr<const Context> ctx, std::string pipelineId) const;
  ApiResult<sdk::PipelineV3> GetPipelineExecute(const ApiGetPipelineRequest& r) const;
  // Can be called with no argument, unlike GetPipeline, whose id follows the context.
  ApiGetPipelinesRequest GetPipelines(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::PipelineList> GetPipelinesExecute(const ApiGetPipelinesRequest& r) const;
};

}  // namespace veskv2::sdk
