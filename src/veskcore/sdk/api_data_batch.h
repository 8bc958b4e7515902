#pragma once
// The copy-batch and move-batch services have one shape: a batch is created in
// a project (POST .../data<Kind>Batch with a required body) and read back by
// its id (GET .../data<Kind>Batch/{batchId}). The macros below write that
// shape once for a Kind (Copy, Move), with the names each service bears:
// ProjectData<Kind>BatchApiService, ApiCreateProjectData<Kind>BatchRequest,
// ApiGetProjectData<Kind>BatchRequest, CreateProjectData<Kind>Batch[Execute]
// and GetProjectData<Kind>Batch[Execute].
#include <memory>
#include <string>
#include <utility>

#include "sdk/model_batch.h"
#include "sdk/operation.h"

// Declares the builders and the service of one kind.
#define VESK_DATA_BATCH_API(Kind)                                                                                   \
  class ProjectData##Kind##BatchApiService;                                                                         \
                                                                                                                    \
  class ApiCreateProjectData##Kind##BatchRequest                                                                    \
      : public RequestBuilder<ApiCreateProjectData##Kind##BatchRequest, ProjectData##Kind##BatchApiService> {       \
   public:                                                                                                          \
    ApiCreateProjectData##Kind##BatchRequest(std::shared_ptr<const Context> ctx,                                    \
                                             const ProjectData##Kind##BatchApiService* service,                     \
                                             std::string projectId);                                                \
    ApiCreateProjectData##Kind##BatchRequest() : ApiCreateProjectData##Kind##BatchRequest(nullptr, nullptr, "") {}  \
    ApiCreateProjectData##Kind##BatchRequest CreateProjectData##Kind##Batch(                                        \
        sdk::CreateProjectData##Kind##Batch v) const {                                                              \
      return withBody(std::move(v));                                                                                \
    }                                                                                                               \
    ApiResult<sdk::ProjectData##Kind##Batch> Execute() const;                                                       \
  };                                                                                                                \
                                                                                                                    \
  class ApiGetProjectData##Kind##BatchRequest                                                                       \
      : public RequestBuilder<ApiGetProjectData##Kind##BatchRequest, ProjectData##Kind##BatchApiService> {          \
   public:                                                                                                          \
    ApiGetProjectData##Kind##BatchRequest(std::shared_ptr<const Context> ctx,                                       \
                                          const ProjectData##Kind##BatchApiService* service, std::string projectId, \
                                          std::string batchId);                                                     \
    ApiGetProjectData##Kind##BatchRequest() : ApiGetProjectData##Kind##BatchRequest(nullptr, nullptr, "", "") {}    \
    ApiResult<sdk::ProjectData##Kind##Batch> Execute() const;                                                       \
  };                                                                                                                \
                                                                                                                    \
  class ProjectData##Kind##BatchApiService : public ServiceBase {                                                   \
   public:                                                                                                          \
    using ServiceBase::ServiceBase;                                                                                 \
    ApiCreateProjectData##Kind##BatchRequest CreateProjectData##Kind##Batch(std::shared_ptr<const Context> ctx,     \
                                                                            std::string projectId) const;           \
    ApiResult<sdk::ProjectData##Kind##Batch> CreateProjectData##Kind##BatchExecute(                                 \
        const ApiCreateProjectData##Kind##BatchRequest& r) const;                                                   \
    ApiGetProjectData##Kind##BatchRequest GetProjectData##Kind##Batch(std::shared_ptr<const Context> ctx,           \
                                                                      std::string projectId,                        \
                                                                      std::string batchId) const;                   \
    ApiResult<sdk::ProjectData##Kind##Batch> GetProjectData##Kind##BatchExecute(                                    \
        const ApiGetProjectData##Kind##BatchRequest& r) const;                                                      \
  };

