/*
 * Implements the calls on a project's data: listing, reading, creating, updating, linking,
 * archiving, deleting, download URLs, temporary credentials and folder upload sessions. A call
 * consists of a constexpr Operation with verb, path and media types, a builder, and two service
 * methods. The first service method returns a builder bound to the service; the builder's Execute
 * goes through RunOn to the second, which sends the operation with the collected values. Calls
 * that yield a model use ExecuteFor, while archive, unarchive, delete and unlink use
 * ExecuteOperation and return a plain ApiResponse. The constructor and the second method have to
 * name the same Operation.
 */
#include "sdk/api_project_data.h"

#include "sdk/api_data_filters.h"

namespace veskv2::sdk {
namespace {

// The action is a suffix after a colon on the item's path. For projectId p1 and dataId d1 the
// template stands for POST /api/projects/p1/data/d1:archive. No body field or content type is set,
// so the path carries the whole request.
constexpr Operation kArchiveData{.service = "ProjectDataApiService",
                                 .name = "ArchiveData",
                                 .method = "POST",
                                 .path = "/api/projects/{projectId}/data/{dataId}:archive",
                                 .accepts = kAcceptV3};
// The :complete suffix belongs to the session, not to the data item, so three ids are needed to
// address it. A body is required as well, unlike the archive and delete actions, which are
// described by their path alone.
constexpr Operation kCompleteFolderUploadSession{
    .service = "ProjectDataApiService",
    .name = "CompleteFolderUploadSession",
    .method = "POST",
    .path = "/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{folderUploadSessionId}:complete",
    .body = BodyKind::Required,
    .bodyField = "completeFolderUploadSession",
    .contentTypes = kContentJsonV3,
    .accepts = kAcceptV3};
// A named array at namespace scope has static lifetime, so the Operation below can refer to it for
// as long as the program runs. By common convention this header lets a client repeat a create
// request without producing a second item.
constexpr std::string_view kCreateDataInProjectHeaders[] = {"Idempotency-Key"};
// There is no dataId in the path because the item does not exist yet. The same path read with GET
// is the listing in kGetProjectDataList, so the verb alone separates creating from listing.
constexpr Operation kCreateDataInProject{.service = "ProjectDataApiService",
                                         .name = "CreateDataInProject",
                                         .method = "POST",
                                         .path = "/api/projects/{projectId}/data",
                                         .headers = kCreateDataInProjectHeaders,
                                         .body = BodyKind::Required,
                                         .bodyField = "createData",
                                         .contentTypes = kContentJsonV3,
                                         .accepts = kAcceptV3};
// Uses POST although the caller wants something back, since a URL is created for the item. The
// item is fully named by the path, so no body is declared.
constexpr Operation kCreateDownloadUrlForData{.service = "ProjectDataApiService",
                                              .name = "CreateDownloadUrlForData",
                                              .method = "POST",
                                              .path = "/api/projects/{projectId}/data/{dataId}:createDownloadUrl",
                                              .accepts = kAcceptV3};
// The action sits on the data collection, so the items are named in the body instead of the path.
// It declares kContentV3, while the other operations with a body in this namespace declare
// kContentJsonV3; keep that difference when copying an entry.
constexpr Operation kCreateDownloadUrlsForData{.service = "ProjectDataApiService",
                                               .name = "CreateDownloadUrlsForData",
                                               .method = "POST",
                                               .path = "/api/projects/{projectId}/data:createDownloadUrls",
                                               .body = BodyKind::Required,
                                               .bodyField = "dataIdOrPathList",
                                               .contentTypes = kContentV3,
                                               .accepts = kAcceptV3};
// Separate from the array for CreateDataInProject although the content is equal, so the header
// list of one operation can change without touching the other.
constexpr std::string_view kCreateFileWithTemporaryCredentialsHeaders[] = {"Idempotency-Key"};
// Combines creating a file and obtaining credentials in one request. The action hangs on the
// collection because the file has no id before the call, and the body therefore has to describe
// it.
constexpr Operation kCreateFileWithTemporaryCredentials{
    .service = "ProjectDataApiService",
    .name = "CreateFileWithTemporaryCredentials",
    .method = "POST",
    .path = "/api/projects/{projectId}/data:createFileWithTemporaryCredentials",
    .headers = kCreateFileWithTemporaryCredentialsHeaders,
    .body = BodyKind::Required,
    .bodyField = "createFileAndTemporaryCredentials",
    .contentTypes = kContentJsonV3,
    .accepts = kAcceptV3};
// Opens a session on a folder that already exists, which is why dataId is in the path. The body is
// optional here, so a request without one is a valid form of this call, in contrast to
// kCreateFolderWithUploadSession.
constexpr Operation kCreateFolderUploadSession{.service = "ProjectDataApiService",
                                               .name = "CreateFolderUploadSession",
                                               .method = "POST",
                                               .path = "/api/projects/{projectId}/data/{dataId}/folderUploadSessions",
                                               .body = BodyKind::Optional,
                                               .bodyField = "createTemporaryCredentials",
                                               .contentTypes = kContentJsonV3,
                                               .accepts = kAcceptV3};
constexpr std::string_view kCreateFolderWithUploadSessionHeaders[] = {"Idempotency-Key"};
// Counterpart of kCreateFolderUploadSession for a folder that does not exist yet: the path has no
// dataId, the body becomes mandatory because it describes the folder, and an idempotency header is
// accepted because the call creates an item.
constexpr Operation kCreateFolderWithUploadSession{
    .service = "ProjectDataApiService",
    .name = "CreateFolderWithUploadSession",
    .method = "POST",
    .path = "/api/projects/{projectId}/data:createFolderWithUploadSession",
    .headers = kCreateFolderWithUploadSessionHeaders,
    .body = BodyKind::Required,
    .bodyField = "createFolderAndTemporaryCredentials",
    .contentTypes = kContentJsonV3,
    .accepts = kAcceptV3};
// Shares its body field name and optional body with kCreateFolderUploadSession, but acts on the
// item itself through a colon suffix and creates no session path below it.
constexpr Operation kCreateTemporaryCredentialsForData{
    .service = "ProjectDataApiService",
    .name = "CreateTemporaryCredentialsForData",
    .method = "POST",
    .path = "/api/projects/{projectId}/data/{dataId}:createTemporaryCredentials",
    .body = BodyKind::Optional,
    .bodyField = "createTemporaryCredentials",
    .contentTypes = kContentJsonV3,
    .accepts = kAcceptV3};
// Deletion is a POST with a :delete suffix, not the HTTP DELETE verb. Changing the verb would
// address a different operation even if the path stayed the same.
constexpr Operation kDeleteData{.service = "ProjectDataApiService",
                                .name = "DeleteData",
                                .method = "POST",
                                .path = "/api/projects/{projectId}/data/{dataId}:delete",
                                .accepts = kAcceptV3};
// Starts from the shared listing parameters and leaves two of them out, so later additions to the
// shared set reach this call too. The names are spelled as string_view so that the braced list has
// that element type and not const char pointers. The result is a named constant because the
// Operation below refers to it.
constexpr auto kGetDataEligibleForLinkingQuery =
    DataListingQueryWithout({std::string_view("nonIndexedFolders"), std::string_view("owningProjectId")});
// The literal segment eligibleForLinking stands where other paths have {dataId}, so it shares its
// shape with kGetProjectData and differs only in that last segment.
constexpr Operation kGetDataEligibleForLinking{.service = "ProjectDataApiService",
                                               .name = "GetDataEligibleForLinking",
                                               .method = "GET",
                                               .path = "/api/projects/{projectId}/data/eligibleForLinking",
                                               .query = kGetDataEligibleForLinkingQuery,
                                               .accepts = kAcceptV3};
// Same path as the completing call without its :complete suffix. Reading the session needs the
// same three ids but neither a body nor a content type.
constexpr Operation kGetFolderUploadSession{
    .service = "ProjectDataApiService",
    .name = "GetFolderUploadSession",
    .method = "GET",
    .path = "/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{folderUploadSessionId}",
    .accepts = kAcceptV3};
// This path serves three operations: GET reads the item, PUT updates it in kUpdateProjectData and
// POST links it in kLinkDataToProject. The verb is therefore what keeps them apart.
constexpr Operation kGetProjectData{.service = "ProjectDataApiService",
                                    .name = "GetProjectData",
                                    .method = "GET",
                                    .path = "/api/projects/{projectId}/data/{dataId}",
                                    .accepts = kAcceptV3};
// Leaves out more than the linking query does. The parent folder filters have no place here
// because dataId in the path already fixes the parent, and path matching, owning project and sort
// parameters are dropped as well. A parameter named in this list is not part of what the children
// operation declares.
constexpr auto kGetProjectDataChildrenQuery = DataListingQueryWithout(
    {std::string_view("filePath"), std::string_view("filePathMatchMode"), std::string_view("nonIndexedFolders"),
     std::string_view("parentFolderId"), std::string_view("parentFolderPath"), std::string_view("owningProjectId"),
     std::string_view("sort")});
// Accepts V4 as well as V3, unlike its neighbours, which list V3 only. The reply is still decoded
// into one ProjectDataPagedList, so that model has to fit whichever of the two the server picks.
constexpr Operation kGetProjectDataChildren{.service = "ProjectDataApiService",
                                            .name = "GetProjectDataChildren",
                                            .method = "GET",
                                            .path = "/api/projects/{projectId}/data/{dataId}/children",
                                            .query = kGetProjectDataChildrenQuery,
                                            .accepts = kAcceptV4V3};
// Uses the shared listing parameters unreduced, so it offers the filters that the children and
// linking queries leave out, for example nonIndexedFolders and owningProjectId.
constexpr Operation kGetProjectDataList{.service = "ProjectDataApiService",
                                        .name = "GetProjectDataList",
                                        .method = "GET",
                                        .path = "/api/projects/{projectId}/data",
                                        .query = kDataListingQuery,
                                        .accepts = kAcceptV3};
// The POST carries no body: the link is fully described by the target project and the data id in
// the path. With projectId p2 and dataId d1 it stands for POST /api/projects/p2/data/d1.
constexpr Operation kLinkDataToProject{.service = "ProjectDataApiService",
                                       .name = "LinkDataToProject",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/data/{dataId}",
                                       .accepts = kAcceptV3};
// Mirror image of kArchiveData. The two differ in the name and the path suffix, and both need the
// same pair of ids.
constexpr Operation kUnarchiveData{.service = "ProjectDataApiService",
                                   .name = "UnarchiveData",
                                   .method = "POST",
                                   .path = "/api/projects/{projectId}/data/{dataId}:unarchive",
                                   .accepts = kAcceptV3};
// Undoes a link through a :unlink suffix, although linking itself has no suffix. Without the
// suffix this request would be identical to kLinkDataToProject and do the opposite.
constexpr Operation kUnlinkDataFromProject{.service = "ProjectDataApiService",
                                           .name = "UnlinkDataFromProject",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/data/{dataId}:unlink",
                                           .accepts = kAcceptV3};
// The only PUT among these operations. The body is required and holds the item's data, while the
// path says which item it applies to.
constexpr Operation kUpdateProjectData{.service = "ProjectDataApiService",
                                       .name = "UpdateProjectData",
                                       .method = "PUT",
                                       .path = "/api/projects/{projectId}/data/{dataId}",
                                       .body = BodyKind::Required,
                                       .bodyField = "projectData",
                                       .contentTypes = kContentJsonV3,
                                       .accepts = kAcceptV3};

}  // namespace

// The ids are listed in the order of the placeholders in the path, project first and data second.
// Both are plain strings, so swapping them would still compile and address the wrong item.
ApiArchiveDataRequest::ApiArchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                             std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kArchiveData, {std::move(projectId), std::move(dataId)}) {}
// Hands the builder itself to the service, so whatever was set on it before this call is what gets
// sent.
ApiResponse ApiArchiveDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::ArchiveDataExecute, *this);
}
// Only builds the request; the call to the server waits for Execute on the result. The builder
// receives a raw pointer to this service and does not own it, so the service has to outlive the
// builder.
ApiArchiveDataRequest ProjectDataApiService::ArchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                         std::string dataId) const {
  return ApiArchiveDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResponse ProjectDataApiService::ArchiveDataExecute(const ApiArchiveDataRequest& r) const {
  // There is no model to decode, so the last argument is null and the caller gets just the
  // ApiResponse. The context is lent as a raw pointer, which stays valid because r keeps its
  // shared_ptr during the call; a null shared_ptr gives a null pointer here.
  return ExecuteOperation(*client, kArchiveData, r.ctx.get(), r.Values(), nullptr);
}

// Takes three ids of the same type, so their order is checked by nobody but the reader: project,
// data, session, as in the path. The required body is not a parameter and has to be put on the
// builder before Execute.
ApiCompleteFolderUploadSessionRequest::ApiCompleteFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                             const ProjectDataApiService* service,
                                                                             std::string projectId, std::string dataId,
                                                                             std::string folderUploadSessionId)
    : RequestBuilder(std::move(ctx), service, kCompleteFolderUploadSession,
                     {std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)}) {}
