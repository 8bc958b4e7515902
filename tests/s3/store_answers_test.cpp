// The store's answers that S3 defines as "try again", and 2xx replies that do
// not confirm what they answer: each request of the client tries again within
// its limits, and a writer never reports an object stored that is not.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/retry_pauses.h"
#include "support/s3/client.h"
#include "support/s3/retry.h"
#include "support/s3_server.h"

namespace support::s3 {
namespace {

using testsupport::CannedReply;
using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::ProxiedRequest;
using testsupport::S3Server;
using testsupport::ScopedEnv;

const std::string slowDownBody = testsupport::slowDownBody;
const std::string internalErrorBody =
    "<Error><Code>InternalError</Code><Message>We encountered an internal error. Please try again.</Message></Error>";

class StoreAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = S3Server::Get(&why);
    if (!server_) GTEST_SKIP() << why;
    proxy_ = std::make_unique<FaultProxy>(server_->port());
  }
  void TearDown() override { RefusePartThreadStartsForTest(-1); }

  // A bucket reached through the proxy; its session's requests are sent by client (nullptr: the default).
  std::shared_ptr<const Bucket> bucket(const support::CancelToken* cancel = nullptr,
                                       std::shared_ptr<const support::http::Client> client = nullptr) {
    ScopedEnv env("AWS_ENDPOINT_URL_S3", proxy_->endpoint());
    SessionOptions so;
    so.credentials = {server_->accessKey(), server_->secretKey(), server_->sessionToken()};
    so.region = server_->region();
    so.cancel = cancel;
    so.client = std::move(client);
    auto s = NewSession(so);
    EXPECT_TRUE(s) << s.error().Text();
    auto b = Bucket::Open(*s, server_->bucket());
    EXPECT_TRUE(b) << b.error().Text();
    return *b;
  }
  std::string target(const std::string& key) const { return "/" + server_->bucket() + "/" + key; }
  // The requests with this method whose target begins with prefix, and how many went upstream.
  std::pair<int, int> seen(const std::string& method, const std::string& prefix) const {
    int all = 0, forwarded = 0;
    for (const ProxiedRequest& r : proxy_->Requests()) {
      if (r.method != method || r.target.rfind(prefix, 0) != 0) continue;
      ++all;
      forwarded += r.forwarded;
    }
    return {all, forwarded};
  }
  // Writes data to key in one go and closes the writer.
  support::Err store(const Bucket& b, const std::string& key, const std::string& data, WriterOptions opts = {}) {
    auto w = b.NewWriter(key, std::move(opts));
    if (!w) return w.error();
    if (auto e = (*w)->Write(data.data(), data.size())) return e;
    return (*w)->Close();
  }

  S3Server* server_ = nullptr;
  std::unique_ptr<FaultProxy> proxy_;
  testsupport::RetryPausesTaken pauses_;
};

// Two parts: the smallest multipart upload.
const std::string& twoParts() {
  static const std::string data = testsupport::RandomBytes(DefaultPartSize + 1, 21);
  return data;
}

