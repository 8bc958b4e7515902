/*
 * Creates a JWT token from the API key and holds printToken, which the refresh command uses as
 * well. The reply goes straight from the service call to printToken, which prints the token only
 * after both checks pass.
 */
#include "cmd/api_session.h"
#include "cmd/credentials.h"
#include "sdk/api_token.h"
#include "sdk/client.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/tokens.h"

namespace veskv2::cmd::vesk {

support::Err printToken(sdk::ApiResult<sdk::Token> reply) {
  // Checked first, since a failed reply has no usable record.
  if (support::Err e = apiErr(reply)) return e;
  const std::string& token = reply.record.GetToken();
  // Scripts take the line as the token.
  if (support::Err e = CheckReplyToken(token)) return e;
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
