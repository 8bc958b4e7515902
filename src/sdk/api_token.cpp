#include "sdk/api_token.h"

namespace veskv2::sdk {
namespace {

constexpr QueryParam kCreateJwtTokenQuery[] = {{"tenant", QueryKind::String}};
constexpr Operation kCreateJwtToken{"TokenApiService", "CreateJwtToken", "POST", "/api/tokens",
                                    kCreateJwtTokenQuery, {}, BodyKind::None, "", {}, kAcceptV3};
// The refresh never takes an API key from the call context.
constexpr Operation kRefreshJwtToken{"TokenApiService", "RefreshJwtToken", "POST", "/api/tokens:refresh",
                                 {}, {}, BodyKind::None, "", {}, kAcceptV3, false};

}  // namespace

ApiCreateJwtTokenRequest::ApiCreateJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kCreateJwtToken, {}) {}
ApiResult<Token> ApiCreateJwtTokenRequest::Execute() const { return ApiService->CreateJwtTokenExecute(*this); }

ApiRefreshJwtTokenRequest::ApiRefreshJwtTokenRequest(std::shared_ptr<const Context> ctx, const TokenApiService* service)
    : RequestBuilder(std::move(ctx), service, kRefreshJwtToken, {}) {}
ApiResult<Token> ApiRefreshJwtTokenRequest::Execute() const { return ApiService->RefreshJwtTokenExecute(*this); }

ApiCreateJwtTokenRequest TokenApiService::CreateJwtToken(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
ApiResult<Token> TokenApiService::CreateJwtTokenExecute(const ApiCreateJwtTokenRequest& r) const {
  return ExecuteFor<Token>(*client, kCreateJwtToken, r.ctx.get(), r.Values());
}

ApiRefreshJwtTokenRequest TokenApiService::RefreshJwtToken(std::shared_ptr<const Context> ctx) const {
  return {std::move(ctx), this};
}
ApiResult<Token> TokenApiService::RefreshJwtTokenExecute(const ApiRefreshJwtTokenRequest& r) const {
  return ExecuteFor<Token>(*client, kRefreshJwtToken, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