ApiResult<sdk::FolderUploadSession> ApiCompleteFolderUploadSessionRequest::Execute() const {
  // The member pointer fixes both the service method and the result type, so the return type here
  // has to match that of CompleteFolderUploadSessionExecute.
  return RunOn(ApiService, &ProjectDataApiService::CompleteFolderUploadSessionExecute, *this);
}
ApiCompleteFolderUploadSessionRequest ProjectDataApiService::CompleteFolderUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId,
    std::string folderUploadSessionId) const {
  // The strings arrive by value and are moved on, so a caller that passes temporaries pays for no
  // copy, while one that passes named strings keeps its own.
  return ApiCompleteFolderUploadSessionRequest(std::move(ctx), this, std::move(projectId), std::move(dataId),
                                               std::move(folderUploadSessionId));
}
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::CompleteFolderUploadSessionExecute(
    const ApiCompleteFolderUploadSessionRequest& r) const {
  // Returns the session model, the same type that creating and reading a session give back, so
  // callers can treat the states of a session alike.
  return ExecuteFor<sdk::FolderUploadSession>(*client, kCompleteFolderUploadSession, r.ctx.get(), r.Values());
}

// Only the project is known at this point. Body and idempotency key are further inputs that belong
// to the builder, not to this constructor.
ApiCreateDataInProjectRequest::ApiCreateDataInProjectRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectDataApiService* service,
                                                             std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateDataInProject, {std::move(projectId)}) {}
