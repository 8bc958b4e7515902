#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/tokens.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err refreshTokenPreRun(support::cli::Command&, const support::cli::ArgList&) {
  if (JWT_FLAG.empty()) {
    return support::Error("You must set the JWT token from basic authentication with gantype JWT-bearer with flag -t.");
  }
  return std::nullopt;
}

support::Err refreshToken(support::cli::Command&, const support::cli::ArgList&) {
  // The token to refresh travels as the bearer token: an API key given by
  // flag or environment must not take its place.
  APIKey_FLAG.clear();
  return printToken(NewConsoleClient()->TokenApi->RefreshJwtToken(nullptr).Execute());
}

}  // namespace

void defineTokensRefresh(support::cli::Command& cmd) {
  cmd.Long =
      "This command refreshes a JWT token from basic authentication with gantype JWT-bearer that is set with the -t "
      "flag.";
  cmd.PreRunE = refreshTokenPreRun;
  cmd.RunE = refreshToken;
}

}  // namespace veskv2::cmd::vesk
