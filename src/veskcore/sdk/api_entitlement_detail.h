/*
 * Offers two searches for a matching activation code, one for CWL and one for Nextflow analyses.
 * For each there is a request class whose setter takes the search body and whose Execute calls
 * back into the service. The order matters: get the request, set the body, then call Execute,
 * since both operations declare the body as required.
 */
#pragma once
// EntitlementDetailApiService: activation-code lookups for analysis starts.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_activation.h"
#include "sdk/model_launch.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class EntitlementDetailApiService;

class ApiFindBestMatchingActivationCodeForCwlRequest
    : public RequestBuilder<ApiFindBestMatchingActivationCodeForCwlRequest, EntitlementDetailApiService> {
 public:
  ApiFindBestMatchingActivationCodeForCwlRequest(std::shared_ptr<const Context> ctx,
                                                 const EntitlementDetailApiService* service);
  // Leaves context and service null, so use FindBestMatchingActivationCodeForCwl on a service to
  // get a request that can be run.
  ApiFindBestMatchingActivationCodeForCwlRequest() : ApiFindBestMatchingActivationCodeForCwlRequest(nullptr, nullptr) {}
  // Const, so the body is set on the returned request and not on this one: keep the result, or
  // chain Execute onto it.
  ApiFindBestMatchingActivationCodeForCwlRequest SearchMatchingActivationCodesForCwlAnalysis(
      sdk::SearchMatchingActivationCodesForCwlAnalysis v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::ActivationCodeDetail> Execute() const;
};

class ApiFindBestMatchingActivationCodesForNextflowRequest
    : public RequestBuilder<ApiFindBestMatchingActivationCodesForNextflowRequest, EntitlementDetailApiService> {
 public:
  ApiFindBestMatchingActivationCodesForNextflowRequest(std::shared_ptr<const Context> ctx,
                                                       const EntitlementDetailApiService* service);
  ApiFindBestMatchingActivationCodesForNextflowRequest()
      : ApiFindBestMatchingActivationCodesForNextflowRequest(nullptr, nullptr) {}
  // Takes the body by value and moves it on, so a caller who is done with it can std::move it in
  // and save a copy.
  ApiFindBestMatchingActivationCodesForNextflowRequest SearchMatchingActivationCodesForNextflowAnalysis(
      sdk::SearchMatchingActivationCodesForNextflowAnalysis v) const {
    return withBody(std::move(v));
  }
  ApiResult<sdk::ActivationCodeDetail> Execute() const;
};

class EntitlementDetailApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiFindBestMatchingActivationCodeForCwlRequest FindBestMatchingActivationCodeForCwl(
      std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::ActivationCodeDetail> FindBestMatchingActivationCodeForCwlExecute(
      const ApiFindBestMatchingActivationCodeForCwlRequest& r) const;
  ApiFindBestMatchingActivationCodesForNextflowRequest FindBestMatchingActivationCodesForNextflow(
      std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::ActivationCodeDetail> FindBestMatchingActivationCodesForNextflowExecute(
      const ApiFindBestMatchingActivationCodesForNextflowRequest& r) const;
};

}  // namespace veskv2::sdk