// When a create is retried under the same idempotency key, the key has to be set on the builder
// before this runs, because the request is taken from the builder as it stands.
ApiResult<sdk::ProjectData> ApiCreateDataInProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateDataInProjectExecute, *this);
}
ApiCreateDataInProjectRequest ProjectDataApiService::CreateDataInProject(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId) const {
  return ApiCreateDataInProjectRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectData> ProjectDataApiService::CreateDataInProjectExecute(
    const ApiCreateDataInProjectRequest& r) const {
  // Decodes the reply as ProjectData, the type GetProjectData also returns, so the new item can be
  // used without reading it again.
  return ExecuteFor<sdk::ProjectData>(*client, kCreateDataInProject, r.ctx.get(), r.Values());
}

// One item per request; for several items in one round trip there is CreateDownloadUrlsForData,
// which takes them in its body.
ApiCreateDownloadUrlForDataRequest::ApiCreateDownloadUrlForDataRequest(std::shared_ptr<const Context> ctx,
                                                                       const ProjectDataApiService* service,
                                                                       std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateDownloadUrlForData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::Download> ApiCreateDownloadUrlForDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateDownloadUrlForDataExecute, *this);
}
// The method is const and passes on a const pointer, so building a request leaves the service
// unchanged and several builders may be made from the same service.
ApiCreateDownloadUrlForDataRequest ProjectDataApiService::CreateDownloadUrlForData(std::shared_ptr<const Context> ctx,
                                                                                   std::string projectId,
                                                                                   std::string dataId) const {
  return ApiCreateDownloadUrlForDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::Download> ProjectDataApiService::CreateDownloadUrlForDataExecute(
    const ApiCreateDownloadUrlForDataRequest& r) const {
  // The reply is a Download object, not the content of the item; fetching the content is a
  // separate step for the caller.
  return ExecuteFor<sdk::Download>(*client, kCreateDownloadUrlForData, r.ctx.get(), r.Values());
}

// Takes no dataId, because the list of ids or paths travels in the required body and must be set
// on the builder before Execute.
ApiCreateDownloadUrlsForDataRequest::ApiCreateDownloadUrlsForDataRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateDownloadUrlsForData, {std::move(projectId)}) {}
ApiResult<sdk::DataUrlWithPathList> ApiCreateDownloadUrlsForDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateDownloadUrlsForDataExecute, *this);
}
ApiCreateDownloadUrlsForDataRequest ProjectDataApiService::CreateDownloadUrlsForData(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId) const {
  return ApiCreateDownloadUrlsForDataRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::DataUrlWithPathList> ProjectDataApiService::CreateDownloadUrlsForDataExecute(
    const ApiCreateDownloadUrlsForDataRequest& r) const {
  // The result type pairs URLs with paths, which lets the caller tell which item a URL belongs to
  // when several were requested.
  return ExecuteFor<sdk::DataUrlWithPathList>(*client, kCreateDownloadUrlsForData, r.ctx.get(), r.Values());
}

// The path has a single placeholder, so the value list holds the project id alone. What the new
// file looks like comes from the body.
ApiCreateFileWithTemporaryCredentialsRequest::ApiCreateFileWithTemporaryCredentialsRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateFileWithTemporaryCredentials, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataAndTemporaryCredentials> ApiCreateFileWithTemporaryCredentialsRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateFileWithTemporaryCredentialsExecute, *this);
}
ApiCreateFileWithTemporaryCredentialsRequest ProjectDataApiService::CreateFileWithTemporaryCredentials(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiCreateFileWithTemporaryCredentialsRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectDataAndTemporaryCredentials> ProjectDataApiService::CreateFileWithTemporaryCredentialsExecute(
    const ApiCreateFileWithTemporaryCredentialsRequest& r) const {
  // The created item and its credentials come back in one model, so no second call to
  // CreateTemporaryCredentialsForData is needed to start with the new file.
  return ExecuteFor<sdk::ProjectDataAndTemporaryCredentials>(*client, kCreateFileWithTemporaryCredentials, r.ctx.get(),
                                                             r.Values());
}

// Here dataId is the folder that receives the upload. It must name an existing item, since this
// call creates the session and not the folder.
ApiCreateFolderUploadSessionRequest::ApiCreateFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateFolderUploadSession, {std::move(projectId), std::move(dataId)}) {}
// May be called straight after the factory method, because the operation marks its body as
// optional.
ApiResult<sdk::FolderUploadSession> ApiCreateFolderUploadSessionRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateFolderUploadSessionExecute, *this);
}
ApiCreateFolderUploadSessionRequest ProjectDataApiService::CreateFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId,
                                                                                     std::string dataId) const {
  return ApiCreateFolderUploadSessionRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::CreateFolderUploadSessionExecute(
    const ApiCreateFolderUploadSessionRequest& r) const {
  // The returned session is what supplies the folderUploadSessionId that reading and completing
  // the session later ask for. The order of use is create, upload, then
  // CompleteFolderUploadSession.
  return ExecuteFor<sdk::FolderUploadSession>(*client, kCreateFolderUploadSession, r.ctx.get(), r.Values());
}

// Differs from the session-only constructor by lacking a dataId: the folder gets its id as a
// result of the call.
ApiCreateFolderWithUploadSessionRequest::ApiCreateFolderWithUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                                 const ProjectDataApiService* service,
                                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateFolderWithUploadSession, {std::move(projectId)}) {}
