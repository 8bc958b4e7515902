/*
 * Declares the two requests for project data move batches and the service that creates and runs
 * them. A caller asks the service for a request, adds the body when creating a batch, and then
 * calls Execute(), which leads back to the service.
 */
#pragma once
// ProjectDataMoveBatchApiService: server-side move batches of project data.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_batch.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectDataMoveBatchApiService;

// The class passes itself to RequestBuilder as a template argument, which lets the base's shared
// setters hand back this type instead of a base type.
class ApiCreateProjectDataMoveBatchRequest
    : public RequestBuilder<ApiCreateProjectDataMoveBatchRequest, ProjectDataMoveBatchApiService> {
 public:
  ApiCreateProjectDataMoveBatchRequest(std::shared_ptr<const Context> ctx,
                                       const ProjectDataMoveBatchApiService* service, std::string projectId);
  // Builds an empty request with no context, no service and an empty project id. One bound to a
  // service comes from the service's CreateProjectDataMoveBatch().
  ApiCreateProjectDataMoveBatchRequest() : ApiCreateProjectDataMoveBatchRequest(nullptr, nullptr, "") {}
  ApiCreateProjectDataMoveBatchRequest CreateProjectDataMoveBatch(sdk::CreateProjectDataMoveBatch v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::ProjectDataMoveBatch> Execute() const;
};

class ApiGetProjectDataMoveBatchRequest
    : public RequestBuilder<ApiGetProjectDataMoveBatchRequest, ProjectDataMoveBatchApiService> {
 public:
  ApiGetProjectDataMoveBatchRequest(std::shared_ptr<const Context> ctx, const ProjectDataMoveBatchApiService* service,
                                    std::string projectId, std::string batchId);
  ApiGetProjectDataMoveBatchRequest() : ApiGetProjectDataMoveBatchRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectDataMoveBatch> Execute() const;
};

// Requests keep a plain pointer to the service that made them, so a service object must outlive
// the requests still waiting to be executed.
class ProjectDataMoveBatchApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCreateProjectDataMoveBatchRequest CreateProjectDataMoveBatch(std::shared_ptr<const Context> ctx,
                                                                  std::string projectId) const;
  ApiResult<sdk::ProjectDataMoveBatch> CreateProjectDataMoveBatchExecute(
      const ApiCreateProjectDataMoveBatchRequest& r) const;
  ApiGetProjectDataMoveBatchRequest GetProjectDataMoveBatch(std::shared_ptr<const Context> ctx, std::string projectId,
                                                            std::string batchId) const;
  ApiResult<sdk::ProjectDataMoveBatch> GetProjectDataMoveBatchExecute(const ApiGetProjectDataMoveBatchRequest& r) const;
};

}  // namespace veskv2::sdk
