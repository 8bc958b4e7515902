#include "utils/api_error.h"

#include <memory>

#include "sdk/client.h"
#include "sdk/model_problem.h"

namespace veskv2::utils {

namespace {

// The Problem that the failed operation decoded from its reply, or nullptr.
const sdk::Problem* decodedProblem(const support::Err& err) {
  if (!err) return nullptr;
  const auto* failure = err->As<sdk::GenericOpenAPIError>();
  return failure == nullptr ? nullptr : dynamic_cast<const sdk::Problem*>(failure->GetModel().get());
}

}  // namespace

support::Err HandleApiErr(const support::http::Response* response, const support::Err& err) {
  if (response == nullptr || response->statusCode < 300) return err;
  const sdk::Problem* problem = decodedProblem(err);
  sdk::Problem reread;
  if (problem == nullptr) {
    // The operation could not decode the body (a part of the wrong type, a
    // media type other than JSON), or err comes from no operation: a body
    // that does not decode leaves whatever was read (possibly nothing).
    (void)reread.UnmarshalJSON(response->body);
    problem = &reread;
  }
  return support::Error(response->status + " : " + problem->GetTitle() + " : " + problem->GetDetail() + " (ref. " +
                            problem->GetId() + ")",
                        std::make_shared<const ApiReplyError>(response->statusCode));
}

}  // namespace veskv2::utils