ApiResult<sdk::ProjectFolderAndUploadSession> ApiCreateFolderWithUploadSessionRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateFolderWithUploadSessionExecute, *this);
}
ApiCreateFolderWithUploadSessionRequest ProjectDataApiService::CreateFolderWithUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiCreateFolderWithUploadSessionRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectFolderAndUploadSession> ProjectDataApiService::CreateFolderWithUploadSessionExecute(
    const ApiCreateFolderWithUploadSessionRequest& r) const {
  // The model holds both the folder and the session, so a caller obtains the two ids needed for
  // completing the session from this one reply.
  return ExecuteFor<sdk::ProjectFolderAndUploadSession>(*client, kCreateFolderWithUploadSession, r.ctx.get(),
                                                        r.Values());
}

// The ids point at an item that exists already. For a file that has yet to be created,
// CreateFileWithTemporaryCredentials does both steps at once.
ApiCreateTemporaryCredentialsForDataRequest::ApiCreateTemporaryCredentialsForDataRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateTemporaryCredentialsForData,
                     {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::TempCredentials> ApiCreateTemporaryCredentialsForDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::CreateTemporaryCredentialsForDataExecute, *this);
}
ApiCreateTemporaryCredentialsForDataRequest ProjectDataApiService::CreateTemporaryCredentialsForData(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId) const {
  return ApiCreateTemporaryCredentialsForDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::TempCredentials> ProjectDataApiService::CreateTemporaryCredentialsForDataExecute(
    const ApiCreateTemporaryCredentialsForDataRequest& r) const {
  // Yields the credentials alone, in contrast to the file-creating call, whose reply also carries
  // the item. The values still include the body if one was set on the builder.
  return ExecuteFor<sdk::TempCredentials>(*client, kCreateTemporaryCredentialsForData, r.ctx.get(), r.Values());
}

// Has the same parameters as the archive constructor. The operation constant is the only thing
// that makes this a deletion, so a mix-up of constants would compile and act on the item in
// another way.
ApiDeleteDataRequest::ApiDeleteDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                           std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kDeleteData, {std::move(projectId), std::move(dataId)}) {}
ApiResponse ApiDeleteDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::DeleteDataExecute, *this);
}
// Calling this deletes nothing by itself; it returns a builder that can still be dropped. The
// deletion is requested when Execute is called on it.
ApiDeleteDataRequest ProjectDataApiService::DeleteData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                       std::string dataId) const {
  return ApiDeleteDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResponse ProjectDataApiService::DeleteDataExecute(const ApiDeleteDataRequest& r) const {
  // Passes null where a decoded result would go, so success or failure has to be read from the
  // returned ApiResponse.
  return ExecuteOperation(*client, kDeleteData, r.ctx.get(), r.Values(), nullptr);
}

// The project id is that of the project the data would be linked to, as it is the only id in the
// path. Filters are optional inputs of the builder and not constructor parameters.
ApiGetDataEligibleForLinkingRequest::ApiGetDataEligibleForLinkingRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetDataEligibleForLinking, {std::move(projectId)}) {}
ApiResult<sdk::DataPagedList> ApiGetDataEligibleForLinkingRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::GetDataEligibleForLinkingExecute, *this);
}
ApiGetDataEligibleForLinkingRequest ProjectDataApiService::GetDataEligibleForLinking(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId) const {
  return ApiGetDataEligibleForLinkingRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::DataPagedList> ProjectDataApiService::GetDataEligibleForLinkingExecute(
    const ApiGetDataEligibleForLinkingRequest& r) const {
  // Returns DataPagedList, whereas the listings of a project's own data return
  // ProjectDataPagedList. The two are different types and can't be exchanged in shared paging code
  // without a conversion.
  return ExecuteFor<sdk::DataPagedList>(*client, kGetDataEligibleForLinking, r.ctx.get(), r.Values());
}

// Needs the data id besides the session id, because a session is addressed below its folder and
// not on its own.
ApiGetFolderUploadSessionRequest::ApiGetFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectDataApiService* service,
                                                                   std::string projectId, std::string dataId,
                                                                   std::string folderUploadSessionId)
    : RequestBuilder(std::move(ctx), service, kGetFolderUploadSession,
                     {std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)}) {}
