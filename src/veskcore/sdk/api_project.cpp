/*
 * Creates a project, reads one by id and lists many, each through a constant Operation. The
 * service method builds a request, the request's Execute goes through RunOn to the matching
 * service method, and that passes the operation and the collected values to ExecuteFor. The
 * constant is named twice, in the request constructor and in the service method, and both must
 * agree, or the values would be read against the wrong description.
 */
#include "sdk/api_project.h"

namespace veskv2::sdk {
namespace {

// The body is Required, so the request's CreateProject setter has to be called before Execute.
// Designated initialisers must keep the member order of Operation, which fixes where a new entry
// can go.
constexpr Operation kCreateProject{.service = "ProjectApiService",
                                   .name = "CreateProject",
                                   .method = "POST",
                                   .path = "/api/projects",
                                   .body = BodyKind::Required,
                                   .bodyField = "createProject",
                                   .contentTypes = kContentJsonV3,
                                   .accepts = kAcceptV3};
constexpr Operation kGetProject{.service = "ProjectApiService",
                                .name = "GetProject",
                                .method = "GET",
                                .path = "/api/projects/{projectId}",
                                .accepts = kAcceptV3};
// The row order is a contract with the setters in the header, which address rows by index:
// IncludeHiddenProjects calls withQuery(3, v), the fourth row, of kind Bool. A row inserted in
// front would shift the ones behind it while the setters kept their old numbers, so a region could
// go out as another parameter.
constexpr QueryParam kGetProjectsQuery[] = {
    {"search", QueryKind::String},      {"userTags", QueryKind::List},
    {"technicalTags", QueryKind::List}, {"includeHiddenProjects", QueryKind::Bool},
    {"region", QueryKind::String},      {"workgroups", QueryKind::List},
    {"pageOffset", QueryKind::String},  {"pageToken", QueryKind::String},
    {"pageSize", QueryKind::String},    {"sort", QueryKind::String},
};
constexpr Operation kGetProjects{.service = "ProjectApiService",
                                 .name = "GetProjects",
                                 .method = "GET",
                                 .path = "/api/projects",
                                 .query = kGetProjectsQuery,
                                 .accepts = kAcceptV3};

}  // namespace

ApiCreateProjectRequest::ApiCreateProjectRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service)
    : RequestBuilder(std::move(ctx), service, kCreateProject, {}) {}
ApiResult<sdk::Project> ApiCreateProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectApiService::CreateProjectExecute, *this);
}
ApiCreateProjectRequest ProjectApiService::CreateProject(std::shared_ptr<const Context> ctx) const {
  return ApiCreateProjectRequest(std::move(ctx), this);
}
ApiResult<sdk::Project> ProjectApiService::CreateProjectExecute(const ApiCreateProjectRequest& r) const {
  return ExecuteFor<sdk::Project>(*client, kCreateProject, r.ctx.get(), r.Values());
}

// The one path value fills {projectId}; with the id p1 the path becomes /api/projects/p1.
ApiGetProjectRequest::ApiGetProjectRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service,
                                           std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProject, {std::move(projectId)}) {}
ApiResult<sdk::Project> ApiGetProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectApiService::GetProjectExecute, *this);
}
ApiGetProjectRequest ProjectApiService::GetProject(std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiGetProjectRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::Project> ProjectApiService::GetProjectExecute(const ApiGetProjectRequest& r) const {
  return ExecuteFor<sdk::Project>(*client, kGetProject, r.ctx.get(), r.Values());
}

ApiGetProjectsRequest::ApiGetProjectsRequest(std::shared_ptr<const Context> ctx, const ProjectApiService* service)
    : RequestBuilder(std::move(ctx), service, kGetProjects, {}) {}
ApiResult<sdk::ProjectPagedList> ApiGetProjectsRequest::Execute() const {
  return RunOn(ApiService, &ProjectApiService::GetProjectsExecute, *this);
}
ApiGetProjectsRequest ProjectApiService::GetProjects(std::shared_ptr<const Context> ctx) const {
  // Sets no filter; search, tags, region and paging are added afterwards through the setters of
  // the returned request.
  return ApiGetProjectsRequest(std::move(ctx), this);
}
ApiResult<sdk::ProjectPagedList> ProjectApiService::GetProjectsExecute(const ApiGetProjectsRequest& r) const {
  return ExecuteFor<sdk::ProjectPagedList>(*client, kGetProjects, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
