/*
 * Starts, lists, reads and updates the analyses of a project. The constant operations at the top
 * hold the method, path, headers, body rule and content types of each call; the code below only
 * ties them to request and result types. A service method builds a request from the context and
 * the path values, further values are put on that request, and its Execute hands it back to the
 * service, where ExecuteFor runs the operation. The request points at the service without owning
 * it, so the service must live until Execute has returned.
 */
#include "sdk/api_project_analysis.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kCreateCwlAnalysis{"ProjectAnalysisApiService", "CreateCwlAnalysis", "POST",
    "/api/projects/{projectId}/analysis:cwl",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createCwlAnalysis", kContentV4V3Json, kAcceptV4V3};
// Takes and accepts the V4 set only, while the plain CWL call above also lists V3 and JSON. Like
// the other three creating calls it can carry an idempotency key, the usual means of letting a
// repeated POST be recognized as the same one.
constexpr Operation kCreateCwlJsonAnalysis{"ProjectAnalysisApiService", "CreateCwlJsonAnalysis", "POST",
    "/api/projects/{projectId}/analysis:cwlJson",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createCwlJsonAnalysis", kContentV4, kAcceptV4};
// The content set is kContentV4V3, not the kContentV4V3Json of the plain CWL call, so the two
// creating calls are not interchangeable in what they send.
constexpr Operation kCreateNextflowAnalysis{"ProjectAnalysisApiService", "CreateNextflowAnalysis", "POST",
    "/api/projects/{projectId}/analysis:nextflow",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createNextflowAnalysis", kContentV4V3, kAcceptV4V3};
// Follows the CWL JSON call in using V4 alone for both directions. The creating paths say
// "analysis:" in the singular, whereas the reading and updating paths say "analyses".
constexpr Operation kCreateNextflowJsonAnalysis{"ProjectAnalysisApiService", "CreateNextflowJsonAnalysis", "POST",
    "/api/projects/{projectId}/analysis:nextflowJson",
    {}, kIdempotencyKeyHeader, BodyKind::Required, "createNextflowJsonAnalysis", kContentV4, kAcceptV4};
// Every key is a single String, even status and the tags, which the data listings in
// api_data_query.h hold as List. The spelling differs too: "usertag" here, "userTag" there, so
// rows cannot be copied from one to the other.
constexpr QueryParam kGetAnalysesQuery[] = {{"reference", QueryKind::String}, {"userreference", QueryKind::String}, {"status", QueryKind::String}, {"usertag", QueryKind::String}, {"technicaltag", QueryKind::String}, {"referencetag", QueryKind::String}, {"pageOffset", QueryKind::String}, {"pageToken", QueryKind::String}, {"pageSize", QueryKind::String}, {"sort", QueryKind::String}};
// The one operation here with a query row; the remaining ones are described by path, headers and
// body alone.
constexpr Operation kGetAnalyses{"ProjectAnalysisApiService", "GetAnalyses", "GET",
    "/api/projects/{projectId}/analyses",
    kGetAnalysesQuery, {}, BodyKind::None, "", {}, kAcceptV3};
// Shares its path with kUpdateAnalysis and is told apart by the method. It accepts V4 as well as
// V3, unlike the listing, inputs and outputs, which accept V3 only.
constexpr Operation kGetAnalysis{"ProjectAnalysisApiService", "GetAnalysis", "GET",
    "/api/projects/{projectId}/analyses/{analysisId}",
    {}, {}, BodyKind::None, "", {}, kAcceptV4V3};
// The path extends that of a single analysis, so it needs both ids, with the project's first.
constexpr Operation kGetAnalysisInputs{"ProjectAnalysisApiService", "GetAnalysisInputs", "GET",
    "/api/projects/{projectId}/analyses/{analysisId}/inputs",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
constexpr Operation kGetAnalysisOutputs{"ProjectAnalysisApiService", "GetAnalysisOutputs", "GET",
    "/api/projects/{projectId}/analyses/{analysisId}/outputs",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// A path of its own beside "/outputs": the two answers have different result types,
// AnalysisRawOutput here and AnalysisOutputList there.
constexpr Operation kGetRawAnalysisOutput{"ProjectAnalysisApiService", "GetRawAnalysisOutput", "GET",
    "/api/projects/{projectId}/analyses/{analysisId}/rawOutput",
    {}, {}, BodyKind::None, "", {}, kAcceptV3};
// If-Match is HTTP's condition on a change: sent with the entity tag from an earlier read, it lets
// the server refuse the PUT when the analysis has changed since. The required body is a whole
// analysis in V4 form, as the name "analysisV4" shows.
constexpr Operation kUpdateAnalysis{"ProjectAnalysisApiService", "UpdateAnalysis", "PUT",
    "/api/projects/{projectId}/analyses/{analysisId}",
    {}, kIfMatchHeader, BodyKind::Required, "analysisV4", kContentV4V3Json, kAcceptV4V3};
// clang-format on

}  // namespace

// The one path value fills {projectId}: "p1" gives /api/projects/p1/analysis:cwl. The required
// body is not a parameter here, so it has to be put on the request before Execute.
ApiCreateCwlAnalysisRequest::ApiCreateCwlAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectAnalysisApiService* service,
                                                         std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateCwlAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateCwlAnalysisRequest::Execute() const {
  return ApiService->CreateCwlAnalysisExecute(*this);
}

ApiCreateCwlAnalysisRequest ProjectAnalysisApiService::CreateCwlAnalysis(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId) const {
  // Context and id arrive by value and are moved on, so the request gets its own without a further
  // copy; neither may be used after this line.
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateCwlAnalysisExecute(
    const ApiCreateCwlAnalysisRequest& r) const {
  // ExecuteFor borrows the context as a plain pointer. The request r holds the shared pointer,
  // which keeps the context alive during the call.
  return ExecuteFor<AnalysisV4>(*client, kCreateCwlAnalysis, r.ctx.get(), r.Values());
}

ApiCreateCwlJsonAnalysisRequest::ApiCreateCwlJsonAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                 const ProjectAnalysisApiService* service,
                                                                 std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateCwlJsonAnalysis, {std::move(projectId)}) {}
// Being const, it leaves the request's values as they were. Executing the same request twice
// therefore repeats the call with the same values, including the idempotency key if one was set.
ApiResult<sdk::AnalysisV4> ApiCreateCwlJsonAnalysisRequest::Execute() const {
  return ApiService->CreateCwlJsonAnalysisExecute(*this);
}

ApiCreateCwlJsonAnalysisRequest ProjectAnalysisApiService::CreateCwlJsonAnalysis(std::shared_ptr<const Context> ctx,
                                                                                 std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateCwlJsonAnalysisExecute(
    const ApiCreateCwlJsonAnalysisRequest& r) const {
  return ExecuteFor<AnalysisV4>(*client, kCreateCwlJsonAnalysis, r.ctx.get(), r.Values());
}

// The operation given here and the one in CreateNextflowAnalysisExecute must stay the same,
// because the values are gathered under the first and sent under the second.
ApiCreateNextflowAnalysisRequest::ApiCreateNextflowAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                   const ProjectAnalysisApiService* service,
                                                                   std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateNextflowAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateNextflowAnalysisRequest::Execute() const {
  return ApiService->CreateNextflowAnalysisExecute(*this);
}

ApiCreateNextflowAnalysisRequest ProjectAnalysisApiService::CreateNextflowAnalysis(std::shared_ptr<const Context> ctx,
                                                                                   std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
// The result is AnalysisV4 even though the operation also accepts V3; all four creating calls
// share this result type.
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateNextflowAnalysisExecute(
    const ApiCreateNextflowAnalysisRequest& r) const {
  return ExecuteFor<AnalysisV4>(*client, kCreateNextflowAnalysis, r.ctx.get(), r.Values());
}

ApiCreateNextflowJsonAnalysisRequest::ApiCreateNextflowJsonAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                                           const ProjectAnalysisApiService* service,
                                                                           std::string projectId)
    : RequestBuilder(std::move(ctx), service, kCreateNextflowJsonAnalysis, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisV4> ApiCreateNextflowJsonAnalysisRequest::Execute() const {
  return ApiService->CreateNextflowJsonAnalysisExecute(*this);
}

// Only builds the request. No analysis is started until the caller runs Execute on what is
// returned.
ApiCreateNextflowJsonAnalysisRequest ProjectAnalysisApiService::CreateNextflowJsonAnalysis(
    std::shared_ptr<const Context> ctx, std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::CreateNextflowJsonAnalysisExecute(
    const ApiCreateNextflowJsonAnalysisRequest& r) const {
  return ExecuteFor<AnalysisV4>(*client, kCreateNextflowJsonAnalysis, r.ctx.get(), r.Values());
}

// Takes the project alone. The filters and paging of kGetAnalysesQuery are not parameters, so a
// request used as built names no filter.
ApiGetAnalysesRequest::ApiGetAnalysesRequest(std::shared_ptr<const Context> ctx,
                                             const ProjectAnalysisApiService* service, std::string projectId)
    : RequestBuilder(std::move(ctx), service, kGetAnalyses, {std::move(projectId)}) {}
ApiResult<sdk::AnalysisPagedListV3> ApiGetAnalysesRequest::Execute() const {
  return ApiService->GetAnalysesExecute(*this);
}

ApiGetAnalysesRequest ProjectAnalysisApiService::GetAnalyses(std::shared_ptr<const Context> ctx,
                                                             std::string projectId) const {
  return {std::move(ctx), this, std::move(projectId)};
}
// Yields one AnalysisPagedListV3 per call. There is no loop over pages here: a caller that wants
// more must issue another request with a new pageOffset or pageToken.
ApiResult<sdk::AnalysisPagedListV3> ProjectAnalysisApiService::GetAnalysesExecute(
    const ApiGetAnalysesRequest& r) const {
  return ExecuteFor<AnalysisPagedListV3>(*client, kGetAnalyses, r.ctx.get(), r.Values());
}

// Path values go in the order of the placeholders: "p1" and "a1" give
// /api/projects/p1/analyses/a1. Both are strings, so swapping them would compile and address the
// wrong item.
ApiGetAnalysisRequest::ApiGetAnalysisRequest(std::shared_ptr<const Context> ctx,
                                             const ProjectAnalysisApiService* service, std::string projectId,
                                             std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysis, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisV4> ApiGetAnalysisRequest::Execute() const { return ApiService->GetAnalysisExecute(*this); }

ApiGetAnalysisRequest ProjectAnalysisApiService::GetAnalysis(std::shared_ptr<const Context> ctx, std::string projectId,
                                                             std::string analysisId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(analysisId)};
}
// Returns the same AnalysisV4 type that the creating and updating calls return, so their results
// can be handled alike.
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::GetAnalysisExecute(const ApiGetAnalysisRequest& r) const {
  return ExecuteFor<AnalysisV4>(*client, kGetAnalysis, r.ctx.get(), r.Values());
}

ApiGetAnalysisInputsRequest::ApiGetAnalysisInputsRequest(std::shared_ptr<const Context> ctx,
                                                         const ProjectAnalysisApiService* service,
                                                         std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisInputs, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisInputList> ApiGetAnalysisInputsRequest::Execute() const {
  return ApiService->GetAnalysisInputsExecute(*this);
}

// The parameter order, project before analysis, is kept from here through the constructor to the
// path; change it in all of these places or in none.
ApiGetAnalysisInputsRequest ProjectAnalysisApiService::GetAnalysisInputs(std::shared_ptr<const Context> ctx,
                                                                         std::string projectId,
                                                                         std::string analysisId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(analysisId)};
}
ApiResult<sdk::AnalysisInputList> ProjectAnalysisApiService::GetAnalysisInputsExecute(
    const ApiGetAnalysisInputsRequest& r) const {
  return ExecuteFor<AnalysisInputList>(*client, kGetAnalysisInputs, r.ctx.get(), r.Values());
}

// The same two ids as for the inputs; only the operation, and with it the end of the path,
// differs.
ApiGetAnalysisOutputsRequest::ApiGetAnalysisOutputsRequest(std::shared_ptr<const Context> ctx,
                                                           const ProjectAnalysisApiService* service,
                                                           std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetAnalysisOutputs, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisOutputList> ApiGetAnalysisOutputsRequest::Execute() const {
  return ApiService->GetAnalysisOutputsExecute(*this);
}

ApiGetAnalysisOutputsRequest ProjectAnalysisApiService::GetAnalysisOutputs(std::shared_ptr<const Context> ctx,
                                                                           std::string projectId,
                                                                           std::string analysisId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(analysisId)};
}
// The template argument decides how the answer is typed and must agree with the ApiResult in the
// signature and in the request's Execute.
ApiResult<sdk::AnalysisOutputList> ProjectAnalysisApiService::GetAnalysisOutputsExecute(
    const ApiGetAnalysisOutputsRequest& r) const {
  return ExecuteFor<AnalysisOutputList>(*client, kGetAnalysisOutputs, r.ctx.get(), r.Values());
}

ApiGetRawAnalysisOutputRequest::ApiGetRawAnalysisOutputRequest(std::shared_ptr<const Context> ctx,
                                                               const ProjectAnalysisApiService* service,
                                                               std::string projectId, std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kGetRawAnalysisOutput, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisRawOutput> ApiGetRawAnalysisOutputRequest::Execute() const {
  return ApiService->GetRawAnalysisOutputExecute(*this);
}

ApiGetRawAnalysisOutputRequest ProjectAnalysisApiService::GetRawAnalysisOutput(std::shared_ptr<const Context> ctx,
                                                                               std::string projectId,
                                                                               std::string analysisId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(analysisId)};
}
// Goes through ExecuteFor like the other reads, so "raw" does not mean an untyped answer: it comes
// back as an AnalysisRawOutput.
ApiResult<sdk::AnalysisRawOutput> ProjectAnalysisApiService::GetRawAnalysisOutputExecute(
    const ApiGetRawAnalysisOutputRequest& r) const {
  return ExecuteFor<AnalysisRawOutput>(*client, kGetRawAnalysisOutput, r.ctx.get(), r.Values());
}

// Only the two path values are set here. The If-Match value and the required body belong to the
// request too and must be added before Execute.
ApiUpdateAnalysisRequest::ApiUpdateAnalysisRequest(std::shared_ptr<const Context> ctx,
                                                   const ProjectAnalysisApiService* service, std::string projectId,
                                                   std::string analysisId)
    : RequestBuilder(std::move(ctx), service, kUpdateAnalysis, {std::move(projectId), std::move(analysisId)}) {}
ApiResult<sdk::AnalysisV4> ApiUpdateAnalysisRequest::Execute() const {
  return ApiService->UpdateAnalysisExecute(*this);
}

ApiUpdateAnalysisRequest ProjectAnalysisApiService::UpdateAnalysis(std::shared_ptr<const Context> ctx,
                                                                   std::string projectId,
                                                                   std::string analysisId) const {
  return {std::move(ctx), this, std::move(projectId), std::move(analysisId)};
}
// r.Values() hands over path values, header and body together, so whatever was set on the request
// up to this call is what the PUT uses.
ApiResult<sdk::AnalysisV4> ProjectAnalysisApiService::UpdateAnalysisExecute(const ApiUpdateAnalysisRequest& r) const {
  return ExecuteFor<AnalysisV4>(*client, kUpdateAnalysis, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