// Reads without changing the session, so it can be repeated, for instance to look at the session
// between creating and completing it.
ApiResult<sdk::FolderUploadSession> ApiGetFolderUploadSessionRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::GetFolderUploadSessionExecute, *this);
}
ApiGetFolderUploadSessionRequest ProjectDataApiService::GetFolderUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId,
    std::string folderUploadSessionId) const {
  return ApiGetFolderUploadSessionRequest(std::move(ctx), this, std::move(projectId), std::move(dataId),
                                          std::move(folderUploadSessionId));
}
// Takes the builder by const reference: it reads the collected values and leaves them as they are,
// so the builder itself is not altered by being run.
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::GetFolderUploadSessionExecute(
    const ApiGetFolderUploadSessionRequest& r) const {
  return ExecuteFor<sdk::FolderUploadSession>(*client, kGetFolderUploadSession, r.ctx.get(), r.Values());
}

// Shares its two ids and their order with the update and link constructors; which of the three
// happens depends on the verb in the operation constant.
ApiGetProjectDataRequest::ApiGetProjectDataRequest(std::shared_ptr<const Context> ctx,
                                                   const ProjectDataApiService* service, std::string projectId,
                                                   std::string dataId)
    : RequestBuilder(std::move(ctx), service, kGetProjectData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectData> ApiGetProjectDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::GetProjectDataExecute, *this);
}
ApiGetProjectDataRequest ProjectDataApiService::GetProjectData(std::shared_ptr<const Context> ctx,
                                                               std::string projectId, std::string dataId) const {
  return ApiGetProjectDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::ProjectData> ProjectDataApiService::GetProjectDataExecute(const ApiGetProjectDataRequest& r) const {
  // One item is decoded here. To get the items inside a folder, GetProjectDataChildren takes the
  // same two ids and returns a page instead.
  return ExecuteFor<sdk::ProjectData>(*client, kGetProjectData, r.ctx.get(), r.Values());
}

// In this call dataId is the parent whose children are listed, not an item that appears in the
// result by that id.
ApiGetProjectDataChildrenRequest::ApiGetProjectDataChildrenRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectDataApiService* service,
                                                                   std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataChildren, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectDataPagedList> ApiGetProjectDataChildrenRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::GetProjectDataChildrenExecute, *this);
}
ApiGetProjectDataChildrenRequest ProjectDataApiService::GetProjectDataChildren(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string dataId) const {
  return ApiGetProjectDataChildrenRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
// Returns one page of results. A caller that wants the full set has to repeat the request with
// other paging parameters set on the builder.
ApiResult<sdk::ProjectDataPagedList> ProjectDataApiService::GetProjectDataChildrenExecute(
    const ApiGetProjectDataChildrenRequest& r) const {
  return ExecuteFor<sdk::ProjectDataPagedList>(*client, kGetProjectDataChildren, r.ctx.get(), r.Values());
}

// Without a dataId the listing covers the project, and narrowing it to a folder is done through
// query parameters such as parentFolderId. The children call fixes the folder in the path instead.
ApiGetProjectDataListRequest::ApiGetProjectDataListRequest(std::shared_ptr<const Context> ctx,
                                                           const ProjectDataApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataList, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataPagedList> ApiGetProjectDataListRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::GetProjectDataListExecute, *this);
}
ApiGetProjectDataListRequest ProjectDataApiService::GetProjectDataList(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId) const {
  return ApiGetProjectDataListRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::ProjectDataPagedList> ProjectDataApiService::GetProjectDataListExecute(
    const ApiGetProjectDataListRequest& r) const {
  // Same result type as the children listing, so code that walks through pages can serve both
  // calls.
  return ExecuteFor<sdk::ProjectDataPagedList>(*client, kGetProjectDataList, r.ctx.get(), r.Values());
}

// The project id names the project that gains the link and the data id names the item to be
// linked. GetDataEligibleForLinking is the call that lists candidates for it.
ApiLinkDataToProjectRequest::ApiLinkDataToProjectRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectDataApiService* service, std::string projectId,
                                                         std::string dataId)
    : RequestBuilder(std::move(ctx), service, kLinkDataToProject, {std::move(projectId), std::move(dataId)}) {}
