/*
 * Searches for the activation code that best matches a CWL or a Nextflow analysis. For each kind a
 * service method builds a request, and the request's Execute leads back to the service, where
 * ExecuteFor gets the client, the operation and the request's values. Both operations are POSTs
 * that require a body, so the search criteria must be on the request before Execute is called.
 */
#include "sdk/api_entitlement_detail.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr Operation kFindBestMatchingActivationCodeForCwl{"EntitlementDetailApiService", "FindBestMatchingActivationCodeForCwl", "POST",
    "/api/activationCodes:findBestMatchingForCwl",
    {}, {}, BodyKind::Required, "searchMatchingActivationCodesForCwlAnalysis", kContentJsonV3, kAcceptV3};
// Differs from the CWL search in path and body name only; the content and accept sets are the
// same.
constexpr Operation kFindBestMatchingActivationCodesForNextflow{"EntitlementDetailApiService", "FindBestMatchingActivationCodesForNextflow", "POST",
    "/api/activationCodes:findBestMatchingForNextflow",
    {}, {}, BodyKind::Required, "searchMatchingActivationCodesForNextflowAnalysis", kContentJsonV3, kAcceptV3};
// clang-format on

}  // namespace

// The empty last argument is the list of path values: this path has no placeholder to fill.
ApiFindBestMatchingActivationCodeForCwlRequest::ApiFindBestMatchingActivationCodeForCwlRequest(
    std::shared_ptr<const Context> ctx, const EntitlementDetailApiService* service)
    : RequestBuilder(std::move(ctx), service, kFindBestMatchingActivationCodeForCwl, {}) {}
ApiResult<sdk::ActivationCodeDetail> ApiFindBestMatchingActivationCodeForCwlRequest::Execute() const {
  return ApiService->FindBestMatchingActivationCodeForCwlExecute(*this);
}

ApiFindBestMatchingActivationCodeForCwlRequest EntitlementDetailApiService::FindBestMatchingActivationCodeForCwl(
    std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
// The operation named here must be the one the request's constructor was given, since r's values
// were gathered for that one.
ApiResult<sdk::ActivationCodeDetail> EntitlementDetailApiService::FindBestMatchingActivationCodeForCwlExecute(
    const ApiFindBestMatchingActivationCodeForCwlRequest& r) const {
  return ExecuteFor<ActivationCodeDetail>(*client, kFindBestMatchingActivationCodeForCwl, r.ctx.get(), r.Values());
}

ApiFindBestMatchingActivationCodesForNextflowRequest::ApiFindBestMatchingActivationCodesForNextflowRequest(
    std::shared_ptr<const Context> ctx, const EntitlementDetailApiService* service)
    : RequestBuilder(std::move(ctx), service, kFindBestMatchingActivationCodesForNextflow, {}) {}
ApiResult<sdk::ActivationCodeDetail> ApiFindBestMatchingActivationCodesForNextflowRequest::Execute() const {
  return ApiService->FindBestMatchingActivationCodesForNextflowExecute(*this);
}

ApiFindBestMatchingActivationCodesForNextflowRequest
EntitlementDetailApiService::FindBestMatchingActivationCodesForNextflow(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
// Despite the plural in the name, the result is a single ActivationCodeDetail, as in the CWL
// search.
ApiResult<sdk::ActivationCodeDetail> EntitlementDetailApiService::FindBestMatchingActivationCodesForNextflowExecute(
    const ApiFindBestMatchingActivationCodesForNextflowRequest& r) const {
  return ExecuteFor<ActivationCodeDetail>(*client, kFindBestMatchingActivationCodesForNextflow, r.ctx.get(),
                                          r.Values());
}

}  // namespace veskv2::sdk
