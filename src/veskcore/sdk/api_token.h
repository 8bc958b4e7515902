/*
 * Declares the requests and the service for creating and refreshing a token. Each service method
 * returns a request by value; optional values are set on it before Execute, which passes it back
 * to the service.
 */
#pragma once
// TokenApiService: obtaining and refreshing a JWT.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_user.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class TokenApiService;

class ApiCreateJwtTokenRequest : public RequestBuilder<ApiCreateJwtTokenRequest, TokenApiService> {
 public:
  ApiCreateJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service);
  ApiCreateJwtTokenRequest() : ApiCreateJwtTokenRequest(nullptr, nullptr) {}
  // The 0 is the index of "tenant" in kCreateJwtTokenQuery and must follow any reordering there.
  // The method is const and returns a request, so use the returned one:
  // CreateJwtToken(ctx).Tenant(t).Execute().
  ApiCreateJwtTokenRequest Tenant(std::string v) const { return withQuery(0, std::move(v)); }
  ApiResult<sdk::Token> Execute() const;
};

class ApiRefreshJwtTokenRequest : public RequestBuilder<ApiRefreshJwtTokenRequest, TokenApiService> {
 public:
  ApiRefreshJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service);
  ApiRefreshJwtTokenRequest() : ApiRefreshJwtTokenRequest(nullptr, nullptr) {}
  ApiResult<sdk::Token> Execute() const;
};

class TokenApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCreateJwtTokenRequest CreateJwtToken(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::Token> CreateJwtTokenExecute(const ApiCreateJwtTokenRequest& r) const;
  ApiRefreshJwtTokenRequest RefreshJwtToken(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<sdk::Token> RefreshJwtTokenExecute(const ApiRefreshJwtTokenRequest& r) const;
};

}  // namespace veskv2::sdk