// Unlike its opposite UnlinkDataFromProject, this returns a model, so the two can't be handled
// through one return type.
ApiResult<sdk::ProjectData> ApiLinkDataToProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::LinkDataToProjectExecute, *this);
}
ApiLinkDataToProjectRequest ProjectDataApiService::LinkDataToProject(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string dataId) const {
  return ApiLinkDataToProjectRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::ProjectData> ProjectDataApiService::LinkDataToProjectExecute(
    const ApiLinkDataToProjectRequest& r) const {
  // Decodes the linked item as ProjectData, meaning the item as seen from the project it is now
  // linked to.
  return ExecuteFor<sdk::ProjectData>(*client, kLinkDataToProject, r.ctx.get(), r.Values());
}

// The ids are the ones used for archiving, so a caller that keeps them can reverse an earlier
// ArchiveData.
ApiUnarchiveDataRequest::ApiUnarchiveDataRequest(std::shared_ptr<const Context> ctx,
                                                 const ProjectDataApiService* service, std::string projectId,
                                                 std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnarchiveData, {std::move(projectId), std::move(dataId)}) {}
ApiResponse ApiUnarchiveDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::UnarchiveDataExecute, *this);
}
ApiUnarchiveDataRequest ProjectDataApiService::UnarchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                             std::string dataId) const {
  return ApiUnarchiveDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResponse ProjectDataApiService::UnarchiveDataExecute(const ApiUnarchiveDataRequest& r) const {
  // Follows the pattern of ArchiveDataExecute: a null result target and an ApiResponse as the sole
  // outcome. To see the item's new state, call GetProjectData afterwards.
  return ExecuteOperation(*client, kUnarchiveData, r.ctx.get(), r.Values(), nullptr);
}

// Both ids are needed because an item may be linked to more than one project; the project id
// selects which link is removed.
ApiUnlinkDataFromProjectRequest::ApiUnlinkDataFromProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectDataApiService* service,
                                                                 std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnlinkDataFromProject, {std::move(projectId), std::move(dataId)}) {}
