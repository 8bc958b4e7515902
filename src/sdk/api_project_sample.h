/*
 * Turns operations on a project's samples into typed requests, one builder class per operation.
 * The service method named after an operation takes the context and the path ids and returns that
 * operation's builder; setters, where there are any, add the body, query values or headers;
 * Execute then yields the response. Each operation also has a service method ending in Execute
 * that accepts a finished builder. Setters are const and return a changed copy, so a call's result
 * has to be chained or stored. The service is held by no builder as an owner, so it has to outlive
 * the builders made from it.
 */
#pragma once
// ProjectSampleApiService: the samples of a project.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_data.h"
#include "sdk/model_sample.h"
#include "sdk/model_sample_search.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// The builders need just this name, as a template argument and in pointer parameters. The full
// class comes last because its methods mention every builder.
class ProjectSampleApiService;

// Passes itself as the first template argument so that the base can hand back this type rather
// than a base object. There are no setters: the context and the two ids are the whole request.
class ApiCompleteProjectSampleRequest
    : public RequestBuilder<ApiCompleteProjectSampleRequest, ProjectSampleApiService> {
 public:
  // The context arrives as a shared_ptr and can be shared between copies of the builder, while the
  // service is a raw pointer that extends no lifetime. Both ids are plain strings, so swapping
  // them still compiles; the project always comes before the sample.
  ApiCompleteProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCompleteProjectSampleRequest() : ApiCompleteProjectSampleRequest(nullptr, nullptr, "", "") {}
  // Takes no arguments, so everything to be sent has to be on the builder beforehand. ApiResponse
  // names no model type, in contrast to the ApiResult return of operations that deliver a sample
  // or a list.
  ApiResponse Execute() const;
};

// The sample does not exist yet, so the project is the one id needed; the description of the new
// sample travels in the body.
class ApiCreateSampleInProjectRequest
    : public RequestBuilder<ApiCreateSampleInProjectRequest, ProjectSampleApiService> {
 public:
  ApiCreateSampleInProjectRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiCreateSampleInProjectRequest() : ApiCreateSampleInProjectRequest(nullptr, nullptr, "") {}
  // The sdk:: prefix is required: inside this class CreateSample is the setter, which hides the
  // model type of the same name. A bare statement req.CreateSample(s); leaves req as it was; write
  // req = req.CreateSample(s) or chain on to Execute.
  ApiCreateSampleInProjectRequest CreateSample(sdk::CreateSample v) const { return withBody(std::move(v)); }
  ApiResult<sdk::ProjectSample> Execute() const;
};

