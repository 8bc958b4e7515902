/*
 * Gives project data operations a two-step form: a request is built first and run later. A caller
 * asks ProjectDataApiService for a request, adds a body, header or query values through chained
 * setters where the operation has them, and then calls Execute, which returns either an
 * ApiResponse or an ApiResult with a typed value. The service has two methods per operation, one
 * that hands out the request and one with the Execute suffix that takes it back by const
 * reference. The service methods are const, so the details of a pending call travel in the
 * request.
 */
#pragma once
// ProjectDataApiService: the data of a project: creation, transfers, listings and item operations.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_data.h"
#include "sdk/model_transfer.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// Needed because the request classes come first and use the service both as a template argument
// and as a pointer type. The service is still incomplete at that point, so RequestBuilder must not
// depend on its size or members while these classes are being defined.
class ProjectDataApiService;

// The class passes itself to RequestBuilder so that the shared base can work with the exact
// request type. It declares no setters of its own: the context and the two ids are all that this
// operation asks for.
class ApiArchiveDataRequest : public RequestBuilder<ApiArchiveDataRequest, ProjectDataApiService> {
 public:
  // Both ids are plain strings, so the compiler does not notice swapped arguments; the project
  // comes before the data item throughout this header. The context is shared with the caller, but
  // the service is a raw pointer, which does not keep the service alive.
  ApiArchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId,
                        std::string dataId);
  // Allows a request object to exist before there is a real one, for example as a class member. It
  // has neither context nor service, so a request meant to be run should come from the service's
  // ArchiveData.
  ApiArchiveDataRequest() : ApiArchiveDataRequest(nullptr, nullptr, "", "") {}
  // Returns a plain ApiResponse, as there is no typed value for the caller to read. The delete,
  // unarchive and unlink requests have the same form.
  ApiResponse Execute() const;
};

// Works on a session that already exists, since the session id is one of the constructor
// arguments.
class ApiCompleteFolderUploadSessionRequest
    : public RequestBuilder<ApiCompleteFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  // The three strings run from the outermost to the innermost resource: project, data item,
  // session. Swapping two of them still compiles but addresses something else.
  ApiCompleteFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                        std::string projectId, std::string dataId, std::string folderUploadSessionId);
  ApiCompleteFolderUploadSessionRequest() : ApiCompleteFolderUploadSessionRequest(nullptr, nullptr, "", "", "") {}
  // The method has the same name as its body type. Inside the class the bare name finds the
  // method, so the parameter type has to be written with sdk:: in front. The other body setters
  // below need the prefix for the same reason.
  ApiCompleteFolderUploadSessionRequest CompleteFolderUploadSession(sdk::CompleteFolderUploadSession v) const {
    // Taking v by value and moving it on spares a copy when the caller passes a temporary, while a
    // caller that passes a named object keeps its own unchanged.
    return withBody(std::move(v));
  }
  // Has the same result type as ApiGetFolderUploadSessionRequest, so a caller can handle a
  // completed session and a fetched one with the same code.
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// Takes a project id but no data id, because the item does not exist yet; what to create is
// described in the body.
class ApiCreateDataInProjectRequest : public RequestBuilder<ApiCreateDataInProjectRequest, ProjectDataApiService> {
 public:
  ApiCreateDataInProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                std::string projectId);
  ApiCreateDataInProjectRequest() : ApiCreateDataInProjectRequest(nullptr, nullptr, "") {}
  // The setter is const, so the body goes into the request it returns. A chain such as
  // CreateData(d).IdempotencyKey(k).Execute() carries both values, while ignoring the returned
  // request loses the setting.
  ApiCreateDataInProjectRequest CreateData(sdk::CreateData v) const { return withBody(std::move(v)); }
  // By the usual idempotency key convention, a retry of the same creation repeats the key and a
  // different creation uses a new one. The requests that create a file or a folder together with
  // its upload access offer the same setter, also as header 0.
  ApiCreateDataInProjectRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::ProjectData> Execute() const;
};

