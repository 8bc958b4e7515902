#pragma once
// The output of the token commands.
#include "sdk/model_user.h"
#include "sdk/operation.h"

namespace veskv2::cmd::vesk {

// Writes the reply's token and a line end; fails with HandleApiErr's text, or
// when the reply holds no token or one with a control character or a blank.
support::Err printToken(sdk::ApiResult<sdk::Token> reply);

}  // namespace veskv2::cmd::vesk
