/*
 * Pins what HandleApiErr returns for a reply and the error its operation ended with. A status of
 * 300 or above yields a text made from the status line and the title, detail and id of the JSON
 * body, and that text replaces the operation's own. A null reply or a status below 300 gives the
 * operation's error text back, or nothing if there was no error.
 */
#include "utils/api_error.h"

#include <gtest/gtest.h>

namespace veskv2::utils {
namespace {

support::http::Response reply(int code, std::string status, std::string body) {
  support::http::Response r;
  r.statusCode = code;
  r.proto = "HTTP/1.1";
  r.status = std::move(status);
  r.body = std::move(body);
  return r;
}

TEST(HandleApiErr, Texts) {
  struct Case {
    std::string name;
    support::http::Response response;
    std::string expected;
  };
  // The pattern is status : title : detail (ref. id), and the separators stay when a part is
  // empty: {"title":"Bad"} gives "400 Bad Request : Bad :  (ref. )".
  const Case cases[] = {
      {"full problem",
       reply(404, "404 Not Found", R"({"title":"Not found","detail":"No project","id":"abc","status":404})"),
       "404 Not Found : Not found : No project (ref. abc)"},
      {"absent parts are empty", reply(400, "400 Bad Request", R"({"title":"Bad"})"),
       "400 Bad Request : Bad :  (ref. )"},
      {"HTML body", reply(502, "502 Bad Gateway", "<html>oops</html>"), "502 Bad Gateway :  :  (ref. )"},
      {"empty body", reply(500, "500 Internal Server Error", ""), "500 Internal Server Error :  :  (ref. )"},
      {"custom reason", reply(409, "409 Already There", R"({"title":"Conflict","detail":"VESK_DATA_115 exists"})"),
       "409 Already There : Conflict : VESK_DATA_115 exists (ref. )"},
      // A field of the wrong type is skipped; the rest is still used.
      {"partly decodable", reply(422, "422 Unprocessable Entity", R"({"title":7,"detail":"d","id":"i"})"),
       "422 Unprocessable Entity :  : d (ref. i)"},
      {"300 counts", reply(300, "300 Multiple Choices", R"({"title":"t"})"), "300 Multiple Choices : t :  (ref. )"},
  };
  // No expected text contains this one, so a failed reply has to win over it.
  const support::Err opErr = support::Error("operation text");
  for (const auto& c : cases) {
    auto e = HandleApiErr(&c.response, opErr);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->Text(), c.expected) << c.name;
  }
}

TEST(HandleApiErr, PassesThroughWithoutAFailedReply) {
  const support::Err opErr = support::Error("GET http://x: connection refused");
  auto ok = reply(204, "204 No Content", R"({"title":"ignored"})");
  // 299 is the last status that passes through; the table above has 300 as the first that does
  // not.
  auto almost = reply(299, "299", "");
  EXPECT_EQ(HandleApiErr(nullptr, opErr)->Text(), opErr->Text());
  EXPECT_FALSE(HandleApiErr(nullptr, std::nullopt));
  EXPECT_FALSE(HandleApiErr(&ok, std::nullopt));
  EXPECT_EQ(HandleApiErr(&ok, opErr)->Text(), opErr->Text());
  EXPECT_EQ(HandleApiErr(&almost, opErr)->Text(), opErr->Text());
}

}  // namespace
}  // namespace veskv2::utils