// Has the same arguments and result as the three other delete builders in this header. The
// distinct class keeps them apart: this builder does not convert to the one another delete's
// Execute method expects, so mixing them up fails to compile.
class ApiDeepDeleteSampleRequest : public RequestBuilder<ApiDeepDeleteSampleRequest, ProjectSampleApiService> {
 public:
  ApiDeepDeleteSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiDeepDeleteSampleRequest() : ApiDeepDeleteSampleRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

class ApiDeleteAndUnlinkSampleRequest
    : public RequestBuilder<ApiDeleteAndUnlinkSampleRequest, ProjectSampleApiService> {
 public:
  ApiDeleteAndUnlinkSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiDeleteAndUnlinkSampleRequest() : ApiDeleteAndUnlinkSampleRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Offers no setter for a body or a query value, so the context and the two ids are all that a
// caller supplies here.
class ApiDeleteSampleWithInputRequest
    : public RequestBuilder<ApiDeleteSampleWithInputRequest, ProjectSampleApiService> {
 public:
  ApiDeleteSampleWithInputRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiDeleteSampleWithInputRequest() : ApiDeleteSampleWithInputRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

class ApiGetProjectSampleRequest : public RequestBuilder<ApiGetProjectSampleRequest, ProjectSampleApiService> {
 public:
  ApiGetProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetProjectSampleRequest() : ApiGetProjectSampleRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectSample> Execute() const;
};

// Combines a search body with query values for paging and sorting. The two are independent:
// setting the body fills no query slot, and the setters can be chained in whatever order suits the
// caller.
class ApiGetProjectSamplesRequest : public RequestBuilder<ApiGetProjectSamplesRequest, ProjectSampleApiService> {
 public:
  ApiGetProjectSamplesRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetProjectSamplesRequest() : ApiGetProjectSamplesRequest(nullptr, nullptr, "") {}
  // Again sdk:: picks the model type, since the plain name means this setter within the class.
  ApiGetProjectSamplesRequest FindProjectSamples(sdk::FindProjectSamples v) const { return withBody(std::move(v)); }
  // The number is the position of the query parameter within this operation, so it has to agree
  // with the order of the operation's query table. Reordering that table without changing the
  // numbers here would file a value under another key.
  ApiGetProjectSamplesRequest PageOffset(std::string v) const { return withQuery(0, std::move(v)); }
  ApiGetProjectSamplesRequest PageToken(std::string v) const { return withQuery(1, std::move(v)); }
  // Sizes and offsets are text, not integers: pass "50", not 50. No range check happens at this
  // point.
  ApiGetProjectSamplesRequest PageSize(std::string v) const { return withQuery(2, std::move(v)); }
  ApiGetProjectSamplesRequest Sort(std::string v) const { return withQuery(3, std::move(v)); }
  // One call gives one ProjectSamplePagedList. Nothing here loops over pages, so a caller who
  // wants more repeats the call with other page values.
  ApiResult<sdk::ProjectSamplePagedList> Execute() const;
};

// Lists the data of one sample, with each filter in its own query slot, 0 to 31. A slot number is
// used once; a new filter needs a free number and a matching entry in the operation's query table.
class ApiGetSampleDataListRequest : public RequestBuilder<ApiGetSampleDataListRequest, ProjectSampleApiService> {
 public:
  ApiGetSampleDataListRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiGetSampleDataListRequest() : ApiGetSampleDataListRequest(nullptr, nullptr, "", "") {}
  ApiGetSampleDataListRequest FullText(std::string v) const { return withQuery(0, std::move(v)); }
  // List filters take the whole vector in one call. To filter on two ids, pass both together, as
  // in Id({"a", "b"}), rather than calling the setter once per id.
  ApiGetSampleDataListRequest Id(std::vector<std::string> v) const { return withQuery(1, std::move(v)); }
  ApiGetSampleDataListRequest Filename(std::vector<std::string> v) const { return withQuery(2, std::move(v)); }
  // Slot 3 is separate from the names in slot 2, so setting a mode supplies no names and setting
  // names selects no mode. The other MatchMode setters are paired with their filters in the same
  // way.
  ApiGetSampleDataListRequest FilenameMatchMode(std::string v) const { return withQuery(3, std::move(v)); }
  ApiGetSampleDataListRequest FilePath(std::vector<std::string> v) const { return withQuery(4, std::move(v)); }
  ApiGetSampleDataListRequest FilePathMatchMode(std::string v) const { return withQuery(5, std::move(v)); }
  ApiGetSampleDataListRequest Status(std::vector<std::string> v) const { return withQuery(6, std::move(v)); }
  ApiGetSampleDataListRequest FormatId(std::vector<std::string> v) const { return withQuery(7, std::move(v)); }
  ApiGetSampleDataListRequest FormatCode(std::vector<std::string> v) const { return withQuery(8, std::move(v)); }
  // Takes a single text, whereas neighbours such as Status and FormatCode take lists.
  ApiGetSampleDataListRequest Type_(std::string v) const { return withQuery(9, std::move(v)); }
  ApiGetSampleDataListRequest ParentFolderId(std::vector<std::string> v) const { return withQuery(10, std::move(v)); }
  ApiGetSampleDataListRequest ParentFolderPath(std::string v) const { return withQuery(11, std::move(v)); }
  // The four date setters convert the time to text at once through parameterToString, so the
  // builder stores a string and later changes to the caller's Time have no effect.
  ApiGetSampleDataListRequest CreationDateAfter(const Time& v) const { return withQuery(12, parameterToString(v)); }
  ApiGetSampleDataListRequest CreationDateBefore(const Time& v) const { return withQuery(13, parameterToString(v)); }
  ApiGetSampleDataListRequest StatusDateAfter(const Time& v) const { return withQuery(14, parameterToString(v)); }
  ApiGetSampleDataListRequest StatusDateBefore(const Time& v) const { return withQuery(15, parameterToString(v)); }
  ApiGetSampleDataListRequest UserTag(std::vector<std::string> v) const { return withQuery(16, std::move(v)); }
  ApiGetSampleDataListRequest UserTagMatchMode(std::string v) const { return withQuery(17, std::move(v)); }
  ApiGetSampleDataListRequest RunInputTag(std::vector<std::string> v) const { return withQuery(18, std::move(v)); }
  ApiGetSampleDataListRequest RunInputTagMatchMode(std::string v) const { return withQuery(19, std::move(v)); }
  ApiGetSampleDataListRequest RunOutputTag(std::vector<std::string> v) const { return withQuery(20, std::move(v)); }
  ApiGetSampleDataListRequest RunOutputTagMatchMode(std::string v) const { return withQuery(21, std::move(v)); }
  ApiGetSampleDataListRequest ConnectorTag(std::vector<std::string> v) const { return withQuery(22, std::move(v)); }
  ApiGetSampleDataListRequest ConnectorTagMatchMode(std::string v) const { return withQuery(23, std::move(v)); }
  ApiGetSampleDataListRequest TechnicalTag(std::vector<std::string> v) const { return withQuery(24, std::move(v)); }
  ApiGetSampleDataListRequest TechnicalTagMatchMode(std::string v) const { return withQuery(25, std::move(v)); }
  // A bool goes to withQuery as it is, so NotInRun(false) also hands over a value; leave the call
  // out to leave the slot unset.
  ApiGetSampleDataListRequest NotInRun(bool v) const { return withQuery(26, v); }
  ApiGetSampleDataListRequest InstrumentRunId(std::vector<std::string> v) const { return withQuery(27, std::move(v)); }
  // Slot numbers belong to one operation: PageOffset is 28 here but 0 in
  // ApiGetProjectSamplesRequest. A setter copied between builders has to be renumbered.
  ApiGetSampleDataListRequest PageOffset(std::string v) const { return withQuery(28, std::move(v)); }
  ApiGetSampleDataListRequest PageToken(std::string v) const { return withQuery(29, std::move(v)); }
  ApiGetSampleDataListRequest PageSize(std::string v) const { return withQuery(30, std::move(v)); }
  ApiGetSampleDataListRequest Sort(std::string v) const { return withQuery(31, std::move(v)); }
  ApiResult<sdk::DataPagedList> Execute() const;
};

class ApiLinkDataToSampleRequest : public RequestBuilder<ApiLinkDataToSampleRequest, ProjectSampleApiService> {
 public:
  // Three ids of the same type follow each other, from the outermost to the innermost: project,
  // sample, data. The compiler cannot catch a wrong order.
  ApiLinkDataToSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiLinkDataToSampleRequest() : ApiLinkDataToSampleRequest(nullptr, nullptr, "", "", "") {}
  ApiResponse Execute() const;
};

class ApiMarkSampleDeletedRequest : public RequestBuilder<ApiMarkSampleDeletedRequest, ProjectSampleApiService> {
 public:
  ApiMarkSampleDeletedRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiMarkSampleDeletedRequest() : ApiMarkSampleDeletedRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Mirrors ApiLinkDataToSampleRequest in ids and result, yet is an unrelated type, so a link
// request cannot be passed where an unlink is expected.
class ApiUnlinkDataFromSampleRequest : public RequestBuilder<ApiUnlinkDataFromSampleRequest, ProjectSampleApiService> {
 public:
  ApiUnlinkDataFromSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                 std::string projectId, std::string sampleId, std::string dataId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiUnlinkDataFromSampleRequest() : ApiUnlinkDataFromSampleRequest(nullptr, nullptr, "", "", "") {}
  ApiResponse Execute() const;
};

// The one builder here with a header setter; the body is a ProjectSample, the same model that
// Execute returns.
class ApiUpdateProjectSampleRequest : public RequestBuilder<ApiUpdateProjectSampleRequest, ProjectSampleApiService> {
 public:
  ApiUpdateProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                std::string projectId, std::string sampleId);
  // No context and no service: for a direct call of the service's Execute method.
  ApiUpdateProjectSampleRequest() : ApiUpdateProjectSampleRequest(nullptr, nullptr, "", "") {}
  ApiUpdateProjectSampleRequest ProjectSample(sdk::ProjectSample v) const { return withBody(std::move(v)); }
  // Headers have their own numbering, so slot 0 here has nothing to do with query slot 0 of other
  // builders.
  ApiUpdateProjectSampleRequest IfMatch(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::ProjectSample> Execute() const;
};

// Acts as the factory for the builders above and as the place where they are executed. Its methods
// are const and the inherited constructors are the ones it offers, so it adds no state of its own
// to ServiceBase.
class ProjectSampleApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCompleteProjectSampleRequest CompleteProjectSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string sampleId) const;
  // Takes the builder by const reference, which also permits one made with the default
  // constructor, without a context or a service.
  ApiResponse CompleteProjectSampleExecute(const ApiCompleteProjectSampleRequest& r) const;
  ApiCreateSampleInProjectRequest CreateSampleInProject(std::shared_ptr<const Context> ctx,
                                                        std::string projectId) const;
  ApiResult<sdk::ProjectSample> CreateSampleInProjectExecute(const ApiCreateSampleInProjectRequest& r) const;
  ApiDeepDeleteSampleRequest DeepDeleteSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                              std::string sampleId) const;
  ApiResponse DeepDeleteSampleExecute(const ApiDeepDeleteSampleRequest& r) const;
  ApiDeleteAndUnlinkSampleRequest DeleteAndUnlinkSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string sampleId) const;
  ApiResponse DeleteAndUnlinkSampleExecute(const ApiDeleteAndUnlinkSampleRequest& r) const;
  ApiDeleteSampleWithInputRequest DeleteSampleWithInput(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string sampleId) const;
  ApiResponse DeleteSampleWithInputExecute(const ApiDeleteSampleWithInputRequest& r) const;
  ApiGetProjectSampleRequest GetProjectSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                              std::string sampleId) const;
  ApiResult<sdk::ProjectSample> GetProjectSampleExecute(const ApiGetProjectSampleRequest& r) const;
  ApiGetProjectSamplesRequest GetProjectSamples(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectSamplePagedList> GetProjectSamplesExecute(const ApiGetProjectSamplesRequest& r) const;
  ApiGetSampleDataListRequest GetSampleDataList(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string sampleId) const;
  ApiResult<sdk::DataPagedList> GetSampleDataListExecute(const ApiGetSampleDataListRequest& r) const;
  // The builder takes over all three ids, so linking several data items to a sample needs one
  // builder for each dataId.
  ApiLinkDataToSampleRequest LinkDataToSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                              std::string sampleId, std::string dataId) const;
  ApiResponse LinkDataToSampleExecute(const ApiLinkDataToSampleRequest& r) const;
  ApiMarkSampleDeletedRequest MarkSampleDeleted(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string sampleId) const;
  ApiResponse MarkSampleDeletedExecute(const ApiMarkSampleDeletedRequest& r) const;
  ApiUnlinkDataFromSampleRequest UnlinkDataFromSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                      std::string sampleId, std::string dataId) const;
  ApiResponse UnlinkDataFromSampleExecute(const ApiUnlinkDataFromSampleRequest& r) const;
  ApiUpdateProjectSampleRequest UpdateProjectSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                    std::string sampleId) const;
  ApiResult<sdk::ProjectSample> UpdateProjectSampleExecute(const ApiUpdateProjectSampleRequest& r) const;
};

}  // namespace veskv2::sdk
