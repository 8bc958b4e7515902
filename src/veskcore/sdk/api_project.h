/*
 * Declares one request class for each project call and the service that hands them out. A caller
 * asks the service for a request, chains setters on it where the call has options, and ends with
 * Execute, which leads back to the service method of the same name plus Execute. Requests point to
 * their service without owning it, so the service has to outlive them.
 */
#pragma once
// ProjectApiService: creating, reading and listing projects.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_project.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectApiService;

class ApiCreateProjectRequest : public RequestBuilder<ApiCreateProjectRequest, ProjectApiService> {
 public:
  ApiCreateProjectRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service);
  ApiCreateProjectRequest() : ApiCreateProjectRequest(nullptr, nullptr) {}
  // The sdk:: prefix is needed because this member has the same name as the model type. The setter
  // is const and returns the request by value, so use the result.
  ApiCreateProjectRequest CreateProject(sdk::CreateProject v) const { return withBody(std::move(v)); }
  ApiResult<sdk::Project> Execute() const;
};

class ApiGetProjectRequest : public RequestBuilder<ApiGetProjectRequest, ProjectApiService> {
 public:
  ApiGetProjectRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service, std::string projectId);
  ApiGetProjectRequest() : ApiGetProjectRequest(nullptr, nullptr, "") {}
  ApiResult<sdk::Project> Execute() const;
};

// Defines setters for query rows 0 to 5 only; paging and sorting, rows 6 to 9, are left to the two
// mixin bases.
class ApiGetProjectsRequest : public RequestBuilder<ApiGetProjectsRequest, ProjectApiService>,
                              public PageSetters<ApiGetProjectsRequest>,
                              public SortSetter<ApiGetProjectsRequest> {
 public:
  ApiGetProjectsRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service);
  ApiGetProjectsRequest() : ApiGetProjectsRequest(nullptr, nullptr) {}
  ApiGetProjectsRequest Search(std::string v) const { return withQuery(0, std::move(v)); }
  // Takes a vector because row 1 is of kind List.
  ApiGetProjectsRequest UserTags(std::vector<std::string> v) const { return withQuery(1, std::move(v)); }
  ApiGetProjectsRequest TechnicalTags(std::vector<std::string> v) const { return withQuery(2, std::move(v)); }
  ApiGetProjectsRequest IncludeHiddenProjects(bool v) const { return withQuery(3, v); }
  ApiGetProjectsRequest Region(std::string v) const { return withQuery(4, std::move(v)); }
  ApiGetProjectsRequest Workgroups(std::vector<std::string> v) const { return withQuery(5, std::move(v)); }
  ApiResult<sdk::ProjectPagedList> Execute() const;
};

class ProjectApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCreateProjectRequest CreateProject(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::Project> CreateProjectExecute(const ApiCreateProjectRequest& r) const;
  // The context cannot have a default here because projectId after it has none; pass nullptr to go
  // without one.
  ApiGetProjectRequest GetProject(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::Project> GetProjectExecute(const ApiGetProjectRequest& r) const;
  ApiGetProjectsRequest GetProjects(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::ProjectPagedList> GetProjectsExecute(const ApiGetProjectsRequest& r) const;
};

}  // namespace veskv2::sdk
