/*
 * Declares a fluent client for the data operations of a project: one request builder per
 * operation, plus the service that hands the builders out. A service method takes the context and
 * the ids and returns a builder; the caller chains setters on it and ends with Execute(), whose
 * result type matches that of the service's method of the same name ending in Execute. Setters are
 * const and return a builder by value, so a chain must carry on from the returned object. Query
 * and header values are addressed by slot number, and those numbers belong to one builder and
 * differ between builders.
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

// The builders and the service refer to each other, so the name has to exist before the first
// builder. An incomplete type is enough here, since the builders use it as a template argument and
// through a pointer.
class ProjectDataApiService;

// The class passes itself to RequestBuilder as a template argument, which lets the shared base
// work in terms of this concrete type. The operation is described by the two ids alone, so there
// are no setters for a body, a header or a query.
class ApiArchiveDataRequest : public RequestBuilder<ApiArchiveDataRequest, ProjectDataApiService> {
 public:
  // Both ids are plain strings, so swapping projectId and dataId still compiles; keep the order
  // project first, then data. The service comes in as a raw pointer with no ownership, so it
  // should outlive the request, while the context is shared through its shared_ptr.
  ApiArchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId,
                        std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiArchiveDataRequest() : ApiArchiveDataRequest(nullptr, nullptr, "", "") {}
  // Declared without a body because ProjectDataApiService is still incomplete at this point and
  // its methods can't be called yet. ApiResponse, unlike ApiResult, names no model type: archive,
  // unarchive, delete and unlink all return it.
  ApiResponse Execute() const;
};

// Needs three ids, since a session is addressed within a data item, which is addressed within a
// project. ApiGetFolderUploadSessionRequest takes the same three in the same order.
class ApiCompleteFolderUploadSessionRequest
    : public RequestBuilder<ApiCompleteFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  // Three strings in a row give the compiler no way to notice a mix-up; the order runs from the
  // outermost id to the innermost.
  ApiCompleteFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                        std::string projectId, std::string dataId, std::string folderUploadSessionId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCompleteFolderUploadSessionRequest() : ApiCompleteFolderUploadSessionRequest(nullptr, nullptr, "", "", "") {}
  // The method has the same name as its parameter type. Inside the class the bare name finds the
  // method, so the sdk:: prefix is needed to reach the model.
  ApiCompleteFolderUploadSessionRequest CompleteFolderUploadSession(sdk::CompleteFolderUploadSession v) const {
    // v is already the method's own copy, so moving it on avoids a second copy of the model. A
    // caller who passes a temporary or a moved object need not pay for a copy at all.
    return withBody(std::move(v));
  }
  // Gives back the same model as creating or reading a session, so callers can handle the three
  // results with one piece of code.
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// Takes a project id but no data id, because the item does not exist until the call succeeds. What
// to create goes in the body.
class ApiCreateDataInProjectRequest : public RequestBuilder<ApiCreateDataInProjectRequest, ProjectDataApiService> {
 public:
  ApiCreateDataInProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateDataInProjectRequest() : ApiCreateDataInProjectRequest(nullptr, nullptr, "") {}
  // Returns a builder instead of changing this one. For example, r.CreateData(d) as a statement of
  // its own drops the result, while r = r.CreateData(d) or a chain ending in Execute() keeps it.
  ApiCreateDataInProjectRequest CreateData(sdk::CreateData v) const { return withBody(std::move(v)); }
  // Header slots are counted apart from query slots: 0 here is a header, while 0 in the listing
  // builders is the FullText query value. An idempotency key is by convention repeated when the
  // same create is retried and changed for a different create.
  ApiCreateDataInProjectRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  // The created item comes back as the same model that reading, linking and updating an item
  // return.
  ApiResult<sdk::ProjectData> Execute() const;
};

// Covers one item, named by its id in the constructor, and so needs no body. For several items in
// one call there is ApiCreateDownloadUrlsForDataRequest.
class ApiCreateDownloadUrlForDataRequest
    : public RequestBuilder<ApiCreateDownloadUrlForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateDownloadUrlForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                     std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateDownloadUrlForDataRequest() : ApiCreateDownloadUrlForDataRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::Download> Execute() const;
};

// The plural form: the constructor takes just the project id, and the items to cover travel in the
// body instead.
class ApiCreateDownloadUrlsForDataRequest
    : public RequestBuilder<ApiCreateDownloadUrlsForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateDownloadUrlsForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateDownloadUrlsForDataRequest() : ApiCreateDownloadUrlsForDataRequest(nullptr, nullptr, "") {}
  // Carries the whole selection in one model. A second call supplies a whole new list and does not
  // take single entries to add, so build the full list before calling.
  ApiCreateDownloadUrlsForDataRequest DataIdOrPathList(sdk::DataIdOrPathList v) const { return withBody(std::move(v)); }
  ApiResult<sdk::DataUrlWithPathList> Execute() const;
};

// Combines in one request what ApiCreateDataInProjectRequest and
// ApiCreateTemporaryCredentialsForDataRequest do in two, so the caller needs no data id in
// between.
class ApiCreateFileWithTemporaryCredentialsRequest
    : public RequestBuilder<ApiCreateFileWithTemporaryCredentialsRequest, ProjectDataApiService> {
 public:
  ApiCreateFileWithTemporaryCredentialsRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                               std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateFileWithTemporaryCredentialsRequest() : ApiCreateFileWithTemporaryCredentialsRequest(nullptr, nullptr, "") {}
  // The body type is specific to this operation: it covers both the file and the credentials, so
  // neither CreateData nor CreateTemporaryCredentials can be passed in its place.
  ApiCreateFileWithTemporaryCredentialsRequest CreateFileAndTemporaryCredentials(
      sdk::CreateFileAndTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  // Uses header slot 0, as the other two builders with an idempotency key do. The key is
  // independent of the body, so the two setters can be chained in either order.
  ApiCreateFileWithTemporaryCredentialsRequest IdempotencyKey(std::string v) const {
    return withHeader(0, std::move(v));
  }
  // One model holds both parts of the outcome, the project data and the credentials, so a caller
  // takes both from a single result.
  ApiResult<sdk::ProjectDataAndTemporaryCredentials> Execute() const;
};

// Opens a session on a data item that already has an id. To create the folder in the same step,
// use ApiCreateFolderWithUploadSessionRequest, which takes no data id.
class ApiCreateFolderUploadSessionRequest
    : public RequestBuilder<ApiCreateFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiCreateFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateFolderUploadSessionRequest() : ApiCreateFolderUploadSessionRequest(nullptr, nullptr, "", "") {}
  // Takes the same body model as ApiCreateTemporaryCredentialsForDataRequest although the result
  // is a session. A change to that model therefore affects both operations.
  ApiCreateFolderUploadSessionRequest CreateTemporaryCredentials(sdk::CreateTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  // The later calls that read or complete a session need its id next to the project and data ids,
  // so keep this result until the upload is finished.
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// Starts from the project id alone, as the folder is made by this call. It offers an idempotency
// key, which the builder for a session on an existing item does not.
class ApiCreateFolderWithUploadSessionRequest
    : public RequestBuilder<ApiCreateFolderWithUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiCreateFolderWithUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                          std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateFolderWithUploadSessionRequest() : ApiCreateFolderWithUploadSessionRequest(nullptr, nullptr, "") {}
  // Describes the folder and the credentials together. It is a different type from the file
  // variant's body, so the compiler catches a mix-up of the two create operations.
  ApiCreateFolderWithUploadSessionRequest CreateFolderAndTemporaryCredentials(
      sdk::CreateFolderAndTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiCreateFolderWithUploadSessionRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  // Bundles the new folder with its session. Reading or completing that session afterwards takes
  // the data id as well as the session id, so both parts of the result matter.
  ApiResult<sdk::ProjectFolderAndUploadSession> Execute() const;
};

// Asks for credentials for an existing item, with no upload session attached; the result type is
// TempCredentials instead of FolderUploadSession.
class ApiCreateTemporaryCredentialsForDataRequest
    : public RequestBuilder<ApiCreateTemporaryCredentialsForDataRequest, ProjectDataApiService> {
 public:
  ApiCreateTemporaryCredentialsForDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                              std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateTemporaryCredentialsForDataRequest()
      : ApiCreateTemporaryCredentialsForDataRequest(nullptr, nullptr, "", "") {}
  // Same setter name and body type as in ApiCreateFolderUploadSessionRequest, but it returns this
  // builder's own type, so Execute() at the end of the chain leads to the right operation.
  ApiCreateTemporaryCredentialsForDataRequest CreateTemporaryCredentials(sdk::CreateTemporaryCredentials v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::TempCredentials> Execute() const;
};

// Has the same shape as the archive, unarchive and unlink builders: two ids and no body. Being
// separate types, they can't be passed to each other's Execute method on the service.
class ApiDeleteDataRequest : public RequestBuilder<ApiDeleteDataRequest, ProjectDataApiService> {
 public:
  ApiDeleteDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service, std::string projectId,
                       std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiDeleteDataRequest() : ApiDeleteDataRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Search filters use query slots 0 to 32, one per setter. Any setter may be left out. When adding
// or moving a parameter, keep each number unique within this class and in step with the
// operation's parameter order.
class ApiGetDataEligibleForLinkingRequest
    : public RequestBuilder<ApiGetDataEligibleForLinkingRequest, ProjectDataApiService> {
 public:
  ApiGetDataEligibleForLinkingRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                      std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetDataEligibleForLinkingRequest() : ApiGetDataEligibleForLinkingRequest(nullptr, nullptr, "") {}
  ApiGetDataEligibleForLinkingRequest FullText(std::string v) const { return withQuery(0, std::move(v)); }
  // A vector parameter takes several values for one slot, a string parameter takes one. Pass the
  // complete list in one call, since the method has no way to add a single value.
  ApiGetDataEligibleForLinkingRequest Id(std::vector<std::string> v) const { return withQuery(1, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest Filename(std::vector<std::string> v) const { return withQuery(2, std::move(v)); }
  // The match mode has its own slot, 3, next to the names in slot 2. Setting one does not set the
  // other, so put both on the same chain when the mode matters.
  ApiGetDataEligibleForLinkingRequest FilenameMatchMode(std::string v) const { return withQuery(3, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest FilePath(std::vector<std::string> v) const { return withQuery(4, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest FilePathMatchMode(std::string v) const { return withQuery(5, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest Status(std::vector<std::string> v) const { return withQuery(6, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest FormatId(std::vector<std::string> v) const { return withQuery(7, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest FormatCode(std::vector<std::string> v) const {
    return withQuery(8, std::move(v));
  }
  // Takes one value, unlike Status and the format filters around it, which take lists.
  ApiGetDataEligibleForLinkingRequest Type_(std::string v) const { return withQuery(9, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest ParentFolderId(std::vector<std::string> v) const {
    return withQuery(10, std::move(v));
  }
  ApiGetDataEligibleForLinkingRequest ParentFolderPath(std::string v) const { return withQuery(11, std::move(v)); }
  // The time becomes text here, when the setter runs, and not at Execute(). From then on it is an
  // ordinary string value, so the Time object may change or go away.
  ApiGetDataEligibleForLinkingRequest CreationDateAfter(const Time& v) const {
    return withQuery(12, parameterToString(v));
  }
  ApiGetDataEligibleForLinkingRequest CreationDateBefore(const Time& v) const {
    return withQuery(13, parameterToString(v));
  }
  ApiGetDataEligibleForLinkingRequest StatusDateAfter(const Time& v) const {
    return withQuery(14, parameterToString(v));
  }
  ApiGetDataEligibleForLinkingRequest StatusDateBefore(const Time& v) const {
    return withQuery(15, parameterToString(v));
  }
  // The five tag filters fill slots 16 to 25 in pairs: the list has the even slot and its match
  // mode the next odd one. UserTag is 16 and 17, TechnicalTag 24 and 25.
  ApiGetDataEligibleForLinkingRequest UserTag(std::vector<std::string> v) const { return withQuery(16, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest UserTagMatchMode(std::string v) const { return withQuery(17, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest RunInputTag(std::vector<std::string> v) const {
    return withQuery(18, std::move(v));
  }
  ApiGetDataEligibleForLinkingRequest RunInputTagMatchMode(std::string v) const { return withQuery(19, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest RunOutputTag(std::vector<std::string> v) const {
    return withQuery(20, std::move(v));
  }
  ApiGetDataEligibleForLinkingRequest RunOutputTagMatchMode(std::string v) const { return withQuery(21, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest ConnectorTag(std::vector<std::string> v) const {
    return withQuery(22, std::move(v));
  }
  ApiGetDataEligibleForLinkingRequest ConnectorTagMatchMode(std::string v) const { return withQuery(23, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest TechnicalTag(std::vector<std::string> v) const {
    return withQuery(24, std::move(v));
  }
  ApiGetDataEligibleForLinkingRequest TechnicalTagMatchMode(std::string v) const { return withQuery(25, std::move(v)); }
  // The flag is passed on whether true or false, so NotInRun(false) is still a call with a value.
  // To leave the filter out, don't call the setter.
  ApiGetDataEligibleForLinkingRequest NotInRun(bool v) const { return withQuery(26, v); }
  ApiGetDataEligibleForLinkingRequest NotLinkedToSample(bool v) const { return withQuery(27, v); }
  ApiGetDataEligibleForLinkingRequest InstrumentRunId(std::vector<std::string> v) const {
    return withQuery(28, std::move(v));
  }
  // Paging values are strings, numbers included, so the caller formats them: an offset of 50 is
  // passed as "50". Nothing is checked or parsed here.
  ApiGetDataEligibleForLinkingRequest PageOffset(std::string v) const { return withQuery(29, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest PageToken(std::string v) const { return withQuery(30, std::move(v)); }
  ApiGetDataEligibleForLinkingRequest PageSize(std::string v) const { return withQuery(31, std::move(v)); }
  // The last slot of this builder. The same setter is slot 34 in ApiGetProjectDataListRequest and
  // does not exist for the children listing.
  ApiGetDataEligibleForLinkingRequest Sort(std::string v) const { return withQuery(32, std::move(v)); }
  // The page type is DataPagedList, whereas the two listings of data in a project return
  // ProjectDataPagedList; code written for one does not take the other.
  ApiResult<sdk::DataPagedList> Execute() const;
};

// Reads a session without a body. The session id alone is not enough: the project and data ids it
// was created under are needed too.
class ApiGetFolderUploadSessionRequest
    : public RequestBuilder<ApiGetFolderUploadSessionRequest, ProjectDataApiService> {
 public:
  ApiGetFolderUploadSessionRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                   std::string projectId, std::string dataId, std::string folderUploadSessionId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetFolderUploadSessionRequest() : ApiGetFolderUploadSessionRequest(nullptr, nullptr, "", "", "") {}
  ApiResult<sdk::FolderUploadSession> Execute() const;
};

// Fetches one item by id. To find items by name, tag or date, use the listing builders, whose
// results come in pages.
class ApiGetProjectDataRequest : public RequestBuilder<ApiGetProjectDataRequest, ProjectDataApiService> {
 public:
  ApiGetProjectDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                           std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetProjectDataRequest() : ApiGetProjectDataRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectData> Execute() const;
};

// Lists what lies under the item given by dataId. The parent is fixed by the constructor, so there
// are no parent folder filters; file path filters and Sort are absent too. That leaves 28 slots, 0
// to 27.
class ApiGetProjectDataChildrenRequest
    : public RequestBuilder<ApiGetProjectDataChildrenRequest, ProjectDataApiService> {
 public:
  ApiGetProjectDataChildrenRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                   std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetProjectDataChildrenRequest() : ApiGetProjectDataChildrenRequest(nullptr, nullptr, "", "") {}
  // Slots 0 to 3 agree with the other two listings; after that the numbers drift apart, so don't
  // copy a setter across without checking its index.
  ApiGetProjectDataChildrenRequest FullText(std::string v) const { return withQuery(0, std::move(v)); }
  ApiGetProjectDataChildrenRequest Id(std::vector<std::string> v) const { return withQuery(1, std::move(v)); }
  ApiGetProjectDataChildrenRequest Filename(std::vector<std::string> v) const { return withQuery(2, std::move(v)); }
  ApiGetProjectDataChildrenRequest FilenameMatchMode(std::string v) const { return withQuery(3, std::move(v)); }
  // Slot 4 here but 6 in the other listings, because the two file path parameters that come before
  // Status there do not exist in this class.
  ApiGetProjectDataChildrenRequest Status(std::vector<std::string> v) const { return withQuery(4, std::move(v)); }
  ApiGetProjectDataChildrenRequest FormatId(std::vector<std::string> v) const { return withQuery(5, std::move(v)); }
  ApiGetProjectDataChildrenRequest FormatCode(std::vector<std::string> v) const { return withQuery(6, std::move(v)); }
  ApiGetProjectDataChildrenRequest Type_(std::string v) const { return withQuery(7, std::move(v)); }
  // With the file path and parent folder parameters both missing, the numbers are now four lower
  // than in the linking search: 8 here against 12 there.
  ApiGetProjectDataChildrenRequest CreationDateAfter(const Time& v) const { return withQuery(8, parameterToString(v)); }
  ApiGetProjectDataChildrenRequest CreationDateBefore(const Time& v) const {
    return withQuery(9, parameterToString(v));
  }
  ApiGetProjectDataChildrenRequest StatusDateAfter(const Time& v) const { return withQuery(10, parameterToString(v)); }
  ApiGetProjectDataChildrenRequest StatusDateBefore(const Time& v) const { return withQuery(11, parameterToString(v)); }
  // The tag pairs run from 12 to 21, lists on even slots and match modes on the odd slot after
  // each.
  ApiGetProjectDataChildrenRequest UserTag(std::vector<std::string> v) const { return withQuery(12, std::move(v)); }
  ApiGetProjectDataChildrenRequest UserTagMatchMode(std::string v) const { return withQuery(13, std::move(v)); }
  ApiGetProjectDataChildrenRequest RunInputTag(std::vector<std::string> v) const { return withQuery(14, std::move(v)); }
  ApiGetProjectDataChildrenRequest RunInputTagMatchMode(std::string v) const { return withQuery(15, std::move(v)); }
  ApiGetProjectDataChildrenRequest RunOutputTag(std::vector<std::string> v) const {
    return withQuery(16, std::move(v));
  }
  ApiGetProjectDataChildrenRequest RunOutputTagMatchMode(std::string v) const { return withQuery(17, std::move(v)); }
  ApiGetProjectDataChildrenRequest ConnectorTag(std::vector<std::string> v) const {
    return withQuery(18, std::move(v));
  }
  ApiGetProjectDataChildrenRequest ConnectorTagMatchMode(std::string v) const { return withQuery(19, std::move(v)); }
  ApiGetProjectDataChildrenRequest TechnicalTag(std::vector<std::string> v) const {
    return withQuery(20, std::move(v));
  }
  ApiGetProjectDataChildrenRequest TechnicalTagMatchMode(std::string v) const { return withQuery(21, std::move(v)); }
  // Like the other flags, it forwards false as well as true; skipping the call is the way to leave
  // it unset.
  ApiGetProjectDataChildrenRequest NotInRun(bool v) const { return withQuery(22, v); }
  ApiGetProjectDataChildrenRequest NotLinkedToSample(bool v) const { return withQuery(23, v); }
  ApiGetProjectDataChildrenRequest InstrumentRunId(std::vector<std::string> v) const {
    return withQuery(24, std::move(v));
  }
  ApiGetProjectDataChildrenRequest PageOffset(std::string v) const { return withQuery(25, std::move(v)); }
  ApiGetProjectDataChildrenRequest PageToken(std::string v) const { return withQuery(26, std::move(v)); }
  // Slot 27 is the highest in this class, as no Sort follows. A new parameter at the end would
  // take 28.
  ApiGetProjectDataChildrenRequest PageSize(std::string v) const { return withQuery(27, std::move(v)); }
  // The same page type as ApiGetProjectDataListRequest, so one paging loop can serve both.
  ApiResult<sdk::ProjectDataPagedList> Execute() const;
};

// The widest set of filters, with slots 0 to 34. It has every parameter of the linking search plus
// NonIndexedFolders and OwningProjectId, and each of these two pushes the later slot numbers up by
// one.
class ApiGetProjectDataListRequest : public RequestBuilder<ApiGetProjectDataListRequest, ProjectDataApiService> {
 public:
  ApiGetProjectDataListRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                               std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetProjectDataListRequest() : ApiGetProjectDataListRequest(nullptr, nullptr, "") {}
  ApiGetProjectDataListRequest FullText(std::string v) const { return withQuery(0, std::move(v)); }
  ApiGetProjectDataListRequest Id(std::vector<std::string> v) const { return withQuery(1, std::move(v)); }
  ApiGetProjectDataListRequest Filename(std::vector<std::string> v) const { return withQuery(2, std::move(v)); }
  ApiGetProjectDataListRequest FilenameMatchMode(std::string v) const { return withQuery(3, std::move(v)); }
  ApiGetProjectDataListRequest FilePath(std::vector<std::string> v) const { return withQuery(4, std::move(v)); }
  ApiGetProjectDataListRequest FilePathMatchMode(std::string v) const { return withQuery(5, std::move(v)); }
  ApiGetProjectDataListRequest Status(std::vector<std::string> v) const { return withQuery(6, std::move(v)); }
  ApiGetProjectDataListRequest FormatId(std::vector<std::string> v) const { return withQuery(7, std::move(v)); }
  ApiGetProjectDataListRequest FormatCode(std::vector<std::string> v) const { return withQuery(8, std::move(v)); }
  ApiGetProjectDataListRequest Type_(std::string v) const { return withQuery(9, std::move(v)); }
  // Found in this listing and in neither of the other two. It takes slot 10, so ParentFolderId
  // moves from 10 in the linking search to 11 here.
  ApiGetProjectDataListRequest NonIndexedFolders(bool v) const { return withQuery(10, v); }
  ApiGetProjectDataListRequest ParentFolderId(std::vector<std::string> v) const { return withQuery(11, std::move(v)); }
  ApiGetProjectDataListRequest ParentFolderPath(std::string v) const { return withQuery(12, std::move(v)); }
  // The date filters take slots 13 to 16. After and Before are independent, so set both for a
  // closed range or one for an open end; their order is not checked here.
  ApiGetProjectDataListRequest CreationDateAfter(const Time& v) const { return withQuery(13, parameterToString(v)); }
  ApiGetProjectDataListRequest CreationDateBefore(const Time& v) const { return withQuery(14, parameterToString(v)); }
  ApiGetProjectDataListRequest StatusDateAfter(const Time& v) const { return withQuery(15, parameterToString(v)); }
  ApiGetProjectDataListRequest StatusDateBefore(const Time& v) const { return withQuery(16, parameterToString(v)); }
  // The pairs are shifted by one against the linking search, so here the lists sit on odd slots
  // and the match modes on even ones: UserTag is 17 and 18, TechnicalTag 25 and 26.
  ApiGetProjectDataListRequest UserTag(std::vector<std::string> v) const { return withQuery(17, std::move(v)); }
  ApiGetProjectDataListRequest UserTagMatchMode(std::string v) const { return withQuery(18, std::move(v)); }
  ApiGetProjectDataListRequest RunInputTag(std::vector<std::string> v) const { return withQuery(19, std::move(v)); }
  ApiGetProjectDataListRequest RunInputTagMatchMode(std::string v) const { return withQuery(20, std::move(v)); }
  ApiGetProjectDataListRequest RunOutputTag(std::vector<std::string> v) const { return withQuery(21, std::move(v)); }
  ApiGetProjectDataListRequest RunOutputTagMatchMode(std::string v) const { return withQuery(22, std::move(v)); }
  ApiGetProjectDataListRequest ConnectorTag(std::vector<std::string> v) const { return withQuery(23, std::move(v)); }
  ApiGetProjectDataListRequest ConnectorTagMatchMode(std::string v) const { return withQuery(24, std::move(v)); }
  ApiGetProjectDataListRequest TechnicalTag(std::vector<std::string> v) const { return withQuery(25, std::move(v)); }
  ApiGetProjectDataListRequest TechnicalTagMatchMode(std::string v) const { return withQuery(26, std::move(v)); }
  ApiGetProjectDataListRequest NotInRun(bool v) const { return withQuery(27, v); }
  ApiGetProjectDataListRequest NotLinkedToSample(bool v) const { return withQuery(28, v); }
  ApiGetProjectDataListRequest InstrumentRunId(std::vector<std::string> v) const { return withQuery(29, std::move(v)); }
  // The second extra parameter, slot 30. From here on the numbers are two higher than in the
  // linking search: PageOffset is 31 instead of 29.
  ApiGetProjectDataListRequest OwningProjectId(std::vector<std::string> v) const { return withQuery(30, std::move(v)); }
  ApiGetProjectDataListRequest PageOffset(std::string v) const { return withQuery(31, std::move(v)); }
  ApiGetProjectDataListRequest PageToken(std::string v) const { return withQuery(32, std::move(v)); }
  // A string like the offset and the token. Changing it between pages while moving on by offset
  // changes which rows the next offset points at, so keep it constant within one pass.
  ApiGetProjectDataListRequest PageSize(std::string v) const { return withQuery(33, std::move(v)); }
  ApiGetProjectDataListRequest Sort(std::string v) const { return withQuery(34, std::move(v)); }
  ApiResult<sdk::ProjectDataPagedList> Execute() const;
};

// Needs no body: projectId names the project that receives the link and dataId the item to be
// linked.
class ApiLinkDataToProjectRequest : public RequestBuilder<ApiLinkDataToProjectRequest, ProjectDataApiService> {
 public:
  ApiLinkDataToProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                              std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiLinkDataToProjectRequest() : ApiLinkDataToProjectRequest(nullptr, nullptr, "", "") {}
  // Returns the item as project data, while the reverse operation, unlink, returns a plain
  // ApiResponse.
  ApiResult<sdk::ProjectData> Execute() const;
};

// The counterpart of ApiArchiveDataRequest, with the same ids and result type, so the two calls
// differ just in the builder used.
class ApiUnarchiveDataRequest : public RequestBuilder<ApiUnarchiveDataRequest, ProjectDataApiService> {
 public:
  ApiUnarchiveDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                          std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiUnarchiveDataRequest() : ApiUnarchiveDataRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Undoes a link between an item and a project. It is a separate operation from
// ApiDeleteDataRequest, although both take the same ids and return the same type, so choose the
// builder with care.
class ApiUnlinkDataFromProjectRequest : public RequestBuilder<ApiUnlinkDataFromProjectRequest, ProjectDataApiService> {
 public:
  ApiUnlinkDataFromProjectRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                                  std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiUnlinkDataFromProjectRequest() : ApiUnlinkDataFromProjectRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// The item is chosen by the ids in the constructor, and the new content comes through the body
// setter; the ids are not taken from the body in this class.
class ApiUpdateProjectDataRequest : public RequestBuilder<ApiUpdateProjectDataRequest, ProjectDataApiService> {
 public:
  ApiUpdateProjectDataRequest(std::shared_ptr<const Context> ctx, const ProjectDataApiService* service,
                              std::string projectId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiUpdateProjectDataRequest() : ApiUpdateProjectDataRequest(nullptr, nullptr, "", "") {}
  // Takes the same model that the read operation returns, so a caller can fetch an item, change it
  // and pass it back. The setter hides the type name inside the class, hence sdk:: here and in the
  // result of Execute().
  ApiUpdateProjectDataRequest ProjectData(sdk::ProjectData v) const { return withBody(std::move(v)); }
  ApiResult<sdk::ProjectData> Execute() const;
};

// Each operation has two methods: one that makes the builder and one that ends in Execute and
// takes a finished builder. All are const, and values specific to a call travel in the builder, so
// one service can serve many requests.
class ProjectDataApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  // Starts a request by gathering the context and ids in a builder; the ApiResponse comes from the
  // Execute step. The context is passed by shared_ptr, so the builder can share ownership of it.
  ApiArchiveDataRequest ArchiveData(std::shared_ptr<const Context> ctx, std::string projectId,
                                    std::string dataId) const;
  // Takes the request by const reference and leaves it unchanged, so the same builder can be
  // passed again. It can also be called with a default-built request, which carries no context and
  // empty ids.
  ApiResponse ArchiveDataExecute(const ApiArchiveDataRequest& r) const;
  // The last step of a folder upload: use the session id obtained from one of the two methods that
  // create a session, along with the same project and data ids.
  ApiCompleteFolderUploadSessionRequest CompleteFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                    std::string projectId, std::string dataId,
                                                                    std::string folderUploadSessionId) const;
  ApiResult<sdk::FolderUploadSession> CompleteFolderUploadSessionExecute(
      const ApiCompleteFolderUploadSessionRequest& r) const;
  // Two strings are the minimum a caller might expect, but here just the project id is asked for;
  // the body must be added on the returned builder before Execute().
  ApiCreateDataInProjectRequest CreateDataInProject(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectData> CreateDataInProjectExecute(const ApiCreateDataInProjectRequest& r) const;
  ApiCreateDownloadUrlForDataRequest CreateDownloadUrlForData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                              std::string dataId) const;
  ApiResult<sdk::Download> CreateDownloadUrlForDataExecute(const ApiCreateDownloadUrlForDataRequest& r) const;
  ApiCreateDownloadUrlsForDataRequest CreateDownloadUrlsForData(std::shared_ptr<const Context> ctx,
                                                                std::string projectId) const;
  ApiResult<sdk::DataUrlWithPathList> CreateDownloadUrlsForDataExecute(
      const ApiCreateDownloadUrlsForDataRequest& r) const;
  // Has no parameter for the file or its credentials; they are set on the builder, where the body
  // and the idempotency key are separate steps.
  ApiCreateFileWithTemporaryCredentialsRequest CreateFileWithTemporaryCredentials(std::shared_ptr<const Context> ctx,
                                                                                  std::string projectId) const;
  ApiResult<sdk::ProjectDataAndTemporaryCredentials> CreateFileWithTemporaryCredentialsExecute(
      const ApiCreateFileWithTemporaryCredentialsRequest& r) const;
  ApiCreateFolderUploadSessionRequest CreateFolderUploadSession(std::shared_ptr<const Context> ctx,
                                                                std::string projectId, std::string dataId) const;
  ApiResult<sdk::FolderUploadSession> CreateFolderUploadSessionExecute(
      const ApiCreateFolderUploadSessionRequest& r) const;
  // Differs from CreateFolderUploadSession by taking no dataId, which is the quickest way to tell
  // the two apart at a call site.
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
  // Searches for candidates as seen from the given project; an item found this way is then linked
  // in a separate call to LinkDataToProject.
  ApiGetDataEligibleForLinkingRequest GetDataEligibleForLinking(std::shared_ptr<const Context> ctx,
                                                                std::string projectId) const;
  ApiResult<sdk::DataPagedList> GetDataEligibleForLinkingExecute(const ApiGetDataEligibleForLinkingRequest& r) const;
  ApiGetFolderUploadSessionRequest GetFolderUploadSession(std::shared_ptr<const Context> ctx, std::string projectId,
                                                          std::string dataId, std::string folderUploadSessionId) const;
  ApiResult<sdk::FolderUploadSession> GetFolderUploadSessionExecute(const ApiGetFolderUploadSessionRequest& r) const;
  ApiGetProjectDataRequest GetProjectData(std::shared_ptr<const Context> ctx, std::string projectId,
                                          std::string dataId) const;
  ApiResult<sdk::ProjectData> GetProjectDataExecute(const ApiGetProjectDataRequest& r) const;
  // Here dataId is the parent whose children are listed, not the item to be returned as in
  // GetProjectData.
  ApiGetProjectDataChildrenRequest GetProjectDataChildren(std::shared_ptr<const Context> ctx, std::string projectId,
                                                          std::string dataId) const;
  ApiResult<sdk::ProjectDataPagedList> GetProjectDataChildrenExecute(const ApiGetProjectDataChildrenRequest& r) const;
  // Covers the project as a whole; narrow the result with the builder's filters, including those
  // for parent folder and file path.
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
  // Returns a builder that has no body yet. Chain ProjectData(...) on it before Execute(), or the
  // request goes on without the new content.
  ApiUpdateProjectDataRequest UpdateProjectData(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string dataId) const;
  ApiResult<sdk::ProjectData> UpdateProjectDataExecute(const ApiUpdateProjectDataRequest& r) const;
};

}  // namespace veskv2::sdk