// A completion answered 200 without its result, or with the store's "try
// again", is tried again: answered so once, the object is stored; for ever,
// the close fails after every try, naming the last answer, and the upload is
// aborted. Never is the close a success without the object.
TEST_F(StoreAnswersTest, ACompletionConfirmsOnlyWithItsResult) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // of the close, answered so for ever
  } cases[] = {
      {"empty", CannedReply("200 OK", ""), "the reply carries no CompleteMultipartUploadResult (HTTP 200)"},
      {"blanks", CannedReply("200 OK", "  \n   \n"), "the reply carries no CompleteMultipartUploadResult (HTTP 200)"},
      {"an HTML page",
       CannedReply("200 OK", "<html><body><h1>Gateway</h1></body></html>", {{"Content-Type", "text/html"}}),
       "the reply carries no CompleteMultipartUploadResult (HTTP 200)"},
      {"the result cut short",
       "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<CompleteMultipartUploadResult><Location>http://store/k</Location>",
       "the reply carries no CompleteMultipartUploadResult (HTTP 200)"},
      {"an error in a 200", CannedReply("200 OK", internalErrorBody),
       "InternalError: We encountered an internal error. Please try again. (HTTP 200)"},
      {"503 SlowDown", CannedReply("503 Slow Down", slowDownBody),
       "SlowDown: Please reduce your request rate. (HTTP 503)"},
  };
  auto b = bucket();
  int n = 0;
  for (const Case& c : cases) {
    for (bool forever : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (forever ? ", for ever" : ", once"));
      const std::string key = "answers/complete-" + std::to_string(n++);
      const std::string completion = target(key) + "?uploadId=";
      proxy_->ClearRules();
      proxy_->AddRule({.method = "POST",
                       .pathPrefix = completion,
                       .times = forever ? 0 : 1,
                       .fault = Fault::Answer,
                       .reply = c.reply});
      pauses_.Clear();
      support::Err err = store(*b, key, twoParts());
      if (forever) {
        ASSERT_TRUE(err);
        EXPECT_EQ(err->Text(), "CompleteMultipartUpload " + key + ": " + c.error);
        EXPECT_EQ(seen("POST", completion), std::make_pair(RetryTries, 0));
        EXPECT_EQ(pauses_.Pauses().size(), static_cast<size_t>(RetryTries - 1));
        EXPECT_EQ(server_->Object(key), "<missing>");
      } else {
        ASSERT_FALSE(err) << err->Text();
        EXPECT_EQ(seen("POST", completion), std::make_pair(2, 1));
        EXPECT_EQ(pauses_.Pauses().size(), 1u);
        EXPECT_TRUE(server_->Object(key) == twoParts());
      }
      EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
    }
  }
}

// The start of a multipart upload confirms with its upload id; a 200 without
// one is tried again as a 500 is.
TEST_F(StoreAnswersTest, AMultipartStartConfirmsOnlyWithItsUploadId) {
  const std::string replies[] = {
      CannedReply("200 OK", ""),
      CannedReply("200 OK", "<InitiateMultipartUploadResult><Bucket>b</Bucket></InitiateMultipartUploadResult>"),
      CannedReply("200 OK", "<InitiateMultipartUploadResult><UploadId>cut"),
  };
  auto b = bucket();
  int n = 0;
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    const std::string key = "answers/create-" + std::to_string(n++);
    proxy_->ClearRules();
    proxy_->AddRule(
        {.method = "POST", .pathPrefix = target(key) + "?uploads", .times = 1, .fault = Fault::Answer, .reply = reply});
    support::Err err = store(*b, key, twoParts());
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(seen("POST", target(key) + "?uploads"), std::make_pair(2, 1));
    EXPECT_TRUE(server_->Object(key) == twoParts());
    EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
  }
  // For ever: the writer fails and has opened nothing.
  const std::string key = "answers/create-never";
  proxy_->ClearRules();
  proxy_->AddRule(
      {.method = "POST", .pathPrefix = target(key) + "?uploads", .fault = Fault::Answer, .reply = replies[1]});
  support::Err err = store(*b, key, twoParts());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "CreateMultipartUpload " + key +
                             ": the reply's InitiateMultipartUploadResult carries no UploadId (HTTP 200)");
  EXPECT_EQ(seen("POST", target(key) + "?uploads"), std::make_pair(RetryTries, 0));
}

