#include "cmd/api_session.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/tokens.h"

namespace veskv2::cmd::vesk {

support::Err printToken(sdk::ApiResult<sdk::Token> reply) {
  if (support::Err e = apiErr(reply)) return e;
  const std::string& token = reply.record.GetToken();
  // A reply without a token is a failure, not an empty token.
  if (token.empty()) return support::Error("the token reply holds no token");
  // Scripts take the line as the token: one that holds a control character or a blank is refused, not escaped.
  if (token.find(' ') != std::string::npos || !utils::ShownAsIs(token)) {
    return support::Error("the token reply holds a token with a control character or a blank");
  }
  utils::PrintLine({utils::Outside(token)});
  return std::nullopt;
}

namespace {

support::Err createToken(support::cli::Command&, const support::cli::ArgList&) {
  return printToken(NewConsoleClientWithApiKey()->TokenApi->CreateJwtToken(nullptr).Execute());
}

}  // namespace

void defineTokensCreate(support::cli::Command& cmd) {
  cmd.Long = "This command creates a JWT token from the API key.";
  cmd.RunE = createToken;
}

}  // namespace veskv2::cmd::vesk
