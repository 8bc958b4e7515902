/*
 * Lists a project's pipelines, reads a pipeline's input parameters, and links or unlinks a
 * pipeline. Each operation is described by one constant holding its HTTP method and path. A
 * service method creates a request from the context and ids, the request's Execute goes through
 * RunOn back to the service, and the service's matching Execute method sends the operation with
 * the values stored in the request. The same constant is used when building and when sending, and
 * the two uses must stay in step.
 */
#include "sdk/api_project_pipeline.h"

namespace veskv2::sdk {
namespace {

// Designated initializers must follow the order in which Operation declares its fields. The
// constant has static storage, so a reference to it stays valid however long a request is kept.
constexpr Operation kGetProjectPipelineInputParameters{
    .service = "ProjectPipelineApiService",
    .name = "GetProjectPipelineInputParameters",
    .method = "GET",
    .path = "/api/projects/{projectId}/pipelines/{pipelineId}/inputParameters",
    .accepts = kAcceptV3};
constexpr Operation kGetProjectPipelines{.service = "ProjectPipelineApiService",
                                         .name = "GetProjectPipelines",
                                         .method = "GET",
                                         .path = "/api/projects/{projectId}/pipelines",
                                         .accepts = kAcceptV3};
// Has the same path as kUnlinkPipelineFromProject; only POST here and DELETE there separate
// linking from unlinking.
constexpr Operation kLinkPipelineToProject{.service = "ProjectPipelineApiService",
                                           .name = "LinkPipelineToProject",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/pipelines/{pipelineId}",
                                           .accepts = kAcceptV3};
constexpr Operation kUnlinkPipelineFromProject{.service = "ProjectPipelineApiService",
                                               .name = "UnlinkPipelineFromProject",
                                               .method = "DELETE",
                                               .path = "/api/projects/{projectId}/pipelines/{pipelineId}",
                                               .accepts = kAcceptV3};

}  // namespace

// The ids are passed without names, so their order has to match the placeholders in the path: for
// project p1 and pipeline x9 the path reads /api/projects/p1/pipelines/x9/inputParameters.
ApiGetProjectPipelineInputParametersRequest::ApiGetProjectPipelineInputParametersRequest(
    std::shared_ptr<const Context> ctx, const ProjectPipelineApiService* service, std::string projectId,
    std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kGetProjectPipelineInputParameters,
                     {std::move(projectId), std::move(pipelineId)}) {}
ApiResult<sdk::InputParameterList> ApiGetProjectPipelineInputParametersRequest::Execute() const {
  // Hands the request to the service it was created with, so calling Execute here or passing the
  // request to the service method leads to the same code.
  return RunOn(ApiService, &ProjectPipelineApiService::GetProjectPipelineInputParametersExecute, *this);
}
ApiGetProjectPipelineInputParametersRequest ProjectPipelineApiService::GetProjectPipelineInputParameters(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string pipelineId) const {
  // Passing this ties the request to the service object, which must still exist when the request
  // is executed. Nothing is sent at this point.
  return ApiGetProjectPipelineInputParametersRequest(std::move(ctx), this, std::move(projectId), std::move(pipelineId));
}
ApiResult<sdk::InputParameterList> ProjectPipelineApiService::GetProjectPipelineInputParametersExecute(
    const ApiGetProjectPipelineInputParametersRequest& r) const {
  // ExecuteFor is given the result type explicitly, and it has to agree with the declared
  // ApiResult. The context is lent as a raw pointer; the request keeps its ownership during the
  // call.
  return ExecuteFor<sdk::InputParameterList>(*client, kGetProjectPipelineInputParameters, r.ctx.get(), r.Values());
}

// One value only, because this path has the single placeholder {projectId}.
ApiGetProjectPipelinesRequest::ApiGetProjectPipelinesRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectPipelineApiService* service,
                                                             std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectPipelines, {std::move(projectId)}) {}
ApiResult<sdk::ProjectPipelineList> ApiGetProjectPipelinesRequest::Execute() const {
  return RunOn(ApiService, &ProjectPipelineApiService::GetProjectPipelinesExecute, *this);
}
ApiGetProjectPipelinesRequest ProjectPipelineApiService::GetProjectPipelines(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId) const {
  return ApiGetProjectPipelinesRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectPipelineList> ProjectPipelineApiService::GetProjectPipelinesExecute(
    const ApiGetProjectPipelinesRequest& r) const {
  return ExecuteFor<sdk::ProjectPipelineList>(*client, kGetProjectPipelines, r.ctx.get(), r.Values());
}

ApiLinkPipelineToProjectRequest::ApiLinkPipelineToProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectPipelineApiService* service,
                                                                 std::string projectId, std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kLinkPipelineToProject, {std::move(projectId), std::move(pipelineId)}) {}
ApiResponse ApiLinkPipelineToProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectPipelineApiService::LinkPipelineToProjectExecute, *this);
}
ApiLinkPipelineToProjectRequest ProjectPipelineApiService::LinkPipelineToProject(std::shared_ptr<const Context> ctx,
                                                                                 std::string projectId,
                                                                                 std::string pipelineId) const {
  return ApiLinkPipelineToProjectRequest(std::move(ctx), this, std::move(projectId), std::move(pipelineId));
}
ApiResponse ProjectPipelineApiService::LinkPipelineToProjectExecute(const ApiLinkPipelineToProjectRequest& r) const {
  // Uses ExecuteOperation with a null last argument, since linking has no typed result; the caller
  // gets just the ApiResponse.
  return ExecuteOperation(*client, kLinkPipelineToProject, r.ctx.get(), r.Values(), nullptr);
}

// Takes the same ids in the same order as the link request, so the operation constant is what
// makes this an unlink.
ApiUnlinkPipelineFromProjectRequest::ApiUnlinkPipelineFromProjectRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectPipelineApiService* service,
                                                                         std::string projectId, std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kUnlinkPipelineFromProject,
                     {std::move(projectId), std::move(pipelineId)}) {}
ApiResponse ApiUnlinkPipelineFromProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectPipelineApiService::UnlinkPipelineFromProjectExecute, *this);
}
ApiUnlinkPipelineFromProjectRequest ProjectPipelineApiService::UnlinkPipelineFromProject(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string pipelineId) const {
  return ApiUnlinkPipelineFromProjectRequest(std::move(ctx), this, std::move(projectId), std::move(pipelineId));
}
ApiResponse ProjectPipelineApiService::UnlinkPipelineFromProjectExecute(
    const ApiUnlinkPipelineFromProjectRequest& r) const {
  // The constant must be the one given to the request's constructor, because r.Values() was set up
  // for that operation.
  return ExecuteOperation(*client, kUnlinkPipelineFromProject, r.ctx.get(), r.Values(), nullptr);
}

}  // namespace veskv2::sdk