// A completion whose first try the store carried out, though its answer did
// not say so, finds no upload when tried again: the object then confirms it
// when it is the one these parts make, and only then.
TEST_F(StoreAnswersTest, ACompletionTriedAgainAfterTheStoreCarriedItOutIsConfirmedByTheObject) {
  auto b = bucket();
  const std::string noSuchUpload =
      CannedReply("404 Not Found",
                  "<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>");
  // Carried out, its answer lost: the store answers the next try with its
  // result, or finds no upload (some stores forget a completed one at once).
  for (bool forgotten : {false, true}) {
    SCOPED_TRACE(forgotten ? "carried out, the upload forgotten" : "carried out");
    const std::string key = std::string("answers/carried-out") + (forgotten ? "-forgotten" : "");
    const std::string completion = target(key) + "?uploadId=";
    proxy_->ClearRules();
    proxy_->AddRule({.method = "POST",
                     .pathPrefix = completion,
                     .times = 1,
                     .fault = Fault::AnswerAfterForward,
                     .reply = CannedReply("200 OK", "")});
    if (forgotten) {
      proxy_->AddRule(
          {.method = "POST", .pathPrefix = completion, .times = 1, .fault = Fault::Answer, .reply = noSuchUpload});
    }
    support::Err err = store(*b, key, twoParts());
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(seen("POST", completion), std::make_pair(2, forgotten ? 1 : 2));
    EXPECT_EQ(seen("HEAD", target(key)).second, forgotten ? 1 : 0);
    EXPECT_TRUE(server_->Object(key) == twoParts());
    EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
  }
  // Not carried out: the store never saw a completion, and the object is
  // missing or another one. The close fails; the old object stays.
  for (bool another : {false, true}) {
    SCOPED_TRACE(another ? "another object" : "no object");
    const std::string key = std::string("answers/not-carried-out-") + (another ? "another" : "none");
    if (another) {
      ASSERT_FALSE(store(*b, key, "the object before"));
    }
    proxy_->ClearRules();
    // Each rule counts only the requests that reach it.
    proxy_->AddRule({.method = "POST", .pathPrefix = target(key) + "?uploadId=", .times = 1, .fault = Fault::Refuse});
    proxy_->AddRule({.method = "POST",
                     .pathPrefix = target(key) + "?uploadId=",
                     .times = 1,
                     .fault = Fault::Answer,
                     .reply = noSuchUpload});
    support::Err err = store(*b, key, twoParts());
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(),
              "CompleteMultipartUpload " + key + ": NoSuchUpload: The specified upload does not exist. (HTTP 404)");
    EXPECT_EQ(server_->Object(key), another ? "the object before" : "<missing>");
    EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
  }
}

