/*
 * Declares one request class for each analysis call and the service that creates and runs them. A
 * request starts with a context, a service pointer and its path ids, gains a body, headers or
 * filters through chained setters, and is sent by Execute, which calls back into the service.
 * Setters refer to headers and query rows by number, and those numbers are positions in the tables
 * of the .cpp file, so the two files have to be changed together. Requests do not own their
 * service, which must outlive them.
 */
#pragma once
// ProjectAnalysisApiService: starting, listing, reading and updating the analyses of a project.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_analysis.h"
#include "sdk/model_analysis_io.h"
#include "sdk/model_launch.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// The request classes need the service's name before its definition, as a template argument and in
// pointers. This declaration is enough for that; the Execute bodies, which need the full class,
// are in the .cpp file.
class ProjectAnalysisApiService;

// Giving its own type to the base lets the shared setters return this class, so calls can be
// chained, as in CreateCwlAnalysis(body).IdempotencyKey(key).Execute().
class ApiCreateCwlAnalysisRequest : public RequestBuilder<ApiCreateCwlAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiCreateCwlAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                              std::string projectId);
  // An empty placeholder, useful for a variable that is assigned later. It has neither a service
  // nor a project id, so it is not ready for Execute.
  ApiCreateCwlAnalysisRequest() : ApiCreateCwlAnalysisRequest(nullptr, nullptr, "") {}
  // The setter is const and returns the request by value. A call whose result is dropped leaves
  // the original without a body.
  ApiCreateCwlAnalysisRequest CreateCwlAnalysis(sdk::CreateCwlAnalysis v) const { return withBody(std::move(v)); }
  // By convention, a server uses this header to recognise a repeated POST, so a retry should carry
  // the same key and a new analysis a new one. Nothing in this class generates a key.
  ApiCreateCwlAnalysisRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::AnalysisV4> Execute() const;
};

class ApiCreateCwlJsonAnalysisRequest
    : public RequestBuilder<ApiCreateCwlJsonAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiCreateCwlJsonAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                                  std::string projectId);
  ApiCreateCwlJsonAnalysisRequest() : ApiCreateCwlJsonAnalysisRequest(nullptr, nullptr, "") {}
  // The parameter type needs its sdk:: prefix because the member function has the same name as the
  // model type.
  ApiCreateCwlJsonAnalysisRequest CreateCwlJsonAnalysis(sdk::CreateCwlJsonAnalysis v) const {
    return withBody(std::move(v));
  }
  // Index 0 is the position in this call's own header array, not in a list shared by all calls.
  ApiCreateCwlJsonAnalysisRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::AnalysisV4> Execute() const;
};

class ApiCreateNextflowAnalysisRequest
    : public RequestBuilder<ApiCreateNextflowAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiCreateNextflowAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                                   std::string projectId);
  ApiCreateNextflowAnalysisRequest() : ApiCreateNextflowAnalysisRequest(nullptr, nullptr, "") {}
  // Takes the body by value and moves it on, so passing a large launch description with std::move
  // avoids a copy.
  ApiCreateNextflowAnalysisRequest CreateNextflowAnalysis(sdk::CreateNextflowAnalysis v) const {
    return withBody(std::move(v));
  }
  ApiCreateNextflowAnalysisRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::AnalysisV4> Execute() const;
};

class ApiCreateNextflowJsonAnalysisRequest
    : public RequestBuilder<ApiCreateNextflowJsonAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiCreateNextflowJsonAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                                       std::string projectId);
  ApiCreateNextflowJsonAnalysisRequest() : ApiCreateNextflowJsonAnalysisRequest(nullptr, nullptr, "") {}
  // The body type is separate from that of CreateNextflowAnalysis, so the compiler rejects a body
  // meant for the other Nextflow call.
  ApiCreateNextflowJsonAnalysisRequest CreateNextflowJsonAnalysis(sdk::CreateNextflowJsonAnalysis v) const {
    return withBody(std::move(v));
  }
  ApiCreateNextflowJsonAnalysisRequest IdempotencyKey(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::AnalysisV4> Execute() const;
};