ApiResponse ApiUnlinkDataFromProjectRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::UnlinkDataFromProjectExecute, *this);
}
// The context is taken by value as a shared_ptr and moved into the builder, so it stays alive
// until the builder is gone, even if the caller lets go of its own copy first.
ApiUnlinkDataFromProjectRequest ProjectDataApiService::UnlinkDataFromProject(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId,
                                                                             std::string dataId) const {
  return ApiUnlinkDataFromProjectRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResponse ProjectDataApiService::UnlinkDataFromProjectExecute(const ApiUnlinkDataFromProjectRequest& r) const {
  // Has to use kUnlinkDataFromProject and not the delete constant, which takes the same two values
  // and would remove the item instead of the link.
  return ExecuteOperation(*client, kUnlinkDataFromProject, r.ctx.get(), r.Values(), nullptr);
}

// Takes the ids only. The new content is the required body, which is set on the builder after
// UpdateProjectData returns it and before Execute.
ApiUpdateProjectDataRequest::ApiUpdateProjectDataRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectDataApiService* service, std::string projectId,
                                                         std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUpdateProjectData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectData> ApiUpdateProjectDataRequest::Execute() const {
  return RunOn(ApiService, &ProjectDataApiService::UpdateProjectDataExecute, *this);
}
ApiUpdateProjectDataRequest ProjectDataApiService::UpdateProjectData(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string dataId) const {
  return ApiUpdateProjectDataRequest(std::move(ctx), this, std::move(projectId), std::move(dataId));
}
ApiResult<sdk::ProjectData> ProjectDataApiService::UpdateProjectDataExecute(
    const ApiUpdateProjectDataRequest& r) const {
  // The reply is decoded into the same type that GetProjectData returns, so the caller sees the
  // item as the server holds it after the update and can replace its earlier copy with it.
  return ExecuteFor<sdk::ProjectData>(*client, kUpdateProjectData, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
