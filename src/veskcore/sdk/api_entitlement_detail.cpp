/*
 * Asks the server for the activation code that best fits an analysis, with one POST operation for
 * CWL and one for Nextflow. Both run the same way: the service makes a request, the caller adds
 * the search body, and Execute leads back to the service method that sends it. The two differ in
 * path, body field and request class, while both give one ActivationCodeDetail.
 */
#include "sdk/api_entitlement_detail.h"

namespace veskv2::sdk {
namespace {

// A lookup, but sent as POST, since the search criteria travel in a JSON body, which is required.
// The colon suffix is part of the fixed path and not a placeholder, so the request has no path
// values.
constexpr Operation kFindBestMatchingActivationCodeForCwl{.service = "EntitlementDetailApiService",
                                                          .name = "FindBestMatchingActivationCodeForCwl",
                                                          .method = "POST",
                                                          .path = "/api/activationCodes:findBestMatchingForCwl",
                                                          .body = BodyKind::Required,
                                                          .bodyField = "searchMatchingActivationCodesForCwlAnalysis",
                                                          .contentTypes = kContentJsonV3,
                                                          .accepts = kAcceptV3};
// The name says Codes where the CWL one says Code, yet the result is a single ActivationCodeDetail
// here too. The bodyField differs as well, so the two constants can't be swapped.
constexpr Operation kFindBestMatchingActivationCodesForNextflow{
    .service = "EntitlementDetailApiService",
    .name = "FindBestMatchingActivationCodesForNextflow",
    .method = "POST",
    .path = "/api/activationCodes:findBestMatchingForNextflow",
    .body = BodyKind::Required,
    .bodyField = "searchMatchingActivationCodesForNextflowAnalysis",
    .contentTypes = kContentJsonV3,
    .accepts = kAcceptV3};

}  // namespace

ApiFindBestMatchingActivationCodeForCwlRequest::ApiFindBestMatchingActivationCodeForCwlRequest(
    std::shared_ptr<const Context> ctx, const EntitlementDetailApiService* service)
    : RequestBuilder(std::move(ctx), service, kFindBestMatchingActivationCodeForCwl, {}) {}
ApiResult<sdk::ActivationCodeDetail> ApiFindBestMatchingActivationCodeForCwlRequest::Execute() const {
  return RunOn(ApiService, &EntitlementDetailApiService::FindBestMatchingActivationCodeForCwlExecute, *this);
}
ApiFindBestMatchingActivationCodeForCwlRequest EntitlementDetailApiService::FindBestMatchingActivationCodeForCwl(
    std::shared_ptr<const Context> ctx) const {
  return ApiFindBestMatchingActivationCodeForCwlRequest(std::move(ctx), this);
}
// The parameter type ties the values to the right operation, as this request class is always built
// with kFindBestMatchingActivationCodeForCwl.
ApiResult<sdk::ActivationCodeDetail> EntitlementDetailApiService::FindBestMatchingActivationCodeForCwlExecute(
    const ApiFindBestMatchingActivationCodeForCwlRequest& r) const {
  return ExecuteFor<sdk::ActivationCodeDetail>(*client, kFindBestMatchingActivationCodeForCwl, r.ctx.get(), r.Values());
}

ApiFindBestMatchingActivationCodesForNextflowRequest::ApiFindBestMatchingActivationCodesForNextflowRequest(
    std::shared_ptr<const Context> ctx, const EntitlementDetailApiService* service)
    : RequestBuilder(std::move(ctx), service, kFindBestMatchingActivationCodesForNextflow, {}) {}
ApiResult<sdk::ActivationCodeDetail> ApiFindBestMatchingActivationCodesForNextflowRequest::Execute() const {
  return RunOn(ApiService, &EntitlementDetailApiService::FindBestMatchingActivationCodesForNextflowExecute, *this);
}
// The request gets this service as a plain pointer that owns nothing, so the service has to
// outlive the request made here.
ApiFindBestMatchingActivationCodesForNextflowRequest
EntitlementDetailApiService::FindBestMatchingActivationCodesForNextflow(std::shared_ptr<const Context> ctx) const {
  return ApiFindBestMatchingActivationCodesForNextflowRequest(std::move(ctx), this);
}
ApiResult<sdk::ActivationCodeDetail> EntitlementDetailApiService::FindBestMatchingActivationCodesForNextflowExecute(
    const ApiFindBestMatchingActivationCodesForNextflowRequest& r) const {
  return ExecuteFor<sdk::ActivationCodeDetail>(*client, kFindBestMatchingActivationCodesForNextflow, r.ctx.get(),
                                               r.Values());
}

}  // namespace veskv2::sdk