// Form for a single item: the data id is an argument, so no body setter is needed. For several
// items there is ApiCreateDownloadUrlsForDataRequest.
class ApiCreateDownloadUrlForDataRequest
    : public RequestBuilder<ApiCreateDownloadUrlForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateDownloadUrlForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                     std::string projectId, std::string dataId);
  ApiCreateDownloadUrlForDataRequest() : ApiCreateDownloadUrlForDataRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::Download> Execute() const;
};

// Form for several items: they are named in the body instead of the arguments, so DataIdOrPathList
// has to be set before Execute or the request names no item at all.
class ApiCreateDownloadUrlsForDataRequest
    : public RequestBuilder<ApiCreateDownloadUrlsForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateDownloadUrlsForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId);
  ApiCreateDownloadUrlsForDataRequest() : ApiCreateDownloadUrlsForDataRequest(nullptr, nullptr, "") {}
  ApiCreateDownloadUrlsForDataRequest DataIdOrPathList(sdk::DataIdOrPathList v) const { return withBody(std::move(v)); }
  ApiResult<sdk::DataUrlWithPathList> Execute() const;
};

// Joins two steps in one call, and the result type covers both the new item and its credentials.
// For an item that already has an id, use ApiCreateTemporaryCredentialsForDataRequest.
class ApiCreateFileWithTemporaryCredentialsRequest
    : public RequestBuilder<ApiCreateFileWithTemporaryCredentialsRequest, ProjectDataApiService> {
 public:
  ApiCreateFileWithTemporaryCredentialsRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                               std::string projectId);
  ApiCreateFileWithTemporaryCredentialsRequest() : ApiCreateFileWithTemporaryCredentialsRequest(nullptr, nullptr, "") {}
  ApiCreateFileWithTemporaryCredentialsRequest CreateFileAndTemporaryCredentials(
      sdk::CreateFileAndTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiCreateFileWithTemporaryCredentialsRequest IdempotencyKey(std::string v) const {
    return withHeader(0, std::move(v));
  }
  ApiResult<sdk::ProjectDataAndTemporaryCredentials> Execute() const;
};

// Opens a session on an item that already has an id. The body type is the one
// ApiCreateTemporaryCredentialsForDataRequest takes as well, so a change to that type affects both
// requests.
class ApiCreateFolderUploadSessionRequest
    : public RequestBuilder<ApiCreateFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiCreateFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId, std::string dataId);
  ApiCreateFolderUploadSessionRequest() : ApiCreateFolderUploadSessionRequest(nullptr, nullptr, "", "") {}
  ApiCreateFolderUploadSessionRequest CreateTemporaryCredentials(sdk::CreateTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// Counterpart of ApiCreateFolderUploadSessionRequest for a folder that does not exist yet, which
// is why there is no data id among the arguments.
class ApiCreateFolderWithUploadSessionRequest
    : public RequestBuilder<ApiCreateFolderWithUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiCreateFolderWithUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                          std::string projectId);
  ApiCreateFolderWithUploadSessionRequest() : ApiCreateFolderWithUploadSessionRequest(nullptr, nullptr, "") {}
  ApiCreateFolderWithUploadSessionRequest CreateFolderAndTemporaryCredentials(
      sdk::CreateFolderAndTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiCreateFolderWithUploadSessionRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  // Folder and session come back together. The get and complete requests for a session need the id
  // of each, so keep both parts of this result.
  ApiResult<sdk::ProjectFolderAndUploadSession> Execute() const;
};

// Has the same arguments and body type as ApiCreateFolderUploadSessionRequest but returns
// credentials in place of a session, so there is no session id to pass to a later complete
// request.
class ApiCreateTemporaryCredentialsForDataRequest
    : public RequestBuilder<ApiCreateTemporaryCredentialsForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateTemporaryCredentialsForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                              std::string projectId, std::string dataId);
  ApiCreateTemporaryCredentialsForDataRequest()
      : ApiCreateTemporaryCredentialsForDataRequest(nullptr, nullptr, "", "") {}
  ApiCreateTemporaryCredentialsForDataRequest CreateTemporaryCredentials(sdk::CreateTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::TempCredentials> Execute() const;
};

