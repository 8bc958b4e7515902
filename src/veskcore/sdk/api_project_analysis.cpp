/*
 * Maps the analysis calls of a project onto HTTP: constant tables hold the method, path, headers,
 * query rows and media types, and the functions carry values to them. A service method builds a
 * request from the context and the path ids, and setters add a body, headers or query values.
 * Execute then goes through RunOn to the matching service method, which gives the operation, the
 * context and r.Values() to ExecuteFor. Values meet the tables by position, so path ids, header
 * names and query rows must stay in the order that constructors and setters use.
 */
#include "sdk/api_project_analysis.h"

namespace veskv2::sdk {
namespace {

// IdempotencyKey refers to this entry as withHeader(0, ...). Add further headers behind it, or the
// key would go out under another header's name.
constexpr std::string_view kCreateCwlAnalysisHeaders[] = {"Idempotency-Key"};
// The colon and the word after it are literal text in the path, while the name in braces is a
// placeholder. The create paths say analysis in the singular and the other paths analyses, so a
// path cannot be made from another by changing its end alone.
constexpr Operation kCreateCwlAnalysis{.service = "ProjectAnalysisApiService",
                                       .name = "CreateCwlAnalysis",
                                       .method = "POST",
                                       .path = "/api/projects/{projectId}/analysis:cwl",
                                       .headers = kCreateCwlAnalysisHeaders,
                                       .body = BodyKind::Required,
                                       .bodyField = "createCwlAnalysis",
                                       .contentTypes = kContentV4V3Json,
                                       .accepts = kAcceptV4V3};
constexpr std::string_view kCreateCwlJsonAnalysisHeaders[] = {"Idempotency-Key"};
// Uses kContentV4 and kAcceptV4, where kCreateCwlAnalysis has kContentV4V3Json and kAcceptV4V3.
// The two blocks therefore differ in more than name and path, which matters when one is copied.
constexpr Operation kCreateCwlJsonAnalysis{.service = "ProjectAnalysisApiService",
                                           .name = "CreateCwlJsonAnalysis",
                                           .method = "POST",
                                           .path = "/api/projects/{projectId}/analysis:cwlJson",
                                           .headers = kCreateCwlJsonAnalysisHeaders,
                                           .body = BodyKind::Required,
                                           .bodyField = "createCwlJsonAnalysis",
                                           .contentTypes = kContentV4,
                                           .accepts = kAcceptV4};
// Each create call has its own array although the contents are equal, so one call can gain a
// header without moving the positions of the others.
constexpr std::string_view kCreateNextflowAnalysisHeaders[] = {"Idempotency-Key"};
// The body types are kContentV4V3 here but kContentV4V3Json for kCreateCwlAnalysis, while both
// share kAcceptV4V3; keep that difference when the lists are edited.
constexpr Operation kCreateNextflowAnalysis{.service = "ProjectAnalysisApiService",
                                            .name = "CreateNextflowAnalysis",
                                            .method = "POST",
                                            .path = "/api/projects/{projectId}/analysis:nextflow",
                                            .headers = kCreateNextflowAnalysisHeaders,
                                            .body = BodyKind::Required,
                                            .bodyField = "createNextflowAnalysis",
                                            .contentTypes = kContentV4V3,
                                            .accepts = kAcceptV4V3};
constexpr std::string_view kCreateNextflowJsonAnalysisHeaders[] = {"Idempotency-Key"};
// As in the other create calls, bodyField is the operation name with a small first letter, and the
// body is Required, so the request is not complete until its body setter has been called.
constexpr Operation kCreateNextflowJsonAnalysis{.service = "ProjectAnalysisApiService",
                                                .name = "CreateNextflowJsonAnalysis",
                                                .method = "POST",
                                                .path = "/api/projects/{projectId}/analysis:nextflowJson",
                                                .headers = kCreateNextflowJsonAnalysisHeaders,
                                                .body = BodyKind::Required,
                                                .bodyField = "createNextflowJsonAnalysis",
                                                .contentTypes = kContentV4,
                                                .accepts = kAcceptV4};
// The setters in the header count these rows from zero: reference is 0, status is 2, referencetag
// is 5. Rows 6 to 9 hold paging and sort, the same positions as in the project list, and have no
// setter in the request class itself. Every row is of kind String, so a shifted index would still
// get a value of a fitting type and the mistake would show only in the results.
constexpr QueryParam kGetAnalysesQuery[] = {
    {"reference", QueryKind::String},  {"userreference", QueryKind::String}, {"status", QueryKind::String},
    {"usertag", QueryKind::String},    {"technicaltag", QueryKind::String},  {"referencetag", QueryKind::String},
    {"pageOffset", QueryKind::String}, {"pageToken", QueryKind::String},     {"pageSize", QueryKind::String},
    {"sort", QueryKind::String},
};
// The query table has to be declared before this line. This is the one operation here that has
// such a table; its accepts list is kAcceptV3, in step with the AnalysisPagedListV3 result of
// GetAnalysesExecute.
constexpr Operation kGetAnalyses{.service = "ProjectAnalysisApiService",
                                 .name = "GetAnalyses",
                                 .method = "GET",
                                 .path = "/api/projects/{projectId}/analyses",
                                 .query = kGetAnalysesQuery,
                                 .accepts = kAcceptV3};
// Shares its path with kUpdateAnalysis, and the HTTP method tells the two apart, so a change to
// the path belongs in both places.
constexpr Operation kGetAnalysis{.service = "ProjectAnalysisApiService",
                                 .name = "GetAnalysis",
                                 .method = "GET",
                                 .path = "/api/projects/{projectId}/analyses/{analysisId}",
                                 .accepts = kAcceptV4V3};
// The project id comes first and the analysis id second, and the request constructor must list its
// values in that same order.
constexpr Operation kGetAnalysisInputs{.service = "ProjectAnalysisApiService",
                                       .name = "GetAnalysisInputs",
                                       .method = "GET",
                                       .path = "/api/projects/{projectId}/analyses/{analysisId}/inputs",
                                       .accepts = kAcceptV3};
constexpr Operation kGetAnalysisOutputs{.service = "ProjectAnalysisApiService",
                                        .name = "GetAnalysisOutputs",
                                        .method = "GET",
                                        .path = "/api/projects/{projectId}/analyses/{analysisId}/outputs",
                                        .accepts = kAcceptV3};
// rawOutput is a resource of its own beside outputs, with its own result type: AnalysisRawOutput
// here, AnalysisOutputList there.
constexpr Operation kGetRawAnalysisOutput{.service = "ProjectAnalysisApiService",
                                          .name = "GetRawAnalysisOutput",
                                          .method = "GET",
                                          .path = "/api/projects/{projectId}/analyses/{analysisId}/rawOutput",
                                          .accepts = kAcceptV3};
// In HTTP, If-Match makes a request conditional: the server carries it out only while the entity
// tag sent still matches the resource, and otherwise answers 412. That keeps an update from
// overwriting a change made since the caller's last read. IfMatch in the header uses position 0.
constexpr std::string_view kUpdateAnalysisHeaders[] = {"If-Match"};
// bodyField follows the model type, analysisV4, and not the operation name as in the create calls.
// HTTP defines PUT as replacing the state of the resource, so the body is a whole AnalysisV4 and
// not a list of changes.
constexpr Operation kUpdateAnalysis{.service = "ProjectAnalysisApiService",
                                    .name = "UpdateAnalysis",
                                    .method = "PUT",
                                    .path = "/api/projects/{projectId}/analyses/{analysisId}",
                                    .headers = kUpdateAnalysisHeaders,
                                    .body = BodyKind::Required,
                                    .bodyField = "analysisV4",
                                    .contentTypes = kContentV4V3Json,
                                    .accepts = kAcceptV4V3};

}  // namespace

// Has to be defined in this file, since kCreateCwlAnalysis has internal linkage and the header
// cannot name it. projectId arrives by value and is moved into the list as the only path value.
ApiCreateCwlAnalysisRequest::ApiCreateCwlAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectAnalysisApiService* service,
                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateCwlAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateCwlAnalysisRequest::Execute() const {
  // Hands RunOn the stored service pointer, the method to call and this request. The pointer is
  // null in a default-constructed request, which is why it goes to RunOn and is not dereferenced
  // here.
  return RunOn(ApiService, &ProjectAnalysisApiService::CreateCwlAnalysisExecute, *this);
}
ApiCreateCwlAnalysisRequest ProjectAnalysisApiService::CreateCwlAnalysis(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId) const {
  // Builds the request and leaves the sending to Execute. The request gets this service as a plain
  // pointer, so the service must still exist when Execute is called.
  return ApiCreateCwlAnalysisRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateCwlAnalysisExecute(
    const ApiCreateCwlAnalysisRequest& r) const {
  // Takes only the context and the values from r and runs on this service's own client, so a
  // direct call does not depend on which service built r.
  return ExecuteFor<sdk::AnalysisV4>(*client, kCreateCwlAnalysis, r.ctx.get(), r.Values());
}

// The operation named here must be the one that CreateCwlJsonAnalysisExecute passes on. The
// compiler cannot catch a mix-up with kCreateCwlAnalysis, because both constants have the type
// Operation.
ApiCreateCwlJsonAnalysisRequest::ApiCreateCwlJsonAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectAnalysisApiService* service,
                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateCwlJsonAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateCwlJsonAnalysisRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::CreateCwlJsonAnalysisExecute, *this);
}
ApiCreateCwlJsonAnalysisRequest ProjectAnalysisApiService::CreateCwlJsonAnalysis(std::shared_ptr<const Context> ctx,
                                                                                 std::string projectId) const {
  return ApiCreateCwlJsonAnalysisRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateCwlJsonAnalysisExecute(
    const ApiCreateCwlJsonAnalysisRequest& r) const {
  // The template argument sets the result type. It is AnalysisV4 for all four create calls, so a
  // caller can handle the result of a CWL start and a Nextflow start with the same code.
  return ExecuteFor<sdk::AnalysisV4>(*client, kCreateCwlJsonAnalysis, r.ctx.get(), r.Values());
}

ApiCreateNextflowAnalysisRequest::ApiCreateNextflowAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectAnalysisApiService* service,
                                                                   std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateNextflowAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateNextflowAnalysisRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::CreateNextflowAnalysisExecute, *this);
}
ApiCreateNextflowAnalysisRequest ProjectAnalysisApiService::CreateNextflowAnalysis(std::shared_ptr<const Context> ctx,
                                                                                   std::string projectId) const {
  // Both parameters are taken by value and moved on once. A caller who passes a named string keeps
  // it unchanged, and one who passes a temporary avoids a copy.
  return ApiCreateNextflowAnalysisRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateNextflowAnalysisExecute(
    const ApiCreateNextflowAnalysisRequest& r) const {
  // get() lends the context without adding an owner. r holds the shared_ptr and is alive for the
  // whole call, so the pointer stays valid until ExecuteFor returns.
  return ExecuteFor<sdk::AnalysisV4>(*client, kCreateNextflowAnalysis, r.ctx.get(), r.Values());
}

ApiCreateNextflowJsonAnalysisRequest::ApiCreateNextflowJsonAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                           const ProjectAnalysisApiService* service,
                                                                           std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateNextflowJsonAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateNextflowJsonAnalysisRequest::Execute() const {
  // The service method named here takes this very request type, so the method of another operation
  // would not fit *this. The constants in the constructors have no such guard and need more care.
  return RunOn(ApiService, &ProjectAnalysisApiService::CreateNextflowJsonAnalysisExecute, *this);
}
ApiCreateNextflowJsonAnalysisRequest ProjectAnalysisApiService::CreateNextflowJsonAnalysis(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return ApiCreateNextflowJsonAnalysisRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateNextflowJsonAnalysisExecute(
    const ApiCreateNextflowJsonAnalysisRequest& r) const {
  return ExecuteFor<sdk::AnalysisV4>(*client, kCreateNextflowJsonAnalysis, r.ctx.get(), r.Values());
}

// The project id is the only value fixed at construction. Filters, paging and sorting are query
// values and come from setters, so a request executed straight away carries no filter of the
// caller's.
ApiGetAnalysesRequest::ApiGetAnalysesRequest(std::shared_ptr<const Context> ctx,
                                             const ProjectAnalysisApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetAnalyses, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisPagedListV3> ApiGetAnalysesRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::GetAnalysesExecute, *this);
}
ApiGetAnalysesRequest ProjectAnalysisApiService::GetAnalyses(std::shared_ptr<const Context> ctx,
                                                             std::string projectId) const {
  return ApiGetAnalysesRequest(std::move(ctx), this, std::move(projectId));
}
ApiResult<sdk::AnalysisPagedListV3> ProjectAnalysisApiService::GetAnalysesExecute(
    const ApiGetAnalysesRequest& r) const {
  // Gives one page and does not loop over further ones; a caller who wants more has to send
  // another request with the paging setters.
  return ExecuteFor<sdk::AnalysisPagedListV3>(*client, kGetAnalyses, r.ctx.get(), r.Values());
}

// The list must follow the placeholders in the path: for project p1 and analysis a1 it becomes
// /api/projects/p1/analyses/a1. Both ids are strings, so swapping them would compile and address a
// different resource.
ApiGetAnalysisRequest::ApiGetAnalysisRequest(std::shared_ptr<const Context> ctx,
                                             const ProjectAnalysisApiService* service, std::string projectId,
                                             std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysis, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisV4> ApiGetAnalysisRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::GetAnalysisExecute, *this);
}
ApiGetAnalysisRequest ProjectAnalysisApiService::GetAnalysis(std::shared_ptr<const Context> ctx, std::string projectId,
                                                             std::string analysisId) const {
  return ApiGetAnalysisRequest(std::move(ctx), this, std::move(projectId), std::move(analysisId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::GetAnalysisExecute(const ApiGetAnalysisRequest& r) const {
  // The result has the same type that the update request takes as its body, so an analysis read
  // here can be changed and handed to UpdateAnalysis without conversion.
  return ExecuteFor<sdk::AnalysisV4>(*client, kGetAnalysis, r.ctx.get(), r.Values());
}

// Takes the same two ids as GetAnalysis; for p1 and a1 the path ends in /analyses/a1/inputs.
ApiGetAnalysisInputsRequest::ApiGetAnalysisInputsRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectAnalysisApiService* service,
                                                         std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisInputs, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisInputList> ApiGetAnalysisInputsRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::GetAnalysisInputsExecute, *this);
}
ApiGetAnalysisInputsRequest ProjectAnalysisApiService::GetAnalysisInputs(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId,
                                                                         std::string analysisId) const {
  return ApiGetAnalysisInputsRequest(std::move(ctx), this, std::move(projectId), std::move(analysisId));
}
ApiResult<sdk::AnalysisInputList> ProjectAnalysisApiService::GetAnalysisInputsExecute(
    const ApiGetAnalysisInputsRequest& r) const {
  // The operation declares no headers, query or body, so the two path ids are all that this call
  // needs from r.
  return ExecuteFor<sdk::AnalysisInputList>(*client, kGetAnalysisInputs, r.ctx.get(), r.Values());
}

ApiGetAnalysisOutputsRequest::ApiGetAnalysisOutputsRequest(std::shared_ptr<const Context> ctx,
                                                           const ProjectAnalysisApiService* service,
                                                           std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisOutputs, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisOutputList> ApiGetAnalysisOutputsRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::GetAnalysisOutputsExecute, *this);
}
ApiGetAnalysisOutputsRequest ProjectAnalysisApiService::GetAnalysisOutputs(std::shared_ptr<const Context> ctx,
                                                                           std::string projectId,
                                                                           std::string analysisId) const {
  // The pair of ids passes through three places, this method, the constructor and the list given
  // to RequestBuilder. The project comes before the analysis in each, and a change of order in one
  // has to be made in all.
  return ApiGetAnalysisOutputsRequest(std::move(ctx), this, std::move(projectId), std::move(analysisId));
}
ApiResult<sdk::AnalysisOutputList> ProjectAnalysisApiService::GetAnalysisOutputsExecute(
    const ApiGetAnalysisOutputsRequest& r) const {
  // Differs from the inputs call in both the constant and the result type; the two have to be
  // changed together, because the template argument is not derived from the operation.
  return ExecuteFor<sdk::AnalysisOutputList>(*client, kGetAnalysisOutputs, r.ctx.get(), r.Values());
}