// Defines the two operations, the builders and the service of one kind.
#define VESK_DATA_BATCH_API_DEFINE(Kind)                                                                              \
  namespace {                                                                                                         \
  constexpr Operation kCreateProjectData##Kind##Batch{.service = "ProjectData" #Kind "BatchApiService",               \
                                                      .name = "CreateProjectData" #Kind "Batch",                      \
                                                      .method = "POST",                                               \
                                                      .path = "/api/projects/{projectId}/data" #Kind "Batch",         \
                                                      .body = BodyKind::Required,                                     \
                                                      .bodyField = "createProjectData" #Kind "Batch",                 \
                                                      .contentTypes = kContentJsonV3,                                 \
                                                      .accepts = kAcceptV3};                                          \
  constexpr Operation kGetProjectData##Kind##Batch{.service = "ProjectData" #Kind "BatchApiService",                  \
                                                   .name = "GetProjectData" #Kind "Batch",                            \
                                                   .method = "GET",                                                   \
                                                   .path = "/api/projects/{projectId}/data" #Kind "Batch/{batchId}",  \
                                                   .accepts = kAcceptV3};                                             \
  }                                                                                                                   \
                                                                                                                      \
  ApiCreateProjectData##Kind##BatchRequest::ApiCreateProjectData##Kind##BatchRequest(                                 \
      std::shared_ptr<const Context> ctx, const ProjectData##Kind##BatchApiService* service, std::string projectId)   \
      : RequestBuilder(std::move(ctx), service, kCreateProjectData##Kind##Batch, {std::move(projectId)}) {}           \
  ApiResult<sdk::ProjectData##Kind##Batch> ApiCreateProjectData##Kind##BatchRequest::Execute() const {                \
    return RunOn(ApiService, &ProjectData##Kind##BatchApiService::CreateProjectData##Kind##BatchExecute, *this);      \
  }                                                                                                                   \
  ApiCreateProjectData##Kind##BatchRequest ProjectData##Kind##BatchApiService::CreateProjectData##Kind##Batch(        \
      std::shared_ptr<const Context> ctx, std::string projectId) const {                                              \
    return ApiCreateProjectData##Kind##BatchRequest(std::move(ctx), this, std::move(projectId));                      \
  }                                                                                                                   \
  ApiResult<sdk::ProjectData##Kind##Batch> ProjectData##Kind##BatchApiService::CreateProjectData##Kind##BatchExecute( \
      const ApiCreateProjectData##Kind##BatchRequest& r) const {                                                      \
    return ExecuteFor<sdk::ProjectData##Kind##Batch>(*client, kCreateProjectData##Kind##Batch, r.ctx.get(),           \
                                                     r.Values());                                                     \
  }                                                                                                                   \
                                                                                                                      \
  ApiGetProjectData##Kind##BatchRequest::ApiGetProjectData##Kind##BatchRequest(                                       \
      std::shared_ptr<const Context> ctx, const ProjectData##Kind##BatchApiService* service, std::string projectId,   \
      std::string batchId)                                                                                            \
      : RequestBuilder(std::move(ctx), service, kGetProjectData##Kind##Batch,                                         \
                       {std::move(projectId), std::move(batchId)}) {}                                                 \
  ApiResult<sdk::ProjectData##Kind##Batch> ApiGetProjectData##Kind##BatchRequest::Execute() const {                   \
    return RunOn(ApiService, &ProjectData##Kind##BatchApiService::GetProjectData##Kind##BatchExecute, *this);         \
  }                                                                                                                   \
  ApiGetProjectData##Kind##BatchRequest ProjectData##Kind##BatchApiService::GetProjectData##Kind##Batch(              \
      std::shared_ptr<const Context> ctx, std::string projectId, std::string batchId) const {                         \
    return ApiGetProjectData##Kind##BatchRequest(std::move(ctx), this, std::move(projectId), std::move(batchId));     \
  }                                                                                                                   \
  ApiResult<sdk::ProjectData##Kind##Batch> ProjectData##Kind##BatchApiService::GetProjectData##Kind##BatchExecute(    \
      const ApiGetProjectData##Kind##BatchRequest& r) const {                                                         \
    return ExecuteFor<sdk::ProjectData##Kind##Batch>(*client, kGetProjectData##Kind##Batch, r.ctx.get(), r.Values()); \
  }
