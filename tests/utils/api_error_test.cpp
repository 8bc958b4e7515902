// HandleApiErr on the errors of failed operations: the Problem the operation
// decoded is what the line shows, and a refusal carries its kind.
#include "utils/api_error.h"

#include <gtest/gtest.h>

#include <memory>

#include "sdk/client.h"
#include "sdk/model_problem.h"

namespace veskv2::utils {
namespace {

support::http::Response reply(int code, std::string status, std::string body) {
  support::http::Response r;
  r.statusCode = code;
  r.status = std::move(status);
  r.body = std::move(body);
  return r;
}

TEST(HandleApiErrOfOperations, ShowsTheDecodedProblemAndCarriesTheRefusal) {
  auto problem = std::make_shared<sdk::Problem>();
  problem->SetTitle("Not found");
  problem->SetDetail("No project");
  problem->SetId("abc");
  // The body is not read again once the operation decoded it.
  auto response = reply(404, "404 Not Found", R"({"title":"other"})");
  auto opErr = sdk::GenericOpenAPIError::Make(response.body, response.status, problem);
  auto e = HandleApiErr(&response, opErr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Text(), "404 Not Found : Not found : No project (ref. abc)");
  ASSERT_NE(e->As<ApiReplyError>(), nullptr);
  EXPECT_EQ(e->As<ApiReplyError>()->statusCode, 404);

  // Without a decoded Problem (the operation could not decode the body), what
  // decodes of the body is shown.
  auto partly = reply(422, "422 Unprocessable Entity", R"({"title":7,"detail":"d","id":"i"})");
  e = HandleApiErr(&partly, sdk::GenericOpenAPIError::Make(partly.body, "json: cannot read title"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Text(), "422 Unprocessable Entity :  : d (ref. i)");
  EXPECT_NE(e->As<ApiReplyError>(), nullptr);
}

TEST(HandleApiErrOfOperations, ErrorsWithoutARefusalAreNoRefusal) {
  const support::Err transport = support::Error("GET http://x: connection refused");
  EXPECT_EQ(HandleApiErr(nullptr, transport)->As<ApiReplyError>(), nullptr);
  auto ok = reply(200, "200 OK", "{");
  auto undecodable = sdk::GenericOpenAPIError::Make(ok.body, "undefined response type");
  auto e = HandleApiErr(&ok, undecodable);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Text(), "undefined response type");
  EXPECT_EQ(e->As<ApiReplyError>(), nullptr);
}

}  // namespace
}  // namespace veskv2::utils