// Separate from ApiUnlinkDataFromProjectRequest, which takes the same arguments and has the same
// result type. The compiler cannot tell a mix-up of the two from correct use, so check which one
// is meant.
class ApiDeleteDataRequest : public RequestBuilder<ApiDeleteDataRequest, ProjectDataApiService> {
 public:
  ApiDeleteDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId,
                       std::string dataId);
  ApiDeleteDataRequest() : ApiDeleteDataRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Each of the four setter groups receives this class as its template argument, so that a paging,
// sort or filter call can return this type and the chain can go on to the setter below and to
// Execute. Naming another class there would break the chain.
class ApiGetDataEligibleForLinkingRequest
    : public RequestBuilder<ApiGetDataEligibleForLinkingRequest, ProjectDataApiService>,
      public PageSetters<ApiGetDataEligibleForLinkingRequest>,
      public SortSetter<ApiGetDataEligibleForLinkingRequest>,
      public DataFilterSetters<ApiGetDataEligibleForLinkingRequest>,
      public PathFilterSetters<ApiGetDataEligibleForLinkingRequest> {
 public:
  ApiGetDataEligibleForLinkingRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId);
  ApiGetDataEligibleForLinkingRequest() : ApiGetDataEligibleForLinkingRequest(nullptr, nullptr, "") {}
  // The number selects the query parameter and belongs to this operation alone: the same filter is
  // 27 here, 23 for the children listing and 28 for the project listing. A setter copied to
  // another request needs its number checked against that operation.
  ApiGetDataEligibleForLinkingRequest NotLinkedToSample(bool v) const { return withQuery(27, v); }
  // The page type is DataPagedList, while the other two listings return ProjectDataPagedList, so
  // code written for their pages does not accept this one.
  ApiResult<sdk::DataPagedList> Execute() const;
};

// Takes the same three ids in the same order as ApiCompleteFolderUploadSessionRequest, so a caller
// that holds them can look at a session and then complete it.
class ApiGetFolderUploadSessionRequest
    : public RequestBuilder<ApiGetFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiGetFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                   std::string projectId, std::string dataId, std::string folderUploadSessionId);
  ApiGetFolderUploadSessionRequest() : ApiGetFolderUploadSessionRequest(nullptr, nullptr, "", "", "") {}
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// The result type is also the body type of ApiUpdateProjectDataRequest, so a caller can read an
// item, change the value and send it back.
class ApiGetProjectDataRequest : public RequestBuilder<ApiGetProjectDataRequest, ProjectDataApiService> {
 public:
  ApiGetProjectDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                           std::string projectId, std::string dataId);
  ApiGetProjectDataRequest() : ApiGetProjectDataRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectData> Execute() const;
};

// Here dataId names the parent whose children are listed. Paging and data filters are inherited,
// but not the sort or path filter setters, so a chain written for the other listings may not
// compile here.
class ApiGetProjectDataChildrenRequest : public RequestBuilder<ApiGetProjectDataChildrenRequest, ProjectDataApiService>,
                                         public PageSetters<ApiGetProjectDataChildrenRequest>,
                                         public DataFilterSetters<ApiGetProjectDataChildrenRequest> {
 public:
  ApiGetProjectDataChildrenRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                   std::string projectId, std::string dataId);
  ApiGetProjectDataChildrenRequest() : ApiGetProjectDataChildrenRequest(nullptr, nullptr, "", "") {}
  ApiGetProjectDataChildrenRequest NotLinkedToSample(bool v) const { return withQuery(23, v); }
  ApiResult<sdk::ProjectDataPagedList> Execute() const;
};