// Every request of the client tries the store's "try again" again: answered
// so once, it succeeds at its second try; for ever, it fails after its tries
// with the store's last answer.
TEST_F(StoreAnswersTest, EveryRequestTriesTheStoresTryAgainAgain) {
  struct Op {
    const char* name;
    std::string method;
    std::string suffix;  // of the key's target
  } ops[] = {
      {"PutObject", "PUT", ""},
      {"UploadPart", "PUT", "?partNumber=1&"},
      {"CreateMultipartUpload", "POST", "?uploads"},
      {"CompleteMultipartUpload", "POST", "?uploadId="},
      {"AbortMultipartUpload", "DELETE", "?uploadId="},
      {"HeadObject", "HEAD", ""},
      {"GetObject", "GET", ""},
  };
  struct Answer {
    const char* name;
    std::string body;
    std::string statusLine;
    std::string error;
  } answers[] = {
      {"500 InternalError", internalErrorBody, "500 Internal Server Error",
       "InternalError: We encountered an internal error. Please try again. (HTTP 500)"},
      {"503 SlowDown", slowDownBody, "503 Slow Down", "SlowDown: Please reduce your request rate. (HTTP 503)"},
  };
  auto b = bucket();
  int n = 0;
  for (const Op& op : ops) {
    for (const Answer& a : answers) {
      for (bool forever : {false, true}) {
        SCOPED_TRACE(std::string(op.name) + ", " + a.name + (forever ? ", for ever" : ", once"));
        const std::string key = "answers/op" + std::to_string(n++) + "/k";
        const bool small = op.name == std::string("PutObject") || op.method == "HEAD" || op.method == "GET";
        const std::string data = small ? std::string("a small object") : twoParts();
        if (op.method == "HEAD" || op.method == "GET") {
          ASSERT_FALSE(store(*b, key, data));
        }
        proxy_->ClearRules();
        // A reply to a HEAD has no body.
        const std::string reply = CannedReply(a.statusLine, op.method == "HEAD" ? "" : a.body);
        proxy_->AddRule({.method = op.method,
                         .pathPrefix = target(key) + op.suffix,
                         .times = forever ? 0 : 1,
                         .fault = Fault::Answer,
                         .reply = reply});
        pauses_.Clear();
        support::Err err;
        if (op.method == "HEAD") {
          auto r = b->Send({"HeadObject", "HEAD", key, {}, {}, nullptr, 0});
          if (!r) {
            err = r.error();
          } else {
            EXPECT_EQ(r->contentLength, data.size());
          }
        } else if (op.method == "GET") {
          auto r = b->ReadAll(key);
          if (!r) {
            err = r.error();
          } else {
            EXPECT_EQ(*r, data);
          }
        } else if (op.method == "DELETE") {
          // A writer let go of without its close aborts its upload.
          auto w = b->NewWriter(key, {});
          ASSERT_TRUE(w);
          ASSERT_FALSE((*w)->Write(data.data(), data.size()));
          ASSERT_EQ(server_->OpenUploads(key), std::vector<std::string>{key});
          w->reset();
        } else {
          err = store(*b, key, data);
        }
        const auto [all, forwarded] = seen(op.method, target(key) + op.suffix);
        if (!forever) {
          EXPECT_FALSE(err) << err->Text();
          EXPECT_EQ(all, 2);
          EXPECT_EQ(forwarded, 1);
          EXPECT_EQ(pauses_.Pauses().size(), 1u);
          if (op.method == "PUT" || op.method == "POST") {
            EXPECT_TRUE(server_->Object(key) == data);
          }
          EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
          continue;
        }
        EXPECT_EQ(all, RetryTries);
        EXPECT_EQ(forwarded, 0);
        EXPECT_EQ(pauses_.Pauses().size(), static_cast<size_t>(RetryTries - 1));
        if (op.method == "DELETE") {
          // Nothing reports an abort; the upload stays open.
          EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{key});
          continue;
        }
        ASSERT_TRUE(err);
        EXPECT_EQ(err->Text(),
                  std::string(op.name) + " " + key + ": " +
                      (op.method == "HEAD" ? "unexpected reply (HTTP " + a.statusLine.substr(0, 3) + ")" : a.error));
        EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
      }
    }
  }
}

// The pause before a try again is the one the answer's Retry-After asks for,
// else a short random one; a request that the store answers at once takes
// no pause.
TEST_F(StoreAnswersTest, APauseFollowsRetryAfter) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds least, most;
  } cases[] = {
      {{{"Retry-After", "1"}}, std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)},
      {{{"Retry-After", "Thu, 01 Jan 1970 00:00:00 GMT"}}, std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
      {{}, std::chrono::milliseconds(0), RetryBase},
  };
  auto b = bucket();
  int n = 0;
  for (const Case& c : cases) {
    const std::string key = "answers/retry-after-" + std::to_string(n++);
    proxy_->ClearRules();
    proxy_->AddRule({.method = "PUT",
                     .pathPrefix = target(key),
                     .times = 1,
                     .fault = Fault::Answer,
                     .reply = CannedReply("503 Slow Down", slowDownBody, c.headers)});
    pauses_.Clear();
    ASSERT_FALSE(store(*b, key, "x"));
    const auto taken = pauses_.Pauses();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GE(taken[0], c.least);
    EXPECT_LE(taken[0], c.most);
  }
  pauses_.Clear();
  ASSERT_FALSE(store(*b, "answers/at-once", "x"));
  EXPECT_TRUE(pauses_.Pauses().empty());
}

// Sends through the default client, and raises the token once the store
// answered "try again": a signal that comes between two tries.
class raisedAfterTryAgain : public support::http::Client {
 public:
  explicit raisedAfterTryAgain(support::CancelToken& token) : token_(token) {}
  support::Result<support::http::Response> Do(const support::http::Request& request) const override {
    auto resp = support::http::DefaultClient()->Do(request);
    if (resp && resp->statusCode == 503) token_.Cancel(SIGINT);
    return resp;
  }

