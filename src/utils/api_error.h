#pragma once
// The one-line text of a failed REST operation.
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::utils {

// With no response, or a status below 300, returns err unchanged (none stays
// none). Otherwise the reply body is read as a Problem (what decodes is used)
// and the result is "<status line> : <title> : <detail> (ref. <id>)", for
// example "404 Not Found : Not found : No project (ref. abc)".
support::Err HandleApiErr(const support::http::Response* response, const support::Err& err);

}  // namespace veskv2::utils
