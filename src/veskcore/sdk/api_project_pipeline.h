/*
 * Declares the request types and the service used to read, link and unlink the pipelines of a
 * project. A service method takes a context and ids and returns a request by value; Execute on
 * that request gives the outcome, and the service method whose name adds Execute takes the same
 * request by const reference. Requests receive a raw pointer to a const service, so the service
 * has to outlive them. The two reads return an ApiResult around a model, while link and unlink
 * return a plain ApiResponse.
 */
#pragma once
// ProjectPipelineApiService: the pipelines of a project.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_pipeline.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// The request types need the service just as a template argument and behind a pointer, so an
// incomplete type is enough until the full class at the end.
class ProjectPipelineApiService;

class ApiGetProjectPipelineInputParametersRequest
    : public RequestBuilder<ApiGetProjectPipelineInputParametersRequest, ProjectPipelineApiService> {
 public:
  ApiGetProjectPipelineInputParametersRequest(std::shared_ptr<const Context> ctx,
                                              const ProjectPipelineApiService* service, std::string projectId,
                                              std::string pipelineId);
  // Delegates with a null context, a null service and two empty ids, so a default-built request is
  // bound to no service until a real one is assigned over it.
  ApiGetProjectPipelineInputParametersRequest()
      : ApiGetProjectPipelineInputParametersRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::InputParameterList> Execute() const;
};

class ApiGetProjectPipelinesRequest : public RequestBuilder<ApiGetProjectPipelinesRequest, ProjectPipelineApiService> {
 public:
  ApiGetProjectPipelinesRequest(std::shared_ptr<const Context> ctx, const ProjectPipelineApiService* service,
                                std::string projectId);
  ApiGetProjectPipelinesRequest() : ApiGetProjectPipelinesRequest(nullptr, nullptr, "") {}
  ApiResult<sdk::ProjectPipelineList> Execute() const;
};

// Both ids are plain strings, project first and pipeline second. Swapping them still compiles, so
// check the order at the call site.
class ApiLinkPipelineToProjectRequest
    : public RequestBuilder<ApiLinkPipelineToProjectRequest, ProjectPipelineApiService> {
 public:
  ApiLinkPipelineToProjectRequest(std::shared_ptr<const Context> ctx, const ProjectPipelineApiService* service,
                                  std::string projectId, std::string pipelineId);
  ApiLinkPipelineToProjectRequest() : ApiLinkPipelineToProjectRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

class ApiUnlinkPipelineFromProjectRequest
    : public RequestBuilder<ApiUnlinkPipelineFromProjectRequest, ProjectPipelineApiService> {
 public:
  ApiUnlinkPipelineFromProjectRequest(std::shared_ptr<const Context> ctx, const ProjectPipelineApiService* service,
                                      std::string projectId, std::string pipelineId);
  ApiUnlinkPipelineFromProjectRequest() : ApiUnlinkPipelineFromProjectRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// The constructors come from ServiceBase, and the methods are const, so a const service is enough
// to build and run requests.
class ProjectPipelineApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetProjectPipelineInputParametersRequest GetProjectPipelineInputParameters(std::shared_ptr<const Context> ctx,
                                                                                std::string projectId,
                                                                                std::string pipelineId) const;
  ApiResult<sdk::InputParameterList> GetProjectPipelineInputParametersExecute(
      const ApiGetProjectPipelineInputParametersRequest& r) const;
  ApiGetProjectPipelinesRequest GetProjectPipelines(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectPipelineList> GetProjectPipelinesExecute(const ApiGetProjectPipelinesRequest& r) const;
  ApiLinkPipelineToProjectRequest LinkPipelineToProject(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string pipelineId) const;
  ApiResponse LinkPipelineToProjectExecute(const ApiLinkPipelineToProjectRequest& r) const;
  ApiUnlinkPipelineFromProjectRequest UnlinkPipelineFromProject(std::shared_ptr<const Context> ctx,
                                                                std::string projectId, std::string pipelineId) const;
  ApiResponse UnlinkPipelineFromProjectExecute(const ApiUnlinkPipelineFromProjectRequest& r) const;
};

}  // namespace veskv2::sdk