ApiGetRawAnalysisOutputRequest::ApiGetRawAnalysisOutputRequest(std::shared_ptr<const Context> ctx,
                                                               const ProjectAnalysisApiService* service,
                                                               std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetRawAnalysisOutput, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisRawOutput> ApiGetRawAnalysisOutputRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::GetRawAnalysisOutputExecute, *this);
}
ApiGetRawAnalysisOutputRequest ProjectAnalysisApiService::GetRawAnalysisOutput(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string analysisId) const {
  return ApiGetRawAnalysisOutputRequest(std::move(ctx), this, std::move(projectId), std::move(analysisId));
}
ApiResult<sdk::AnalysisRawOutput> ProjectAnalysisApiService::GetRawAnalysisOutputExecute(
    const ApiGetRawAnalysisOutputRequest& r) const {
  // Raw output comes back as a model type inside ApiResult, as with the other reads, so callers
  // handle failure in the same way.
  return ExecuteFor<sdk::AnalysisRawOutput>(*client, kGetRawAnalysisOutput, r.ctx.get(), r.Values());
}

// The ids alone do not make a complete update. The body is Required and comes from the AnalysisV4
// setter; the entity tag comes from IfMatch.
ApiUpdateAnalysisRequest::ApiUpdateAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                   const ProjectAnalysisApiService* service, std::string projectId,
                                                   std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kUpdateAnalysis, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisV4> ApiUpdateAnalysisRequest::Execute() const {
  return RunOn(ApiService, &ProjectAnalysisApiService::UpdateAnalysisExecute, *this);
}
ApiUpdateAnalysisRequest ProjectAnalysisApiService::UpdateAnalysis(std::shared_ptr<const Context> ctx,
                                                                   std::string projectId,
                                                                   std::string analysisId) const {
  // Does not read the current analysis first, so the caller has to bring both the new state and
  // the entity tag it is based on.
  return ApiUpdateAnalysisRequest(std::move(ctx), this, std::move(projectId), std::move(analysisId));
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::UpdateAnalysisExecute(const ApiUpdateAnalysisRequest& r) const {
  // The result is again an AnalysisV4, taken from the response; use it for further work in
  // preference to the object that was sent.
  return ExecuteFor<sdk::AnalysisV4>(*client, kUpdateAnalysis, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
