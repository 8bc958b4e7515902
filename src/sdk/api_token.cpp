/*
 * Obtains tokens through two body-less POST requests, one to create a token and one to refresh it.
 * Both follow the same path: the service makes a builder, whose Execute passes itself back to the
 * service method that runs the operation and returns a Token.
 */
#include "sdk/api_token.h"

namespace veskv2::sdk {
namespace {

// clang-format off
constexpr QueryParam kCreateJwtTokenQuery[] = {{"tenant", QueryKind::String}};
// Omits the trailing flag that the refresh row sets to false, so the two rows differ in more than
// path and query.
constexpr Operation kCreateJwtToken{"TokenApiService", "CreateJwtToken", "POST",
    "/api/tokens",
    kCreateJwtTokenQuery, {}, BodyKind::None, "", {}, kAcceptV3};
// The refresh never takes an API key from the call context.
constexpr Operation kRefreshJwtToken{"TokenApiService", "RefreshJwtToken", "POST",
    "/api/tokens:refresh",
    {}, {}, BodyKind::None, "", {}, kAcceptV3, false};
// clang-format on

}  // namespace

ApiCreateJwtTokenRequest::ApiCreateJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kCreateJwtToken, {}) {}
ApiResult<sdk::Token> ApiCreateJwtTokenRequest::Execute() const { return ApiService->CreateJwtTokenExecute(*this); }

ApiCreateJwtTokenRequest TokenApiService::CreateJwtToken(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
ApiResult<sdk::Token> TokenApiService::CreateJwtTokenExecute(const ApiCreateJwtTokenRequest& r) const {
  return ExecuteFor<Token>(*client, kCreateJwtToken, r.ctx.get(), r.Values());
}

ApiRefreshJwtTokenRequest::ApiRefreshJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kRefreshJwtToken, {}) {}
ApiResult<sdk::Token> ApiRefreshJwtTokenRequest::Execute() const { return ApiService->RefreshJwtTokenExecute(*this); }

ApiRefreshJwtTokenRequest TokenApiService::RefreshJwtToken(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
ApiResult<sdk::Token> TokenApiService::RefreshJwtTokenExecute(const ApiRefreshJwtTokenRequest& r) const {
  // Uses the same row as the builder's constructor; passing kCreateJwtToken here would compile but
  // lose the API key rule.
  return ExecuteFor<Token>(*client, kRefreshJwtToken, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
