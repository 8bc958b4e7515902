#pragma once
// The one-line text of a failed REST operation.
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::utils {

// The detail of HandleApiErr's error for a reply with status 300 or more:
// the service refused the request. Callers tell such an error from any other
// by this detail (err->As<ApiReplyError>()), never by its text.
struct ApiReplyError final : support::ErrorDetail {
  explicit ApiReplyError(int code) : statusCode(code) {}
  int statusCode;
};

// With no response, or a status below 300, returns err unchanged (none stays
// none). Otherwise the result is "<status line> : <title> : <detail> (ref. <id>)",
// for example "404 Not Found : Not found : No project (ref. abc)", with an
// ApiReplyError detail. The parts come from the Problem that the operation
// decoded (carried by its GenericOpenAPIError); when it decoded none, the
// body is read as a Problem here, and what decodes of it is used.
support::Err HandleApiErr(const support::http::Response* response, const support::Err& err);

}  // namespace veskv2::utils
