// The object store's POSTs (a multipart upload's start and completion) whose
// reply is lost after the store acted: the write fails and the store receives
// the request once.
#include <gtest/gtest.h>

#include <string>

#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3/client.h"
#include "support/s3_server.h"

namespace support::s3 {
namespace {

using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::S3Server;
using testsupport::ScopedEnv;

TEST(S3LostReplyTest, AMultipartStartOrCompletionIsSentOnce) {
  std::string why;
  S3Server* server = S3Server::Get(&why);
  if (server == nullptr) GTEST_SKIP() << why;
  FaultProxy proxy(server->port());
  std::shared_ptr<const Bucket> bucket;
  {
    ScopedEnv env("AWS_ENDPOINT_URL_S3", proxy.endpoint());
    SessionOptions so;
    so.credentials = {server->accessKey(), server->secretKey(), server->sessionToken()};
    so.region = server->region();
    auto session = NewSession(so);
    ASSERT_TRUE(session) << session.error().Text();
    auto opened = Bucket::Open(*session, server->bucket());
    ASSERT_TRUE(opened) << opened.error().Text();
    bucket = *opened;
  }
  const std::string data = testsupport::RandomBytes(DefaultPartSize + 1000, 5);
  struct Case {
    const char* name;
    int nthPost;  // of the upload: 1 starts it, 2 completes it
    std::string op;
  };
  const Case cases[] = {{"start", 1, "CreateMultipartUpload"}, {"completion", 2, "CompleteMultipartUpload"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("lost/") + c.name;
    const std::string target = "/" + server->bucket() + "/" + key;
    // The thread keeps a connection to the store, which the POSTs reuse.
    ASSERT_TRUE(bucket->ReadAll("lost/none").error().Text().size() > 0);
    proxy.ClearRules();
    proxy.AddRule({"POST", target, c.nthPost, 0, Fault::ResetAfterForward, 0, {}});
    auto w = bucket->NewWriter(key, {});
    ASSERT_TRUE(w) << w.error().Text();
    support::Err err = (*w)->Write(data.data(), data.size());
    if (!err) err = (*w)->Close();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text().rfind(c.op + " " + key + ": POST ", 0), 0u) << err->Text();
    EXPECT_NE(err->Text().find(": the connection was lost before the reply came"), std::string::npos) << err->Text();
    EXPECT_EQ(proxy.Forwarded("POST", target), c.nthPost);
  }
}

}  // namespace
}  // namespace support::s3
