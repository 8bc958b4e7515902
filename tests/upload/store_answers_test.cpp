// The upload engine over a store whose answers need care: a completion
// answered 200 without its result, the store's "try again" to a file's PUT
// and to the abort of an interrupted upload. A file is reported uploaded only
// with its object, and nothing stays open on the store.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "support/common/cancel.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/progress_lines.h"
#include "support/retry_pauses.h"
#include "support/s3/client.h"
#include "support/s3_server.h"
#include "support/store_credentials.h"
#include "transfer/upload.h"

namespace veskv2::transfer::upload {
namespace {

using testsupport::CannedReply;
using testsupport::CountMatching;
using testsupport::Fault;
using testsupport::Lines;
using testsupport::QuoteRe;
using testsupport::TimeRe;

const std::string slowDownReply = CannedReply("503 Slow Down", testsupport::slowDownBody);

class UploadStoreAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server = testsupport::S3Server::Get(&why);
    if (!server) GTEST_SKIP() << why;
    proxy = std::make_unique<testsupport::FaultProxy>(server->port());
  }
  // Uploads the files of dir to location through the proxy; its error, and what it printed in out.
  support::Err upload(const std::vector<std::string>& files, const std::string& dir, const std::string& location,
                      std::string& out, const support::CancelToken* cancel = nullptr) {
    testsupport::ScopedEnv env("AWS_ENDPOINT_URL_S3", proxy->endpoint());
    auto u = NewUploader(files, dir, 1, testsupport::StoreCredentials(*server, location), cancel);
    if (!u) return u.error();
    u->Destination = "/dest/";
    testing::internal::CaptureStdout();
    auto err = u->Upload();
    out = testing::internal::GetCapturedStdout();
    return err;
  }
  std::string target(const std::string& key) const { return "/" + server->bucket() + "/" + key; }

  testsupport::S3Server* server = nullptr;
  std::unique_ptr<testsupport::FaultProxy> proxy;
  testsupport::RetryPausesTaken pauses;
};

// A completion answered 200 without its result is tried again: once, the
// file is uploaded at its first attempt; for ever, the file fails, named with
// the store's answer, and no object and no open upload stay. A reply cut short
// after its head fails the attempt (the transport cannot tell what it was),
// and the next attempt uploads the file.
TEST_F(UploadStoreAnswersTest, AFileIsReportedUploadedOnlyWithItsObject) {
  struct Case {
    const char* name;
    Fault fault;
    std::string reply;
    bool forever;
    int failedAttempts;  // before the one that uploads it; 3: none does
  } cases[] = {
      {"empty, once", Fault::Answer, CannedReply("200 OK", ""), false, 0},
      {"blanks, once", Fault::Answer, CannedReply("200 OK", " \n \n"), false, 0},
      {"an HTML page, once", Fault::Answer, CannedReply("200 OK", "<html><body>Gateway Timeout</body></html>"), false,
       0},
      {"empty, for ever", Fault::Answer, CannedReply("200 OK", ""), true, 3},
      {"blanks, for ever", Fault::Answer, CannedReply("200 OK", "     "), true, 3},
      {"an HTML page, for ever", Fault::Answer, CannedReply("200 OK", "<html>Bad Gateway</html>"), true, 3},
      {"cut short after its head, once", Fault::CutBody, "", false, 1},
  };
  const std::string bytes = testsupport::RandomBytes(support::s3::DefaultPartSize + 100, 41);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/reads.bam";
    testsupport::WriteFile(path, bytes);
    const std::string location = "answers/" + std::to_string(n++) + "/";
    const std::string key = location + "reads.bam";
    proxy->ClearRules();
    proxy->AddRule({.method = "POST",
                    .pathPrefix = target(key) + "?uploadId=",
                    .times = c.forever ? 0 : 1,
                    .fault = c.fault,
                    .reply = c.reply});
    std::string out;
    support::Err err = upload({path}, dir.path(), location, out);
    const auto ls = Lines(out);
    EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  An error occurred uploading " + QuoteRe(path) + "\\..*"),
              static_cast<size_t>(std::min(c.failedAttempts, 2)))
        << out;
    if (c.failedAttempts == 3) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->Text(),
                "CompleteMultipartUpload " + key + ": the reply carries no CompleteMultipartUploadResult (HTTP 200)");
      EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  Failed to upload " + QuoteRe(path) + ": .*"), 1u) << out;
      EXPECT_EQ(CountMatching(ls, ".*Uploaded .*"), 0u) << out;
      EXPECT_EQ(server->Object(key), "<missing>");
    } else {
      ASSERT_FALSE(err) << err->Text() << "\n" << out;
      EXPECT_EQ(CountMatching(ls, TimeRe + ": \\[0\\]  Uploaded " + QuoteRe(path) + " to /dest/ in .*"), 1u) << out;
      EXPECT_TRUE(server->Object(key) == bytes);
    }
    EXPECT_EQ(server->OpenUploads(location), std::vector<std::string>{});
  }
}

// A file's PUT that the store asks once to try again is uploaded at the
// file's first attempt.
TEST_F(UploadStoreAnswersTest, APutAskedToTryAgainOnceIsUploadedAtTheFirstAttempt) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/small.txt";
  testsupport::WriteFile(path, "ACGT\n");
  proxy->AddRule({.method = "PUT",
                  .pathPrefix = target("answers/put/small.txt"),
                  .times = 1,
                  .fault = Fault::Answer,
                  .reply = slowDownReply});
  std::string out;
  support::Err err = upload({path}, dir.path(), "answers/put/", out);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(out.find("Retrying"), std::string::npos) << out;
  EXPECT_EQ(server->Object("answers/put/small.txt"), "ACGT\n");
  EXPECT_EQ(proxy->Forwarded("PUT", target("answers/put/small.txt")), 1);
}

// An interrupted upload aborts the multipart upload it opened also when the
// store answers the abort "try again" once: nothing stays open.
TEST_F(UploadStoreAnswersTest, AnInterruptedUploadAbortsItsUploadThroughTheStoresTryAgain) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/big.bin";
  testsupport::WriteFile(path, testsupport::RandomBytes(12 << 20, 43));
  const std::string location = "answers/interrupted/";
  const std::string key = location + "big.bin";
  support::CancelToken cancel;
  proxy->AddRule({.method = "PUT",
                  .pathPrefix = target(key) + "?partNumber=2&",
                  .fault = Fault::Stall,
                  .delay = std::chrono::minutes(10)},
                 [&] { cancel.Cancel(SIGINT); });
  proxy->AddRule({.method = "DELETE",
                  .pathPrefix = target(key) + "?uploadId=",
                  .times = 1,
                  .fault = Fault::Answer,
                  .reply = slowDownReply});
  std::string out;
  support::Err err = upload({path}, dir.path(), location, out, &cancel);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Upload interrupted by SIGINT");
  EXPECT_EQ(proxy->Forwarded("DELETE", target(key) + "?uploadId="), 1);
  EXPECT_EQ(server->OpenUploads(location), std::vector<std::string>{});
  EXPECT_EQ(server->Object(key), "<missing>");
}

}  // namespace
}  // namespace veskv2::transfer::upload
