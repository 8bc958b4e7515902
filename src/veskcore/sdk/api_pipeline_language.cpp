/*
 * Describes the single GET call that lists Nextflow versions and wires it to the client: the
 * service builds a request, the request's Execute goes through RunOn back to
 * GetNextflowVersionsExecute, and ExecuteFor runs the operation and gives back a typed result.
 */
#include "sdk/api_pipeline_language.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetNextflowVersions{.service = "PipelineLanguageApiService",
                                         .name = "GetNextflowVersions",
                                         .method = "GET",
                                         .path = "/api/pipelineLanguages/nextflow/versions",
                                         .accepts = kAcceptV3};

}  // namespace

// The empty list goes with a path that has no placeholders. The constructor is defined here
// because kGetNextflowVersions has internal linkage.
ApiGetNextflowVersionsRequest::ApiGetNextflowVersionsRequest(std::shared_ptr<const Context> ctx,
                                                             const PipelineLanguageApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetNextflowVersions, {}) {}
ApiResult<sdk::PipelineLanguageVersionList> ApiGetNextflowVersionsRequest::Execute() const {
  return RunOn(ApiService, &PipelineLanguageApiService::GetNextflowVersionsExecute, *this);
}
ApiGetNextflowVersionsRequest PipelineLanguageApiService::GetNextflowVersions(
    std::shared_ptr<const Context> ctx) const {
  return ApiGetNextflowVersionsRequest(std::move(ctx), this);
}
ApiResult<sdk::PipelineLanguageVersionList> PipelineLanguageApiService::GetNextflowVersionsExecute(
    const ApiGetNextflowVersionsRequest& r) const {
  // Lends the context as a raw pointer; r keeps the shared ownership during the call.
  return ExecuteFor<sdk::PipelineLanguageVersionList>(*client, kGetNextflowVersions, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