 private:
  support::CancelToken& token_;
};

// A call whose cancel flag goes up is not tried again: the store's "try
// again" that came before it ends it, as cancelled.
TEST_F(StoreAnswersTest, ACancelledCallIsNotTriedAgain) {
  support::CancelToken cancel;
  auto b = bucket(&cancel, std::make_shared<raisedAfterTryAgain>(cancel));
  const std::string key = "answers/cancelled";
  proxy_->AddRule({.method = "PUT",
                   .pathPrefix = target(key),
                   .fault = Fault::Answer,
                   .reply = CannedReply("503 Slow Down", slowDownBody)});
  support::Err err = store(*b, key, "x");
  ASSERT_TRUE(err);
  EXPECT_NE(err->As<support::http::Cancelled>(), nullptr) << err->Text();
  EXPECT_EQ(err->Text(), "PutObject " + key +
                             ": SlowDown: Please reduce your request rate. (HTTP 503); not tried again: the "
                             "transfer was cancelled");
  EXPECT_EQ(seen("PUT", target(key)).first, 1);
  EXPECT_TRUE(pauses_.Pauses().empty());
}

// The tries of a completion stay within its limit: a pause that would end
// past it is not begun, and the close fails with the store's last answer.
TEST_F(StoreAnswersTest, ACompletionsTriesStayWithinItsLimit) {
  support::s3::SetRetryPauserForTest(nullptr);  // real pauses: Retry-After asks for 1 s
  auto b = bucket();
  const std::string key = "answers/limited";
  const std::string completion = target(key) + "?uploadId=";
  proxy_->AddRule({.method = "POST",
                   .pathPrefix = completion,
                   .fault = Fault::Answer,
                   .reply = CannedReply("503 Slow Down", slowDownBody, {{"Retry-After", "1"}})});
  WriterOptions opts;
  opts.completionLimit = [](uint64_t) { return std::chrono::milliseconds(1900); };
  support::Err err = store(*b, key, twoParts(), opts);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "CompleteMultipartUpload " + key + ": SlowDown: Please reduce your request rate. (HTTP 503)");
  const int tries = seen("POST", completion).first;
  EXPECT_GE(tries, 1);
  EXPECT_LE(tries, 2);
  EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
}

// A writer whose part thread cannot start fails at once: the write, and
// every later step, reports it, none waits on parts that no thread sends, and
// the upload that was opened is aborted.
TEST_F(StoreAnswersTest, AWriterWhosePartThreadCannotStartFailsAtOnce) {
  struct Case {
    int partsInFlight;
    int started;  // threads that start before one cannot
  } cases[] = {{1, 0}, {4, 0}, {4, 2}};
  auto b = bucket();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.started) + " of " + std::to_string(c.partsInFlight) + " started");
    const std::string key = "answers/no-thread-" + std::to_string(n++);
    RefusePartThreadStartsForTest(c.started);
    WriterOptions opts;
    opts.partsInFlight = c.partsInFlight;
    auto w = b->NewWriter(key, opts);
    ASSERT_TRUE(w);
    const std::string want =
        "object " + key + ": cannot start a thread for its parts: Resource temporarily unavailable";
    support::Err err = (*w)->Write(twoParts().data(), twoParts().size());
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), want);
    RefusePartThreadStartsForTest(-1);
    // Later steps fail the same way, at once rather than waiting for ever.
    auto later = std::async(std::launch::async, [&] {
      std::vector<support::Err> errs;
      errs.push_back((*w)->Write("x", 1));
      errs.push_back((*w)->Flush());
      errs.push_back((*w)->Close());
      return errs;
    });
    ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a step waits on its parts";
    for (const support::Err& e : later.get()) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Text(), want);
    }
    EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
    EXPECT_EQ(server_->Object(key), "<missing>");
  }
}

}  // namespace
}  // namespace support::s3
