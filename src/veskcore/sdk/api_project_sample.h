/*
 * Declares one request type for each call on a project's samples and the service that creates and
 * runs them. The usual path is a service method that takes the context and ids, then optional
 * setters, then Execute, which hands the request back to the service. Setters are const and return
 * a request by value, so calls are chained and the last result is the one to run. Requests point
 * to their service without owning it, which means the service must live longer than they do.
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

// Needed before the request types, which name the service as a template argument and point to it,
// while the service in turn names them in its signatures.
class ProjectSampleApiService;

// Passing the class itself to RequestBuilder gives the shared base the concrete type to work with,
// so code for building requests is written once.
class ApiCompleteProjectSampleRequest
    : public RequestBuilder<ApiCompleteProjectSampleRequest, ProjectSampleApiService> {
 public:
  ApiCompleteProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  // Makes an unbound request with null pointers and empty ids. It can serve as a placeholder to
  // assign to, but it has no service to run on.
  ApiCompleteProjectSampleRequest() : ApiCompleteProjectSampleRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

class ApiCreateSampleInProjectRequest
    : public RequestBuilder<ApiCreateSampleInProjectRequest, ProjectSampleApiService> {
 public:
  ApiCreateSampleInProjectRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId);
  ApiCreateSampleInProjectRequest() : ApiCreateSampleInProjectRequest(nullptr, nullptr, "") {}
  // Returns the request that carries the body and leaves this one as it was, so ignoring the
  // return value loses the body. The sdk:: prefix is needed because the method has the same name
  // as the type and would hide it inside the class.
  ApiCreateSampleInProjectRequest CreateSample(sdk::CreateSample v) const { return withBody(std::move(v)); }
  ApiResult<sdk::ProjectSample> Execute() const;
};

// Has no setters of its own because the operation takes nothing beyond the two ids. The other
// three delete requests are alike in this.
class ApiDeepDeleteSampleRequest : public RequestBuilder<ApiDeepDeleteSampleRequest, ProjectSampleApiService> {
 public:
  ApiDeepDeleteSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId);
  ApiDeepDeleteSampleRequest() : ApiDeepDeleteSampleRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// A type of its own, even though its fields match those of the other deletes, so a request can't
// be passed to the wrong service method.
class ApiDeleteAndUnlinkSampleRequest
    : public RequestBuilder<ApiDeleteAndUnlinkSampleRequest, ProjectSampleApiService> {
 public:
  ApiDeleteAndUnlinkSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  ApiDeleteAndUnlinkSampleRequest() : ApiDeleteAndUnlinkSampleRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Offers no way to name the inputs; the caller gives the project and sample ids alone.
class ApiDeleteSampleWithInputRequest
    : public RequestBuilder<ApiDeleteSampleWithInputRequest, ProjectSampleApiService> {
 public:
  ApiDeleteSampleWithInputRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                  std::string projectId, std::string sampleId);
  ApiDeleteSampleWithInputRequest() : ApiDeleteSampleWithInputRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Nothing has to be set after construction, so Execute can follow directly on the service call.
class ApiGetProjectSampleRequest : public RequestBuilder<ApiGetProjectSampleRequest, ProjectSampleApiService> {
 public:
  ApiGetProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId);
  ApiGetProjectSampleRequest() : ApiGetProjectSampleRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::ProjectSample> Execute() const;
};

// The page and sort setters come from shared bases. They are given this class as their template
// argument so that they can return it, which keeps FindProjectSamples and Execute available
// further along the chain.
class ApiGetProjectSamplesRequest : public RequestBuilder<ApiGetProjectSamplesRequest, ProjectSampleApiService>,
                                    public PageSetters<ApiGetProjectSamplesRequest>,
                                    public SortSetter<ApiGetProjectSamplesRequest> {
 public:
  ApiGetProjectSamplesRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId);
  ApiGetProjectSamplesRequest() : ApiGetProjectSamplesRequest(nullptr, nullptr, "") {}
  // Supplies the search filter as the required request body. Paging and sorting aren't part of it;
  // they come from the two setter bases and go into the query string.
  ApiGetProjectSamplesRequest FindProjectSamples(sdk::FindProjectSamples v) const { return withBody(std::move(v)); }
  ApiResult<sdk::ProjectSamplePagedList> Execute() const;
};

// Combines four setter bases, for paging, sorting, data filters and path filters, since the
// listing takes its options as query parameters. There is no body setter because the call is a
// GET.
class ApiGetSampleDataListRequest : public RequestBuilder<ApiGetSampleDataListRequest, ProjectSampleApiService>,
                                    public PageSetters<ApiGetSampleDataListRequest>,
                                    public SortSetter<ApiGetSampleDataListRequest>,
                                    public DataFilterSetters<ApiGetSampleDataListRequest>,
                                    public PathFilterSetters<ApiGetSampleDataListRequest> {
 public:
  ApiGetSampleDataListRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId, std::string sampleId);
  ApiGetSampleDataListRequest() : ApiGetSampleDataListRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::DataPagedList> Execute() const;
};

// The link is described by three ids alone, so the default constructor passes three empty strings
// where most of the others pass one or two.
class ApiLinkDataToSampleRequest : public RequestBuilder<ApiLinkDataToSampleRequest, ProjectSampleApiService> {
 public:
  ApiLinkDataToSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                             std::string projectId, std::string sampleId, std::string dataId);
  ApiLinkDataToSampleRequest() : ApiLinkDataToSampleRequest(nullptr, nullptr, "", "", "") {}
  ApiResponse Execute() const;
};

// Returns a plain ApiResponse, so the marked sample doesn't come back with the reply;
// GetProjectSample is the call that reads a sample.
class ApiMarkSampleDeletedRequest : public RequestBuilder<ApiMarkSampleDeletedRequest, ProjectSampleApiService> {
 public:
  ApiMarkSampleDeletedRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                              std::string projectId, std::string sampleId);
  ApiMarkSampleDeletedRequest() : ApiMarkSampleDeletedRequest(nullptr, nullptr, "", "") {}
  ApiResponse Execute() const;
};

// Mirrors ApiLinkDataToSampleRequest in its ids and result. The separate type keeps a link request
// from being run as an unlink.
class ApiUnlinkDataFromSampleRequest : public RequestBuilder<ApiUnlinkDataFromSampleRequest, ProjectSampleApiService> {
 public:
  ApiUnlinkDataFromSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                 std::string projectId, std::string sampleId, std::string dataId);
  ApiUnlinkDataFromSampleRequest() : ApiUnlinkDataFromSampleRequest(nullptr, nullptr, "", "", "") {}
  ApiResponse Execute() const;
};

// The one request type here that takes both a body and a header. The two setters can be applied in
// either order, as long as each is called on the result of the one before.
class ApiUpdateProjectSampleRequest : public RequestBuilder<ApiUpdateProjectSampleRequest, ProjectSampleApiService> {
 public:
  ApiUpdateProjectSampleRequest(std::shared_ptr<const Context> ctx, const ProjectSampleApiService* service,
                                std::string projectId, std::string sampleId);
  ApiUpdateProjectSampleRequest() : ApiUpdateProjectSampleRequest(nullptr, nullptr, "", "") {}
  // Sets the required body. Inside this class the plain name ProjectSample means this method, so
  // the model has to be written as sdk::ProjectSample here and in the return type of Execute.
  ApiUpdateProjectSampleRequest ProjectSample(sdk::ProjectSample v) const { return withBody(std::move(v)); }
  // Index 0 is the place of If-Match in kUpdateProjectSampleHeaders, so the two must be changed
  // together. The value is passed on as given; HTTP expects an entity tag in it, quotes included,
  // such as "abc".
  ApiUpdateProjectSampleRequest IfMatch(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::ProjectSample> Execute() const;
};

// Methods come in pairs: one builds a request and the other, with Execute added to the name, runs
// it. Callers normally use the first and then Execute on the request, which leads to the second.
// To add a call, supply the pair, a request type and an operation entry.
class ProjectSampleApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCompleteProjectSampleRequest CompleteProjectSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                        std::string sampleId) const;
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
  // The project id is the one path value, so unlike most methods here there is no sample id. The
  // filter is still missing from the returned request and must be set before it runs.
  ApiGetProjectSamplesRequest GetProjectSamples(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::ProjectSamplePagedList> GetProjectSamplesExecute(const ApiGetProjectSamplesRequest& r) const;
  ApiGetSampleDataListRequest GetSampleDataList(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string sampleId) const;
  ApiResult<sdk::DataPagedList> GetSampleDataListExecute(const ApiGetSampleDataListRequest& r) const;
  // Argument order is project, sample, data, the same as in UnlinkDataFromSample.
  ApiLinkDataToSampleRequest LinkDataToSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                              std::string sampleId, std::string dataId) const;
  ApiResponse LinkDataToSampleExecute(const ApiLinkDataToSampleRequest& r) const;
  ApiMarkSampleDeletedRequest MarkSampleDeleted(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string sampleId) const;
  ApiResponse MarkSampleDeletedExecute(const ApiMarkSampleDeletedRequest& r) const;
  ApiUnlinkDataFromSampleRequest UnlinkDataFromSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                      std::string sampleId, std::string dataId) const;
  ApiResponse UnlinkDataFromSampleExecute(const ApiUnlinkDataFromSampleRequest& r) const;
  // The returned request isn't ready to send, since it has neither the new sample data nor the
  // If-Match value yet.
  ApiUpdateProjectSampleRequest UpdateProjectSample(std::shared_ptr<const Context> ctx, std::string projectId,
                                                    std::string sampleId) const;
  ApiResult<sdk::ProjectSample> UpdateProjectSampleExecute(const ApiUpdateProjectSampleRequest& r) const;
};

}  // namespace veskv2::sdk
