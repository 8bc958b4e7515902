/*
 * Runs two text maskers over tables of input and exact expected output. One replaces the values of
 * named query parameters wherever they occur in a text, the other the values of named keys in a
 * JSON document. Everything around a masked value has to come back unchanged.
 */
#include "support/http/mask.h"

#include <gtest/gtest.h>

namespace support::http {
namespace {

constexpr std::string_view kQueryNames[] = {"X-Amz-Signature", "X-Amz-Credential", "X-Amz-Security-Token"};

TEST(MaskQueryValues, PresignedUrls) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"GET /b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=AKIA%2F20240301&X-Amz-Signature=abc123 HTTP/1.1",
       "GET /b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=****&X-Amz-Signature=**** HTTP/1.1"},
      // Inside JSON, with "&" escaped by the encoder.
      {R"({"url":"https://s3/k?x-amz-security-token=TOK\u0026X-Amz-Signature=S","n":1})",
       R"({"url":"https://s3/k?x-amz-security-token=****\u0026X-Amz-Signature=****","n":1})"},
      {"?X-Amz-Signature=&a=1", "?X-Amz-Signature=&a=1"},
      // Only whole parameter names match.
      {"?MyX-Amz-Signature=keep#X-Amz-Signature=s", "?MyX-Amz-Signature=keep#X-Amz-Signature=****"},
      {"no credentials here", "no credentials here"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskQueryValues(c.in, kQueryNames), c.out) << c.in;
}

// A name in keys masks its whole value, so null and a nested object both become the string "****".
// A name in objectKeys keeps the member names of its object and masks each member's value; a plain
// string there is masked itself.
TEST(MaskJsonValues, KeysAtAnyDepthAndObjectMembers) {
  constexpr std::string_view keys[] = {"token", "secretKey", "sessionToken"};
  constexpr std::string_view objectKeys[] = {"config"};
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"({"token":"eyJ.a.b"})", R"({"token":"****"})"},
      {R"({ "items" : [ {"awsTempCredentials": {"accessKey":"AK","secretKey":"SK","sessionToken":"ST"}} ],
  "n": 2 })",
       R"({ "items" : [ {"awsTempCredentials": {"accessKey":"AK","secretKey":"****","sessionToken":"****"}} ],
  "n": 2 })"},
      {R"({"rclone":{"name":"r","config":{"access_key_id":"AK","secret":"S","n":3}}})",
       R"({"rclone":{"name":"r","config":{"access_key_id":"****","secret":"****","n":"****"}}})"},
      {R"({"config":"flat","secretKey":null,"token":{"nested":"x"}})",
       R"({"config":"****","secretKey":"****","token":"****"})"},
      // An escaped key is still the same key.
      {R"({"t\u006fken":"x"})", R"({"t\u006fken":"****"})"},
      // Not JSON: unchanged.
      {R"({"token":"x")", R"({"token":"x")"},
      {"<html>token</html>", "<html>token</html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskJsonValues(c.in, keys, objectKeys), c.out) << c.in;
}

}  // namespace
}  // namespace support::http