// Combines the same four setter groups as ApiGetDataEligibleForLinkingRequest with three setters
// of its own.
class ApiGetProjectDataListRequest : public RequestBuilder<ApiGetProjectDataListRequest, ProjectDataApiService>,
                                     public PageSetters<ApiGetProjectDataListRequest>,
                                     public SortSetter<ApiGetProjectDataListRequest>,
                                     public DataFilterSetters<ApiGetProjectDataListRequest>,
                                     public PathFilterSetters<ApiGetProjectDataListRequest> {
 public:
  ApiGetProjectDataListRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                               std::string projectId);
  ApiGetProjectDataListRequest() : ApiGetProjectDataListRequest(nullptr, nullptr, "") {}
  // The numbers 10, 28 and 30 in this class are tied to the query parameters of this one
  // operation. If those are reordered or one is inserted, the numbers here have to follow, and the
  // compiler gives no warning when they do not.
  ApiGetProjectDataListRequest NonIndexedFolders(bool v) const { return withQuery(10, v); }
  ApiGetProjectDataListRequest NotLinkedToSample(bool v) const { return withQuery(28, v); }
  // Takes a list, so one call can name several owning projects; the vector is moved on to avoid
  // copying its strings again.
  ApiGetProjectDataListRequest OwningProjectId(std::vector<std::string> v) const { return withQuery(30, std::move(v)); }
  ApiResult<sdk::ProjectDataPagedList> Execute() const;
};

// The two ids describe the link completely, so there is no body. The project id is that of the
// project receiving the item, not of the one the item comes from.
class ApiLinkDataToProjectRequest : public RequestBuilder<ApiLinkDataToProjectRequest, ProjectDataApiService> {
 public:
  ApiLinkDataToProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                              std::string projectId, std::string dataId);
  ApiLinkDataToProjectRequest() : ApiLinkDataToProjectRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectData> Execute() const;
};

// Has the same arguments and result type as ApiArchiveDataRequest, so the two can be handled alike
// by calling code.
class ApiUnarchiveDataRequest : public RequestBuilder<ApiUnarchiveDataRequest, ProjectDataApiService> {
 public:
  ApiUnarchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                          std::string projectId, std::string dataId);
  ApiUnarchiveDataRequest() : ApiUnarchiveDataRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Reverses ApiLinkDataToProjectRequest but returns only an ApiResponse, whereas linking returns
// the ProjectData.
class ApiUnlinkDataFromProjectRequest : public RequestBuilder<ApiUnlinkDataFromProjectRequest, ProjectDataApiService> {
 public:
  ApiUnlinkDataFromProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                  std::string projectId, std::string dataId);
  ApiUnlinkDataFromProjectRequest() : ApiUnlinkDataFromProjectRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

class ApiUpdateProjectDataRequest : public RequestBuilder<ApiUpdateProjectDataRequest, ProjectDataApiService> {
 public:
  ApiUpdateProjectDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                              std::string projectId, std::string dataId);
  ApiUpdateProjectDataRequest() : ApiUpdateProjectDataRequest(nullptr, nullptr, "", "") {}
  // ProjectData is the setter's name, the body type and the result type in this class, so both
  // uses of the type need the sdk:: prefix.
  ApiUpdateProjectDataRequest ProjectData(sdk::ProjectData v) const { return withBody(std::move(v)); }
  ApiResult<sdk::ProjectData> Execute() const;
};

