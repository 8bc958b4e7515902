/*
 * Declares the calls that obtain and refresh a Token. TokenApiService hands out one request object
 * per operation, created from a context and the service; the caller sets what parameters there are
 * and calls Execute for the Token or an error.
 */
#pragma once
// TokenApiService: obtaining and refreshing a JWT.
#include <memory>
#include <string>

#include "sdk/model_user.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

// The request classes name the service as a template argument and in pointers before it is
// defined.
class TokenApiService;

class ApiCreateJwtTokenRequest : public RequestBuilder<ApiCreateJwtTokenRequest, TokenApiService> {
 public:
  ApiCreateJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service);
  // Returns a request by value and is const, so chain the call or keep its result.
  ApiCreateJwtTokenRequest Tenant(std::string tenant) const { return withQuery(0, std::move(tenant)); }
  ApiResult<Token> Execute() const;
};

class ApiRefreshJwtTokenRequest : public RequestBuilder<ApiRefreshJwtTokenRequest, TokenApiService> {
 public:
  ApiRefreshJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service);
  ApiResult<Token> Execute() const;
};

class TokenApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  ApiCreateJwtTokenRequest CreateJwtToken(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<Token> CreateJwtTokenExecute(const ApiCreateJwtTokenRequest& r) const;
  ApiRefreshJwtTokenRequest RefreshJwtToken(std::shared_ptr<const Context> ctx = nullptr) const;
  ApiResult<Token> RefreshJwtTokenExecute(const ApiRefreshJwtTokenRequest& r) const;
};

}  // namespace veskv2::sdk
