/*
 * Lists the pipelines of a project, reads the input parameters of one of them, and links or
 * unlinks a pipeline. The service methods without the Execute suffix just pack the context and ids
 * into a request; nothing is sent until the request's Execute() passes it to the service method
 * with that suffix. The two reads return a decoded list in an ApiResult, while link and unlink
 * return a bare ApiResponse. No call here takes a body or query parameters, so the ids in the path
 * are the whole input.
 */
#include "sdk/api_project_pipeline.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kGetProjectPipelineInputParameters{"ProjectPipelineApiService", "GetProjectPipelineInputParameters", "GET",
    "/api/projects/{projectId}/pipelines/{pipelineId}/inputParameters",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// These initializers are positional, unlike the designated ones used for other services. After the
// path come two empty slots for query and headers, then body kind, body field, content types and
// accepts. A member inserted into the middle of Operation would shift the values that follow it,
// so this block has to be updated along with the struct.
constexpr Operation kGetProjectPipelines{"ProjectPipelineApiService", "GetProjectPipelines", "GET",
    "/api/projects/{projectId}/pipelines",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kLinkPipelineToProject{"ProjectPipelineApiService", "LinkPipelineToProject", "POST",
    "/api/projects/{projectId}/pipelines/{pipelineId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// Has the same path as kLinkPipelineToProject; the HTTP method alone decides between linking
// (POST) and unlinking (DELETE).
constexpr Operation kUnlinkPipelineFromProject{"ProjectPipelineApiService", "UnlinkPipelineFromProject", "DELETE",
    "/api/projects/{projectId}/pipelines/{pipelineId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// clang-format on

}  // namespace

// The first id fills {projectId} and the second {pipelineId}, so "p1" and "l2" stand for
// /api/projects/p1/pipelines/l2/inputParameters.
ApiGetProjectPipelineInputParametersRequest::ApiGetProjectPipelineInputParametersRequest(
    std::shared_ptr<const Context> ctx, const ProjectPipelineApiService* service, std::string projectId,
    std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kGetProjectPipelineInputParameters,
                     {std::move(projectId), std::move(pipelineId)}) {}
ApiResult<sdk::InputParameterList> ApiGetProjectPipelineInputParametersRequest::Execute() const {
  return ApiService->GetProjectPipelineInputParametersExecute(*this);
}

ApiGetProjectPipelineInputParametersRequest ProjectPipelineApiService::GetProjectPipelineInputParameters(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string pipelineId) const {
  // The braces construct the returned request in place from the constructor's parameters. This
  // works only while that constructor is not marked explicit.
  return {std::move(ctx), this, std::move(projectId), std::move(pipelineId)};
}
ApiResult<sdk::InputParameterList> ProjectPipelineApiService::GetProjectPipelineInputParametersExecute(
    const ApiGetProjectPipelineInputParametersRequest& r) const {
  return ExecuteFor<InputParameterList>(*client, kGetProjectPipelineInputParameters, r.ctx.get(), r.Values());
}

// Takes a project id alone because the path has a single placeholder; the list must hold exactly
// as many values as the path has placeholders.
ApiGetProjectPipelinesRequest::ApiGetProjectPipelinesRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectPipelineApiService* service,
                                                             std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectPipelines, {std::move(projectId)}) {}
ApiResult<sdk::ProjectPipelineList> ApiGetProjectPipelinesRequest::Execute() const {
  return ApiService->GetProjectPipelinesExecute(*this);
}

ApiGetProjectPipelinesRequest ProjectPipelineApiService::GetProjectPipelines(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectPipelineList> ProjectPipelineApiService::GetProjectPipelinesExecute(
    const ApiGetProjectPipelinesRequest& r) const {
  // The template argument selects the model for the reply and has to agree with the type inside
  // the declared ApiResult.
  return ExecuteFor<ProjectPipelineList>(*client, kGetProjectPipelines, r.ctx.get(), r.Values());
}

ApiLinkPipelineToProjectRequest::ApiLinkPipelineToProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectPipelineApiService* service,
                                                                 std::string projectId, std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kLinkPipelineToProject, {std::move(projectId), std::move(pipelineId)}) {}
ApiResponse ApiLinkPipelineToProjectRequest::Execute() const { return ApiService->LinkPipelineToProjectExecute(*this); }

ApiLinkPipelineToProjectRequest ProjectPipelineApiService::LinkPipelineToProject(std::shared_ptr<const Context> ctx,
                                                                                 std::string projectId,
                                                                                 std::string pipelineId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(pipelineId)};
}
ApiResponse ProjectPipelineApiService::LinkPipelineToProjectExecute(const ApiLinkPipelineToProjectRequest& r) const {
  // Linking yields no model, so this calls ExecuteOperation directly and passes nullptr in the
  // last place, where ExecuteFor is used for calls that return one.
  return ExecuteOperation(*client, kLinkPipelineToProject, r.ctx.get(), r.Values(), nullptr);
}

// The argument list is identical to that of the link request, so the operation constant named here
// is what makes this request an unlink.
ApiUnlinkPipelineFromProjectRequest::ApiUnlinkPipelineFromProjectRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectPipelineApiService* service,
                                                                         std::string projectId, std::string pipelineId)
    : RequestBuilder(std::move(ctx), service, kUnlinkPipelineFromProject,
                     {std::move(projectId), std::move(pipelineId)}) {}
ApiResponse ApiUnlinkPipelineFromProjectRequest::Execute() const {
  return ApiService->UnlinkPipelineFromProjectExecute(*this);
}

ApiUnlinkPipelineFromProjectRequest ProjectPipelineApiService::UnlinkPipelineFromProject(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string pipelineId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(pipelineId)};
}
ApiResponse ProjectPipelineApiService::UnlinkPipelineFromProjectExecute(
    const ApiUnlinkPipelineFromProjectRequest& r) const {
  return ExecuteOperation(*client, kUnlinkPipelineFromProject, r.ctx.get(), r.Values(), nullptr);
}

}  // namespace veskv2::sdk
