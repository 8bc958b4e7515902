/*
 * Describes and runs the two token operations: a POST to /api/tokens that creates a token and a
 * POST to /api/tokens:refresh that renews one. Each has its own request type, built by the service
 * and run by Execute through the matching Execute method, and both yield a Token. They differ in
 * the credentials they take, which is set in the two Operation constants.
 */
#include "sdk/api_token.h"

namespace veskv2::sdk {
namespace {

// Position matters: Tenant in the request class sets entry 0 by index, so putting a new parameter
// ahead of it would send the tenant under the wrong name.
constexpr QueryParam kCreateJwtTokenQuery[] = {
    {"tenant", QueryKind::String},
};
constexpr Operation kCreateJwtToken{.service = "TokenApiService",
                                    .name = "CreateJwtToken",
                                    .method = "POST",
                                    .path = "/api/tokens",
                                    .query = kCreateJwtTokenQuery,
                                    .accepts = kAcceptV3,
                                    // The API key alone: never a bearer left
                                    // from an earlier call, which a service
                                    // may check first and refuse once expired.
                                    .defaults = DefaultHeaders::WithoutAuthorization};
// Has no query parameters. Unlike creation, it does not ask for the default Authorization header
// to be left out, and it turns apiKeyFromContext off.
constexpr Operation kRefreshJwtToken{.service = "TokenApiService",
                                     .name = "RefreshJwtToken",
                                     .method = "POST",
                                     .path = "/api/tokens:refresh",
                                     .accepts = kAcceptV3,
                                     .apiKeyFromContext = false};

}  // namespace

ApiCreateJwtTokenRequest::ApiCreateJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kCreateJwtToken, {}) {}
ApiResult<sdk::Token> ApiCreateJwtTokenRequest::Execute() const {
  return RunOn(ApiService, &TokenApiService::CreateJwtTokenExecute, *this);
}
ApiCreateJwtTokenRequest TokenApiService::CreateJwtToken(std::shared_ptr<const Context> ctx) const {
  return ApiCreateJwtTokenRequest(std::move(ctx), this);
}
ApiResult<sdk::Token> TokenApiService::CreateJwtTokenExecute(const ApiCreateJwtTokenRequest& r) const {
  return ExecuteFor<sdk::Token>(*client, kCreateJwtToken, r.ctx.get(), r.Values());
}

ApiRefreshJwtTokenRequest::ApiRefreshJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kRefreshJwtToken, {}) {}
ApiResult<sdk::Token> ApiRefreshJwtTokenRequest::Execute() const {
  return RunOn(ApiService, &TokenApiService::RefreshJwtTokenExecute, *this);
}
ApiRefreshJwtTokenRequest TokenApiService::RefreshJwtToken(std::shared_ptr<const Context> ctx) const {
  return ApiRefreshJwtTokenRequest(std::move(ctx), this);
}
ApiResult<sdk::Token> TokenApiService::RefreshJwtTokenExecute(const ApiRefreshJwtTokenRequest& r) const {
  return ExecuteFor<sdk::Token>(*client, kRefreshJwtToken, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
