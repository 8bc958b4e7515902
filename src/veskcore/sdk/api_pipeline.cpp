/*
 * Reads pipelines in two ways, one by its id or several as a list. Each way has its own operation
 * constant, request class and pair of service methods, and a request made by the service comes
 * back to it through Execute and RunOn. The names differ by one letter, so check that constant,
 * request and result type belong together when editing.
 */
#include "sdk/api_pipeline.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetPipeline{.service = "PipelineApiService",
                                 .name = "GetPipeline",
                                 .method = "GET",
                                 .path = "/api/pipelines/{pipelineId}",
                                 .accepts = kAcceptV3};
constexpr Operation kGetPipelines{.service = "PipelineApiService",
                                  .name = "GetPipelines",
                                  .method = "GET",
                                  .path = "/api/pipelines",
                                  .accepts = kAcceptV3};

}  // namespace

// pipelineId is moved into the list of path values, where it fills {pipelineId}: "abc" asks for
// /api/pipelines/abc.
ApiGetPipelineRequest::ApiGetPipelineRequest(std::shared_ptr<const Context> ctx, const PipelineApiService* service,
                                             std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kGetPipeline, {std::move(pipelineId)}) {}
ApiResult<sdk::PipelineV3> ApiGetPipelineRequest::Execute() const {
  return RunOn(ApiService, &PipelineApiService::GetPipelineExecute, *this);
}
ApiGetPipelineRequest PipelineApiService::GetPipeline(std::shared_ptr<const Context> ctx,
                                                      std::string pipelineId) const {
  return ApiGetPipelineRequest(std::move(ctx), this, std::move(pipelineId));
}
ApiResult<sdk::PipelineV3> PipelineApiService::GetPipelineExecute(const ApiGetPipelineRequest& r) const {
  return ExecuteFor<sdk::PipelineV3>(*client, kGetPipeline, r.ctx.get(), r.Values());
}

ApiGetPipelinesRequest::ApiGetPipelinesRequest(std::shared_ptr<const Context> ctx, const PipelineApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetPipelines, {}) {}
ApiResult<sdk::PipelineList> ApiGetPipelinesRequest::Execute() const {
  return RunOn(ApiService, &PipelineApiService::GetPipelinesExecute, *this);
}
ApiGetPipelinesRequest PipelineApiService::GetPipelines(std::shared_ptr<const Context> ctx) const {
  return ApiGetPipelinesRequest(std::move(ctx), this);
}
// Takes the same route as GetPipelineExecute, but the result is a PipelineList and the request was
// built without path values.
ApiResult<sdk::PipelineList> PipelineApiService::GetPipelinesExecute(const ApiGetPipelinesRequest& r) const {
  return ExecuteFor<sdk::PipelineList>(*client, kGetPipelines, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
