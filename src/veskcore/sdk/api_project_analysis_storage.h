/*
 * Splits the call in two: a request object gathers the inputs, and a service both creates that
 * object and carries it out.
 */
#pragma once
// ProjectAnalysisStorageApiService: analysis storage options of a project.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_analysis_storage.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// Declared early because the request uses the service as a template argument and a pointer type
// before its definition.
class ProjectAnalysisStorageApiService;

class ApiGetProjectAnalysisStorageOptionsRequest
    : public RequestBuilder<ApiGetProjectAnalysisStorageOptionsRequest, ProjectAnalysisStorageApiService> {
 public:
  ApiGetProjectAnalysisStorageOptionsRequest(std::shared_ptr<const Context> ctx,
                                             const ProjectAnalysisStorageApiService* service, std::string projectId);
  // Context and service are both null here, so the object names no service for Execute to run on.
  ApiGetProjectAnalysisStorageOptionsRequest() : ApiGetProjectAnalysisStorageOptionsRequest(nullptr, nullptr, "") {}
  ApiResult<sdk::AnalysisStorageListV4> Execute() const;
};

class ProjectAnalysisStorageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiGetProjectAnalysisStorageOptionsRequest GetProjectAnalysisStorageOptions(std::shared_ptr<const Context> ctx,
                                                                              std::string projectId) const;
  // Normally reached through the request's Execute, which passes itself as r.
  ApiResult<sdk::AnalysisStorageListV4> GetProjectAnalysisStorageOptionsExecute(
      const ApiGetProjectAnalysisStorageOptionsRequest& r) const;
};

}  // namespace veskv2::sdk