// Adds the six filters itself and gets paging and sorting from the two mixin bases. Query rows 6
// to 9 are for those, so a new filter cannot simply take index 6.
class ApiGetAnalysesRequest : public RequestBuilder<ApiGetAnalysesRequest, ProjectAnalysisApiService>,
                              public PageSetters<ApiGetAnalysesRequest>,
                              public SortSetter<ApiGetAnalysesRequest> {
 public:
  ApiGetAnalysesRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                        std::string projectId);
  ApiGetAnalysesRequest() : ApiGetAnalysesRequest(nullptr, nullptr, "") {}
  // The number is the row in kGetAnalysesQuery, here "reference". The next five setters go on
  // through rows 1 to 5 in table order.
  ApiGetAnalysesRequest Reference(std::string v) const { return withQuery(0, std::move(v)); }
  ApiGetAnalysesRequest Userreference(std::string v) const { return withQuery(1, std::move(v)); }
  ApiGetAnalysesRequest Status(std::string v) const { return withQuery(2, std::move(v)); }
  // Accepts one string, while UserTags in the project list takes a vector, because this row is of
  // kind String and not List.
  ApiGetAnalysesRequest Usertag(std::string v) const { return withQuery(3, std::move(v)); }
  ApiGetAnalysesRequest Technicaltag(std::string v) const { return withQuery(4, std::move(v)); }
  ApiGetAnalysesRequest Referencetag(std::string v) const { return withQuery(5, std::move(v)); }
  ApiResult<sdk::AnalysisPagedListV3> Execute() const;
};

// Has no setters of its own, since both path ids are given at construction; the request can be
// executed as soon as the service returns it.
class ApiGetAnalysisRequest : public RequestBuilder<ApiGetAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiGetAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                        std::string projectId, std::string analysisId);
  ApiGetAnalysisRequest() : ApiGetAnalysisRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::AnalysisV4> Execute() const;
};

// Kept apart from ApiGetAnalysisRequest although it takes the same ids, because the request type
// decides which service method Execute reaches and which result type comes back.
class ApiGetAnalysisInputsRequest : public RequestBuilder<ApiGetAnalysisInputsRequest, ProjectAnalysisApiService> {
 public:
  ApiGetAnalysisInputsRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                              std::string projectId, std::string analysisId);
  ApiGetAnalysisInputsRequest() : ApiGetAnalysisInputsRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::AnalysisInputList> Execute() const;
};

class ApiGetAnalysisOutputsRequest : public RequestBuilder<ApiGetAnalysisOutputsRequest, ProjectAnalysisApiService> {
 public:
  ApiGetAnalysisOutputsRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                               std::string projectId, std::string analysisId);
  ApiGetAnalysisOutputsRequest() : ApiGetAnalysisOutputsRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::AnalysisOutputList> Execute() const;
};

class ApiGetRawAnalysisOutputRequest
    : public RequestBuilder<ApiGetRawAnalysisOutputRequest, ProjectAnalysisApiService> {
 public:
  // Two strings stand side by side here, so the compiler cannot notice swapped ids; give the
  // project first.
  ApiGetRawAnalysisOutputRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                                 std::string projectId, std::string analysisId);
  ApiGetRawAnalysisOutputRequest() : ApiGetRawAnalysisOutputRequest(nullptr, nullptr, "", "") {}
  ApiResult<sdk::AnalysisRawOutput> Execute() const;
};

// Brings together two path ids, a body and one header. The setters can be called in either order
// before Execute, as body and header are stored separately.
class ApiUpdateAnalysisRequest : public RequestBuilder<ApiUpdateAnalysisRequest, ProjectAnalysisApiService> {
 public:
  ApiUpdateAnalysisRequest(std::shared_ptr<const Context> ctx, const ProjectAnalysisApiService* service,
                           std::string projectId, std::string analysisId);
  ApiUpdateAnalysisRequest() : ApiUpdateAnalysisRequest(nullptr, nullptr, "", "") {}
  // This member hides the model type inside the class, so the result type of Execute below has to
  // be written as sdk::AnalysisV4.
  ApiUpdateAnalysisRequest AnalysisV4(sdk::AnalysisV4 v) const { return withBody(std::move(v)); }
  // The value is an HTTP entity tag that the caller has to supply; this class does not take it
  // from an earlier GetAnalysis result.
  ApiUpdateAnalysisRequest IfMatch(std::string v) const { return withHeader(0, std::move(v)); }
  ApiResult<sdk::AnalysisV4> Execute() const;
};