// Has to outlive the requests it hands out, because their constructors take it as a raw pointer.
class ProjectDataApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiArchiveDataRequest ArchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                    std::string dataId) const;
  // The result type has to match that of the request's own Execute. This holds for each pair
  // below, so a change to one side means changing the other.
  ApiResponse ArchiveDataExecute(const ApiArchiveDataRequest& r) const;
  ApiCompleteFolderUploadSessionRequest CompleteFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                    std::string projectId, std::string dataId,
                                                                    std::string folderUploadSessionId) const;
  ApiResult<sdk::FolderUploadSession> CompleteFolderUploadSessionExecute(
      const ApiCompleteFolderUploadSessionRequest& r) const;
  // The body and the idempotency key are not parameters here; they are set on the returned request
  // before it is executed.
  ApiCreateDataInProjectRequest CreateDataInProject(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectData> CreateDataInProjectExecute(const ApiCreateDataInProjectRequest& r) const;
  ApiCreateDownloadUrlForDataRequest CreateDownloadUrlForData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                              std::string dataId) const;
  ApiResult<sdk::Download> CreateDownloadUrlForDataExecute(const ApiCreateDownloadUrlForDataRequest& r) const;
  ApiCreateDownloadUrlsForDataRequest CreateDownloadUrlsForData(std::shared_ptr<const Context> ctx,
                                                                std::string projectId) const;
  ApiResult<sdk::DataUrlWithPathList> CreateDownloadUrlsForDataExecute(
      const ApiCreateDownloadUrlsForDataRequest& r) const;
  ApiCreateFileWithTemporaryCredentialsRequest CreateFileWithTemporaryCredentials(std::shared_ptr<const Context> ctx,
                                                                                  std::string projectId) const;
  ApiResult<sdk::ProjectDataAndTemporaryCredentials> CreateFileWithTemporaryCredentialsExecute(
      const ApiCreateFileWithTemporaryCredentialsRequest& r) const;
  ApiCreateFolderUploadSessionRequest CreateFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                std::string projectId, std::string dataId) const;
  ApiResult<sdk::FolderUploadSession> CreateFolderUploadSessionExecute(
      const ApiCreateFolderUploadSessionRequest& r) const;
  ApiCreateFolderWithUploadSessionRequest CreateFolderWithUploadSession(std::shared_ptr<const Context> ctx,
                                                                        std::string projectId) const;
  ApiResult<sdk::ProjectFolderAndUploadSession> CreateFolderWithUploadSessionExecute(
      const ApiCreateFolderWithUploadSessionRequest& r) const;
  ApiCreateTemporaryCredentialsForDataRequest CreateTemporaryCredentialsForData(std::shared_ptr<const Context> ctx,
                                                                                std::string projectId,
                                                                                std::string dataId) const;
  ApiResult<sdk::TempCredentials> CreateTemporaryCredentialsForDataExecute(
      const ApiCreateTemporaryCredentialsForDataRequest& r) const;
  ApiDeleteDataRequest DeleteData(std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId) const;
  ApiResponse DeleteDataExecute(const ApiDeleteDataRequest& r) const;
  // Paging, sorting and filters are likewise chosen on the returned request, which keeps this
  // signature stable when a filter is added.
  ApiGetDataEligibleForLinkingRequest GetDataEligibleForLinking(std::shared_ptr<const Context> ctx,
                                                                std::string projectId) const;
  ApiResult<sdk::DataPagedList> GetDataEligibleForLinkingExecute(const ApiGetDataEligibleForLinkingRequest& r) const;
  ApiGetFolderUploadSessionRequest GetFolderUploadSession(std::shared_ptr<const Context> ctx, std::string projectId,
                                                          std::string dataId, std::string folderUploadSessionId) const;
  ApiResult<sdk::FolderUploadSession> GetFolderUploadSessionExecute(const ApiGetFolderUploadSessionRequest& r) const;
  ApiGetProjectDataRequest GetProjectData(std::shared_ptr<const Context> ctx, std::string projectId,
                                          std::string dataId) const;
  ApiResult<sdk::ProjectData> GetProjectDataExecute(const ApiGetProjectDataRequest& r) const;
  ApiGetProjectDataChildrenRequest GetProjectDataChildren(std::shared_ptr<const Context> ctx, std::string projectId,
                                                          std::string dataId) const;
  ApiResult<sdk::ProjectDataPagedList> GetProjectDataChildrenExecute(const ApiGetProjectDataChildrenRequest& r) const;
  ApiGetProjectDataListRequest GetProjectDataList(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectDataPagedList> GetProjectDataListExecute(const ApiGetProjectDataListRequest& r) const;
  ApiLinkDataToProjectRequest LinkDataToProject(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string dataId) const;
  ApiResult<sdk::ProjectData> LinkDataToProjectExecute(const ApiLinkDataToProjectRequest& r) const;
  ApiUnarchiveDataRequest UnarchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                        std::string dataId) const;
  ApiResponse UnarchiveDataExecute(const ApiUnarchiveDataRequest& r) const;
  ApiUnlinkDataFromProjectRequest UnlinkDataFromProject(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string dataId) const;
  ApiResponse UnlinkDataFromProjectExecute(const ApiUnlinkDataFromProjectRequest& r) const;
  // Takes no new values: they are supplied through ProjectData on the returned request, and the
  // update is carried out by the Execute step.
  ApiUpdateProjectDataRequest UpdateProjectData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string dataId) const;
  ApiResult<sdk::ProjectData> UpdateProjectDataExecute(const ApiUpdateProjectDataRequest& r) const;
};

}  // namespace veskv2::sdk
