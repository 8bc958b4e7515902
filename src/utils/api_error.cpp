#include "utils/api_error.h"

#include "sdk/model_problem.h"

namespace veskv2::utils {

support::Err HandleApiErr(const support::http::Response* response, const support::Err& err) {
  if (response == nullptr || response->statusCode < 300) return err;
  sdk::Problem problem;
  // A body that does not decode leaves whatever was read (possibly nothing).
  (void)problem.UnmarshalJSON(response->body);
  return support::Error(response->status + " : " + problem.GetTitle() + " : " + problem.GetDetail() + " (ref. " +
                        problem.GetId() + ")");
}

}  // namespace veskv2::utils