// Each call has two methods: one that builds the request and one ending in Execute that runs it.
// The second is public because the request calls it through a member pointer; callers normally go
// through the request. All of them are const, so a const service is enough to make every call.
class ProjectAnalysisApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  // The context has no default because the project id follows it, so pass nullptr to call without
  // one. This holds for all the request-building methods of this class.
  ApiCreateCwlAnalysisRequest CreateCwlAnalysis(std::shared_ptr<const Context> ctx, std::string projectId) const;
  ApiResult<sdk::AnalysisV4> CreateCwlAnalysisExecute(const ApiCreateCwlAnalysisRequest& r) const;
  ApiCreateCwlJsonAnalysisRequest CreateCwlJsonAnalysis(std::shared_ptr<const Context> ctx,
                                                        std::string projectId) const;
  ApiResult<sdk::AnalysisV4> CreateCwlJsonAnalysisExecute(const ApiCreateCwlJsonAnalysisRequest& r) const;
  ApiCreateNextflowAnalysisRequest CreateNextflowAnalysis(std::shared_ptr<const Context> ctx,
                                                          std::string projectId) const;
  ApiResult<sdk::AnalysisV4> CreateNextflowAnalysisExecute(const ApiCreateNextflowAnalysisRequest& r) const;
  ApiCreateNextflowJsonAnalysisRequest CreateNextflowJsonAnalysis(std::shared_ptr<const Context> ctx,
                                                                  std::string projectId) const;
  ApiResult<sdk::AnalysisV4> CreateNextflowJsonAnalysisExecute(const ApiCreateNextflowJsonAnalysisRequest& r) const;
  ApiGetAnalysesRequest GetAnalyses(std::shared_ptr<const Context> ctx, std::string projectId) const;
  // Returns the V3 list type, whereas GetAnalysisExecute returns an AnalysisV4, so code written
  // for list entries does not carry over to a single read.
  ApiResult<sdk::AnalysisPagedListV3> GetAnalysesExecute(const ApiGetAnalysesRequest& r) const;
  ApiGetAnalysisRequest GetAnalysis(std::shared_ptr<const Context> ctx, std::string projectId,
                                    std::string analysisId) const;
  ApiResult<sdk::AnalysisV4> GetAnalysisExecute(const ApiGetAnalysisRequest& r) const;
  ApiGetAnalysisInputsRequest GetAnalysisInputs(std::shared_ptr<const Context> ctx, std::string projectId,
                                                std::string analysisId) const;
  ApiResult<sdk::AnalysisInputList> GetAnalysisInputsExecute(const ApiGetAnalysisInputsRequest& r) const;
  ApiGetAnalysisOutputsRequest GetAnalysisOutputs(std::shared_ptr<const Context> ctx, std::string projectId,
                                                  std::string analysisId) const;
  ApiResult<sdk::AnalysisOutputList> GetAnalysisOutputsExecute(const ApiGetAnalysisOutputsRequest& r) const;
  ApiGetRawAnalysisOutputRequest GetRawAnalysisOutput(std::shared_ptr<const Context> ctx, std::string projectId,
                                                      std::string analysisId) const;
  ApiResult<sdk::AnalysisRawOutput> GetRawAnalysisOutputExecute(const ApiGetRawAnalysisOutputRequest& r) const;
  ApiUpdateAnalysisRequest UpdateAnalysis(std::shared_ptr<const Context> ctx, std::string projectId,
                                          std::string analysisId) const;
  // Runs the update with whatever r holds at this moment; the check for a concurrent change rests
  // on the header set through IfMatch.
  ApiResult<sdk::AnalysisV4> UpdateAnalysisExecute(const ApiUpdateAnalysisRequest& r) const;
};

}  // namespace veskv2::sdk
