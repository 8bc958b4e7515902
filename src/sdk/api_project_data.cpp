/*
 * Implements the project data calls as constant Operation records with a thin request and service
 * layer over them. A service method such as ArchiveData takes a context and path ids and returns a
 * request object. Execute on that object passes it back to the service's matching Execute method,
 * which hands the record, the context and the request's collected values to ExecuteFor or
 * ExecuteOperation. Each record is used when the request is built and again when it runs, and both
 * uses must name the same one. A request keeps a plain pointer to its service, so the service has
 * to outlive it.
 */
#include "sdk/api_project_data.h"

#include "sdk/api_data_query.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kArchiveData{"ProjectDataApiService", "ArchiveData", "POST",
    "/api/projects/{projectId}/data/{dataId}:archive",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// Three ids fill this path, and the request constructor supplies them in placeholder order:
// project, data, session. With p1, d2 and s3 the path becomes
// /api/projects/p1/data/d2/folderUploadSessions/s3:complete, where the suffix joins the last id
// without a slash.
constexpr Operation kCompleteFolderUploadSession{"ProjectDataApiService", "CompleteFolderUploadSession", "POST",
    "/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{folderUploadSessionId}:complete",
    {}, {}, BodyKind::Required, "completeFolderUploadSession", kContentJsonV3, kAcceptV3};
