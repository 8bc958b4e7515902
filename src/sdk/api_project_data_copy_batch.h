/*
 * Declares the request objects and the service behind project data copy batches. The service
 * creates a request bound to itself, and the request's Execute() calls back into the service.
 * Creating a batch needs one step in between, setting the body, while fetching one needs only the
 * two ids.
 */
#pragma once
// ProjectDataCopyBatchApiService: server-side copy batches of project data.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_batch.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// The request classes below use the service just as a pointer target and a template argument, so
// this forward declaration is enough for them to come before its definition.
class ProjectDataCopyBatchApiService;

class ApiCreateProjectDataCopyBatchRequest
    : public RequestBuilder<ApiCreateProjectDataCopyBatchRequest, ProjectDataCopyBatchApiService> {
 public:
  ApiCreateProjectDataCopyBatchRequest(std::shared_ptr<const Context> ctx,
                                       const ProjectDataCopyBatchApiService* service, std::string projectId);
  ApiCreateProjectDataCopyBatchRequest() : ApiCreateProjectDataCopyBatchRequest(nullptr, nullptr, "") {}
  // Returns the request by value from a const method, so continue with the returned object, for
  // example by calling Execute() on it. The parameter type needs its sdk:: prefix because this
  // method has the same name and hides the type inside the class.
  ApiCreateProjectDataCopyBatchRequest CreateProjectDataCopyBatch(sdk::CreateProjectDataCopyBatch v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::ProjectDataCopyBatch> Execute() const;
};

class ApiGetProjectDataCopyBatchRequest
    : public RequestBuilder<ApiGetProjectDataCopyBatchRequest, ProjectDataCopyBatchApiService> {
 public:
  ApiGetProjectDataCopyBatchRequest(std::shared_ptr<const Context> ctx, const ProjectDataCopyBatchApiService* service,
                                    std::string projectId, std::string batchId);
  ApiGetProjectDataCopyBatchRequest() : ApiGetProjectDataCopyBatchRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectDataCopyBatch> Execute() const;
};

class ProjectDataCopyBatchApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCreateProjectDataCopyBatchRequest CreateProjectDataCopyBatch(std::shared_ptr<const Context> ctx,
                                                                  std::string projectId) const;
  ApiResult<sdk::ProjectDataCopyBatch> CreateProjectDataCopyBatchExecute(
      const ApiCreateProjectDataCopyBatchRequest& r) const;
  ApiGetProjectDataCopyBatchRequest GetProjectDataCopyBatch(std::shared_ptr<const Context> ctx, std::string projectId,
                                                            std::string batchId) const;
  ApiResult<sdk::ProjectDataCopyBatch> GetProjectDataCopyBatchExecute(const ApiGetProjectDataCopyBatchRequest& r) const;
};

}  // namespace veskv2::sdk