// Shares its path with GetProjectDataList, so POST is what makes this a create and not a listing.
// The idempotency header is declared on the three operations that make a new item from a project
// id alone: this one, CreateFileWithTemporaryCredentials and CreateFolderWithUploadSession.
constexpr Operation kCreateDataInProject{"ProjectDataApiService", "CreateDataInProject", "POST",
    "/api/projects/{projectId}/data",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createData", kContentJsonV3, kAcceptV3};
// A POST without a body, since the two ids in the path already say which item is meant. The plural
// form that follows takes its items from a body instead, so its path stops at the project.
constexpr Operation kCreateDownloadUrlForData{"ProjectDataApiService", "CreateDownloadUrlForData", "POST",
    "/api/projects/{projectId}/data/{dataId}:createDownloadUrl",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// The action is attached to data itself and not to an id, because the items are named in the
// required dataIdOrPathList body. This record uses kContentV3, while the other records with a body
// use kContentJsonV3, so take care when copying a row.
constexpr Operation kCreateDownloadUrlsForData{"ProjectDataApiService", "CreateDownloadUrlsForData", "POST",
    "/api/projects/{projectId}/data:createDownloadUrls",
    {}, {}, BodyKind::Required, "dataIdOrPathList", kContentV3, kAcceptV3};
// The file has no id yet, so only the project appears in the path and the rest travels in the
// required body. The result type covers both the created data and its temporary credentials.
constexpr Operation kCreateFileWithTemporaryCredentials{"ProjectDataApiService", "CreateFileWithTemporaryCredentials", "POST",
    "/api/projects/{projectId}/data:createFileWithTemporaryCredentials",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createFileAndTemporaryCredentials", kContentJsonV3, kAcceptV3};
// Works on an item that already has a data id, unlike CreateFolderWithUploadSession, which starts
// from the project alone. The body is optional and has the same name, createTemporaryCredentials,
// as the one CreateTemporaryCredentialsForData takes.
constexpr Operation kCreateFolderUploadSession{"ProjectDataApiService", "CreateFolderUploadSession", "POST",
    "/api/projects/{projectId}/data/{dataId}/folderUploadSessions",
    {}, {}, BodyKind::Optional, "createTemporaryCredentials", kContentJsonV3, kAcceptV3};
// The body is required here, whereas CreateFolderUploadSession leaves it optional: with no data id
// in the path, the new folder has to be described in the body.
constexpr Operation kCreateFolderWithUploadSession{"ProjectDataApiService", "CreateFolderWithUploadSession", "POST",
    "/api/projects/{projectId}/data:createFolderWithUploadSession",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createFolderAndTemporaryCredentials", kContentJsonV3, kAcceptV3};
constexpr Operation kCreateTemporaryCredentialsForData{"ProjectDataApiService", "CreateTemporaryCredentialsForData", "POST",
    "/api/projects/{projectId}/data/{dataId}:createTemporaryCredentials",
    {}, {}, BodyKind::Optional, "createTemporaryCredentials", kContentJsonV3, kAcceptV3};
// Deletion is a POST with a :delete suffix, not an HTTP DELETE. Archive, unarchive and unlink
// follow the same pattern, so these four records differ only in operation name and path suffix,
// and a suffix copied from the wrong row would still compile.
constexpr Operation kDeleteData{"ProjectDataApiService", "DeleteData", "POST",
    "/api/projects/{projectId}/data/{dataId}:delete",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// Chooses this call's query parameters at compile time. The constant has to stand before the
// Operation that uses it, because a constexpr initializer can only read constants that are already
// defined.
constexpr auto kGetDataEligibleForLinkingQuery = dataquery::Select<dataquery::kEligible>();
// The literal eligibleForLinking sits where GetProjectData has its data id. A data id with exactly
// that text would give both GET operations the same path, so this word cannot serve as an ordinary
// id.
constexpr Operation kGetDataEligibleForLinking{"ProjectDataApiService", "GetDataEligibleForLinking", "GET",
    "/api/projects/{projectId}/data/eligibleForLinking",
    kGetDataEligibleForLinkingQuery, {}, BodyKind::None, "", {}, kAcceptV3};
// The path is that of CompleteFolderUploadSession without the :complete suffix, so the same three
// ids address a session in both calls.
constexpr Operation kGetFolderUploadSession{"ProjectDataApiService", "GetFolderUploadSession", "GET",
    "/api/projects/{projectId}/data/{dataId}/folderUploadSessions/{folderUploadSessionId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// Three operations share this path and are told apart by method alone: GET reads the item, PUT
// updates it and POST links it to the project. A wrong method here would therefore select another
// operation instead of an unknown path.
constexpr Operation kGetProjectData{"ProjectDataApiService", "GetProjectData", "GET",
    "/api/projects/{projectId}/data/{dataId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// The children call selects kChildren and the project-wide listing selects kList, so the
// parameters each one accepts are set separately even though both return a ProjectDataPagedList.
constexpr auto kGetProjectDataChildrenQuery = dataquery::Select<dataquery::kChildren>();
// This is the one record that uses kAcceptV4V3 in place of kAcceptV3. Its result type is the same
// as that of GetProjectDataList, so a change to ProjectDataPagedList affects calls with different
// accept lists.
constexpr Operation kGetProjectDataChildren{"ProjectDataApiService", "GetProjectDataChildren", "GET",
    "/api/projects/{projectId}/data/{dataId}/children",
    kGetProjectDataChildrenQuery, {}, BodyKind::None, "", {}, kAcceptV4V3};
constexpr auto kGetProjectDataListQuery = dataquery::Select<dataquery::kList>();
constexpr Operation kGetProjectDataList{"ProjectDataApiService", "GetProjectDataList", "GET",
    "/api/projects/{projectId}/data",
    kGetProjectDataListQuery, {}, BodyKind::None, "", {}, kAcceptV3};
// No body is declared, as the path names both sides of the link: the project id is the target and
// the data id is the item. For p1 and d2 this posts to /api/projects/p1/data/d2.
constexpr Operation kLinkDataToProject{"ProjectDataApiService", "LinkDataToProject", "POST",
    "/api/projects/{projectId}/data/{dataId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kUnarchiveData{"ProjectDataApiService", "UnarchiveData", "POST",
    "/api/projects/{projectId}/data/{dataId}:unarchive",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// Takes a project id as well as a data id because it concerns the tie between the two. It undoes
// LinkDataToProject through a suffix of its own, separate from :delete.
constexpr Operation kUnlinkDataFromProject{"ProjectDataApiService", "UnlinkDataFromProject", "POST",
    "/api/projects/{projectId}/data/{dataId}:unlink",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// The only PUT in the table. The path identifies the item and the required projectData body
// carries its new state.
constexpr Operation kUpdateProjectData{"ProjectDataApiService", "UpdateProjectData", "PUT",
    "/api/projects/{projectId}/data/{dataId}",
    {}, {}, BodyKind::Required, "projectData", kContentJsonV3, kAcceptV3};
// clang-format on

}  // namespace

// Path values form a positional list, so their order in the braces must follow the placeholders in
// the record. Both ids are strings, so a swap would compile and turn
// /api/projects/p1/data/d2:archive into /api/projects/d2/data/p1:archive.
ApiArchiveDataRequest::ApiArchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                             std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kArchiveData, {std::move(projectId), std::move(dataId)}) {}
// The call goes back through the service because the service's client does the work. The pointer
// stored at construction must therefore still be valid at this moment.
ApiResponse ApiArchiveDataRequest::Execute() const { return ApiService->ArchiveDataExecute(*this); }

// Only builds the request; the operation does not run until Execute is called. The context is
// taken by value and moved along, so the request holds its own share and the caller may drop its
// pointer in between.
ApiArchiveDataRequest ProjectDataApiService::ArchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                         std::string dataId) const {
  // The braces construct the return type directly, which works only while the request constructor
  // is not explicit. Passing this is what ties the request to the service that will later run it.
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResponse ProjectDataApiService::ArchiveDataExecute(const ApiArchiveDataRequest& r) const {
  // Whatever was set on the request reaches the call through r.Values() alone. The context is lent
  // as a raw pointer, which stays valid for the call because r still holds the shared_ptr. No
  // model type is involved here, so the result is a plain ApiResponse.
  return ExecuteOperation(*client, kArchiveData, r.ctx.get(), r.Values(), nullptr);
}

// Takes three strings in a row, so the compiler cannot catch a mix-up; the order project, data,
// session has to be kept from the service method through to this list.
ApiCompleteFolderUploadSessionRequest::ApiCompleteFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                             const ProjectDataApiService* service,
                                                                             std::string projectId, std::string dataId,
                                                                             std::string folderUploadSessionId)
    : RequestBuilder(std::move(ctx), service, kCompleteFolderUploadSession,
                     {std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)}) {}
// Execute is const and leaves the request as it was, so a second call on the same object runs the
// operation again with the same values.
ApiResult<sdk::FolderUploadSession> ApiCompleteFolderUploadSessionRequest::Execute() const {
  return ApiService->CompleteFolderUploadSessionExecute(*this);
}

ApiCompleteFolderUploadSessionRequest ProjectDataApiService::CompleteFolderUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId,
    std::string folderUploadSessionId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)};
}
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::CompleteFolderUploadSessionExecute(
    const ApiCompleteFolderUploadSessionRequest& r) const {
  // The template argument has to be spelled out because nothing in the argument list reveals the
  // result type. It must agree with the ApiResult type this method returns.
  return ExecuteFor<FolderUploadSession>(*client, kCompleteFolderUploadSession, r.ctx.get(), r.Values());
}

// Only the project id is a constructor argument. The required body has to be set on the request
// between CreateDataInProject and Execute, and so does an idempotency key if one is wanted.
ApiCreateDataInProjectRequest::ApiCreateDataInProjectRequest(std::shared_ptr<const Context> ctx,
                                                             const ProjectDataApiService* service,
                                                             std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateDataInProject, {std::move(projectId)}) {}
ApiResult<sdk::ProjectData> ApiCreateDataInProjectRequest::Execute() const {
  return ApiService->CreateDataInProjectExecute(*this);
}

ApiCreateDataInProjectRequest ProjectDataApiService::CreateDataInProject(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectData> ProjectDataApiService::CreateDataInProjectExecute(
    const ApiCreateDataInProjectRequest& r) const {
  // Yields the same ProjectData type as reading, linking and updating an item, so callers can
  // treat a new item like one they fetched.
  return ExecuteFor<ProjectData>(*client, kCreateDataInProject, r.ctx.get(), r.Values());
}

ApiCreateDownloadUrlForDataRequest::ApiCreateDownloadUrlForDataRequest(std::shared_ptr<const Context> ctx,
                                                                       const ProjectDataApiService* service,
                                                                       std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateDownloadUrlForData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::Download> ApiCreateDownloadUrlForDataRequest::Execute() const {
  return ApiService->CreateDownloadUrlForDataExecute(*this);
}

ApiCreateDownloadUrlForDataRequest ProjectDataApiService::CreateDownloadUrlForData(std::shared_ptr<const Context> ctx,
                                                                                   std::string projectId,
                                                                                   std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
// Returns one Download for the single item in the path; the plural method returns a
// DataUrlWithPathList instead.
ApiResult<sdk::Download> ProjectDataApiService::CreateDownloadUrlForDataExecute(
    const ApiCreateDownloadUrlForDataRequest& r) const {
  return ExecuteFor<Download>(*client, kCreateDownloadUrlForData, r.ctx.get(), r.Values());
}

ApiCreateDownloadUrlsForDataRequest::ApiCreateDownloadUrlsForDataRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateDownloadUrlsForData, {std::move(projectId)}) {}
ApiResult<sdk::DataUrlWithPathList> ApiCreateDownloadUrlsForDataRequest::Execute() const {
  return ApiService->CreateDownloadUrlsForDataExecute(*this);
}

// There is no parameter for the items themselves. They belong in the request body, which must be
// filled in before Execute.
ApiCreateDownloadUrlsForDataRequest ProjectDataApiService::CreateDownloadUrlsForData(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::DataUrlWithPathList> ProjectDataApiService::CreateDownloadUrlsForDataExecute(
    const ApiCreateDownloadUrlsForDataRequest& r) const {
  return ExecuteFor<DataUrlWithPathList>(*client, kCreateDownloadUrlsForData, r.ctx.get(), r.Values());
}

// Holds one path value to match the single placeholder in the record; the file's details are not
// known at this point and come with the body.
ApiCreateFileWithTemporaryCredentialsRequest::ApiCreateFileWithTemporaryCredentialsRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateFileWithTemporaryCredentials, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataAndTemporaryCredentials> ApiCreateFileWithTemporaryCredentialsRequest::Execute() const {
  return ApiService->CreateFileWithTemporaryCredentialsExecute(*this);
}

ApiCreateFileWithTemporaryCredentialsRequest ProjectDataApiService::CreateFileWithTemporaryCredentials(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectDataAndTemporaryCredentials> ProjectDataApiService::CreateFileWithTemporaryCredentialsExecute(
    const ApiCreateFileWithTemporaryCredentialsRequest& r) const {
  // The result bundles data and credentials in one object, so no second request is needed to match
  // the credentials to the new file.
  return ExecuteFor<ProjectDataAndTemporaryCredentials>(*client, kCreateFileWithTemporaryCredentials, r.ctx.get(),
                                                        r.Values());
}

ApiCreateFolderUploadSessionRequest::ApiCreateFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateFolderUploadSession, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::FolderUploadSession> ApiCreateFolderUploadSessionRequest::Execute() const {
  return ApiService->CreateFolderUploadSessionExecute(*this);
}

// The data id must already exist, for instance from an earlier CreateDataInProject call. As the
// body is optional, the returned request can be executed straight away.
ApiCreateFolderUploadSessionRequest ProjectDataApiService::CreateFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId,
                                                                                     std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::CreateFolderUploadSessionExecute(
    const ApiCreateFolderUploadSessionRequest& r) const {
  // The same FolderUploadSession type comes back from opening, reading and completing a session,
  // so one handler can serve all three.
  return ExecuteFor<FolderUploadSession>(*client, kCreateFolderUploadSession, r.ctx.get(), r.Values());
}

ApiCreateFolderWithUploadSessionRequest::ApiCreateFolderWithUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                                 const ProjectDataApiService* service,
                                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateFolderWithUploadSession, {std::move(projectId)}) {}
ApiResult<sdk::ProjectFolderAndUploadSession> ApiCreateFolderWithUploadSessionRequest::Execute() const {
  return ApiService->CreateFolderWithUploadSessionExecute(*this);
}

// Starts from the project id only, so it suits a folder that does not exist yet; for an existing
// one, CreateFolderUploadSession takes the data id.
ApiCreateFolderWithUploadSessionRequest ProjectDataApiService::CreateFolderWithUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectFolderAndUploadSession> ProjectDataApiService::CreateFolderWithUploadSessionExecute(
    const ApiCreateFolderWithUploadSessionRequest& r) const {
  // Returns the folder and its session together. Later calls on the session need the data id as
  // well as the session id, since both are part of the session path.
  return ExecuteFor<ProjectFolderAndUploadSession>(*client, kCreateFolderWithUploadSession, r.ctx.get(), r.Values());
}

ApiCreateTemporaryCredentialsForDataRequest::ApiCreateTemporaryCredentialsForDataRequest(
    std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kCreateTemporaryCredentialsForData,
                     {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::TempCredentials> ApiCreateTemporaryCredentialsForDataRequest::Execute() const {
  return ApiService->CreateTemporaryCredentialsForDataExecute(*this);
}

// With two ids and an optional body, the request is ready to run as returned; a body is set only
// when the defaults are not enough.
ApiCreateTemporaryCredentialsForDataRequest ProjectDataApiService::CreateTemporaryCredentialsForData(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResult<sdk::TempCredentials> ProjectDataApiService::CreateTemporaryCredentialsForDataExecute(
    const ApiCreateTemporaryCredentialsForDataRequest& r) const {
  return ExecuteFor<TempCredentials>(*client, kCreateTemporaryCredentialsForData, r.ctx.get(), r.Values());
}

ApiDeleteDataRequest::ApiDeleteDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                           std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kDeleteData, {std::move(projectId), std::move(dataId)}) {}
// Returns ApiResponse and not ApiResult, so there is no model object to read and the outcome has
// to be taken from the response itself.
ApiResponse ApiDeleteDataRequest::Execute() const { return ApiService->DeleteDataExecute(*this); }

ApiDeleteDataRequest ProjectDataApiService::DeleteData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                       std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResponse ProjectDataApiService::DeleteDataExecute(const ApiDeleteDataRequest& r) const {
  // The record named here must be the one given to the request constructor. Another two-id record
  // such as kArchiveData would also compile, and would then run a different action on the same
  // item.
  return ExecuteOperation(*client, kDeleteData, r.ctx.get(), r.Values(), nullptr);
}

ApiGetDataEligibleForLinkingRequest::ApiGetDataEligibleForLinkingRequest(std::shared_ptr<const Context> ctx,
                                                                         const ProjectDataApiService* service,
                                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetDataEligibleForLinking, {std::move(projectId)}) {}
ApiResult<sdk::DataPagedList> ApiGetDataEligibleForLinkingRequest::Execute() const {
  return ApiService->GetDataEligibleForLinkingExecute(*this);
}

// Takes no data id, since the call looks for candidates. Query filters are set on the returned
// request before Execute.
ApiGetDataEligibleForLinkingRequest ProjectDataApiService::GetDataEligibleForLinking(std::shared_ptr<const Context> ctx,
                                                                                     std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::DataPagedList> ProjectDataApiService::GetDataEligibleForLinkingExecute(
    const ApiGetDataEligibleForLinkingRequest& r) const {
  // The result is a DataPagedList, not the ProjectDataPagedList used by the other two listings, so
  // code written for those pages does not accept this one unchanged.
  return ExecuteFor<DataPagedList>(*client, kGetDataEligibleForLinking, r.ctx.get(), r.Values());
}

ApiGetFolderUploadSessionRequest::ApiGetFolderUploadSessionRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectDataApiService* service,
                                                                   std::string projectId, std::string dataId,
                                                                   std::string folderUploadSessionId)
    : RequestBuilder(std::move(ctx), service, kGetFolderUploadSession,
                     {std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)}) {}
ApiResult<sdk::FolderUploadSession> ApiGetFolderUploadSessionRequest::Execute() const {
  return ApiService->GetFolderUploadSessionExecute(*this);
}

ApiGetFolderUploadSessionRequest ProjectDataApiService::GetFolderUploadSession(
    std::shared_ptr<const Context> ctx, std::string projectId, std::string dataId,
    std::string folderUploadSessionId) const {
  // The arguments move on in the same order as they arrived. Each string is a separate parameter
  // moved once, so none is read after it has been emptied.
  return {std::move(ctx), this, std::move(projectId), std::move(dataId), std::move(folderUploadSessionId)};
}
ApiResult<sdk::FolderUploadSession> ProjectDataApiService::GetFolderUploadSessionExecute(
    const ApiGetFolderUploadSessionRequest& r) const {
  return ExecuteFor<FolderUploadSession>(*client, kGetFolderUploadSession, r.ctx.get(), r.Values());
}

ApiGetProjectDataRequest::ApiGetProjectDataRequest(std::shared_ptr<const Context> ctx,
                                                   const ProjectDataApiService* service, std::string projectId,
                                                   std::string dataId)
    : RequestBuilder(std::move(ctx), service, kGetProjectData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectData> ApiGetProjectDataRequest::Execute() const {
  return ApiService->GetProjectDataExecute(*this);
}

ApiGetProjectDataRequest ProjectDataApiService::GetProjectData(std::shared_ptr<const Context> ctx,
                                                               std::string projectId, std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
// Reads one item by its two ids; the record declares no query or body, so those ids are all the
// input it needs.
ApiResult<sdk::ProjectData> ProjectDataApiService::GetProjectDataExecute(const ApiGetProjectDataRequest& r) const {
  return ExecuteFor<ProjectData>(*client, kGetProjectData, r.ctx.get(), r.Values());
}

ApiGetProjectDataChildrenRequest::ApiGetProjectDataChildrenRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectDataApiService* service,
                                                                   std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataChildren, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectDataPagedList> ApiGetProjectDataChildrenRequest::Execute() const {
  return ApiService->GetProjectDataChildrenExecute(*this);
}

// The data id names the parent whose children are listed, not an item to be returned itself.
ApiGetProjectDataChildrenRequest ProjectDataApiService::GetProjectDataChildren(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResult<sdk::ProjectDataPagedList> ProjectDataApiService::GetProjectDataChildrenExecute(
    const ApiGetProjectDataChildrenRequest& r) const {
  // Returns a single page per call. To read on, set the paging values on a request and execute it
  // again.
  return ExecuteFor<ProjectDataPagedList>(*client, kGetProjectDataChildren, r.ctx.get(), r.Values());
}

ApiGetProjectDataListRequest::ApiGetProjectDataListRequest(std::shared_ptr<const Context> ctx,
                                                           const ProjectDataApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetProjectDataList, {std::move(projectId)}) {}
ApiResult<sdk::ProjectDataPagedList> ApiGetProjectDataListRequest::Execute() const {
  return ApiService->GetProjectDataListExecute(*this);
}

// Lists across the project, so no parent id is asked for; GetProjectDataChildren is the call that
// narrows to one parent.
ApiGetProjectDataListRequest ProjectDataApiService::GetProjectDataList(std::shared_ptr<const Context> ctx,
                                                                       std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::ProjectDataPagedList> ProjectDataApiService::GetProjectDataListExecute(
    const ApiGetProjectDataListRequest& r) const {
  return ExecuteFor<ProjectDataPagedList>(*client, kGetProjectDataList, r.ctx.get(), r.Values());
}

ApiLinkDataToProjectRequest::ApiLinkDataToProjectRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectDataApiService* service, std::string projectId,
                                                         std::string dataId)
    : RequestBuilder(std::move(ctx), service, kLinkDataToProject, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectData> ApiLinkDataToProjectRequest::Execute() const {
  return ApiService->LinkDataToProjectExecute(*this);
}

// The project id is the project receiving the link, not the one the data comes from. The source
// project is not among the parameters.
ApiLinkDataToProjectRequest ProjectDataApiService::LinkDataToProject(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResult<sdk::ProjectData> ProjectDataApiService::LinkDataToProjectExecute(
    const ApiLinkDataToProjectRequest& r) const {
  // Unlike unlinking, which gives a bare ApiResponse, linking returns the item as ProjectData.
  return ExecuteFor<ProjectData>(*client, kLinkDataToProject, r.ctx.get(), r.Values());
}

ApiUnarchiveDataRequest::ApiUnarchiveDataRequest(std::shared_ptr<const Context> ctx,
                                                 const ProjectDataApiService* service, std::string projectId,
                                                 std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnarchiveData, {std::move(projectId), std::move(dataId)}) {}
ApiResponse ApiUnarchiveDataRequest::Execute() const { return ApiService->UnarchiveDataExecute(*this); }

// Takes the same two ids as ArchiveData, so the pair used to archive an item also brings it back.
ApiUnarchiveDataRequest ProjectDataApiService::UnarchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                             std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResponse ProjectDataApiService::UnarchiveDataExecute(const ApiUnarchiveDataRequest& r) const {
  return ExecuteOperation(*client, kUnarchiveData, r.ctx.get(), r.Values(), nullptr);
}

ApiUnlinkDataFromProjectRequest::ApiUnlinkDataFromProjectRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectDataApiService* service,
                                                                 std::string projectId, std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUnlinkDataFromProject, {std::move(projectId), std::move(dataId)}) {}
ApiResponse ApiUnlinkDataFromProjectRequest::Execute() const { return ApiService->UnlinkDataFromProjectExecute(*this); }

// Both ids are needed to name one link. The project id here is the one that was given to
// LinkDataToProject.
ApiUnlinkDataFromProjectRequest ProjectDataApiService::UnlinkDataFromProject(std::shared_ptr<const Context> ctx,
                                                                             std::string projectId,
                                                                             std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResponse ProjectDataApiService::UnlinkDataFromProjectExecute(const ApiUnlinkDataFromProjectRequest& r) const {
  return ExecuteOperation(*client, kUnlinkDataFromProject, r.ctx.get(), r.Values(), nullptr);
}

ApiUpdateProjectDataRequest::ApiUpdateProjectDataRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectDataApiService* service, std::string projectId,
                                                         std::string dataId)
    : RequestBuilder(std::move(ctx), service, kUpdateProjectData, {std::move(projectId), std::move(dataId)}) {}
ApiResult<sdk::ProjectData> ApiUpdateProjectDataRequest::Execute() const {
  return ApiService->UpdateProjectDataExecute(*this);
}

// The ids choose the item and the new content is set on the returned request. Since the body is
// required, a request executed straight from this method is incomplete.
ApiUpdateProjectDataRequest ProjectDataApiService::UpdateProjectData(std::shared_ptr<const Context> ctx,
                                                                     std::string projectId, std::string dataId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(dataId)};
}
ApiResult<sdk::ProjectData> ProjectDataApiService::UpdateProjectDataExecute(
    const ApiUpdateProjectDataRequest& r) const {
  // The updated item comes back as ProjectData, so callers can use this result instead of reading
  // the item again.
  return ExecuteFor<ProjectData>(*client, kUpdateProjectData, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
