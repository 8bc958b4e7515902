#include "support/s3/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "support/common/unique_fd.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3_server.h"

namespace support::s3 {
namespace {

using testsupport::RecordedRequest;
using testsupport::RecordingProxy;
using testsupport::S3Server;
using testsupport::ScopedEnv;

std::array<unsigned char, 16> md5(const std::string& s) {
  std::array<unsigned char, 16> d{};
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

std::string base64Md5(const std::string& s) {
  auto d = md5(s);
  unsigned char out[32];
  int n = EVP_EncodeBlock(out, d.data(), 16);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

class S3ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = S3Server::Get(&why);
    if (!server_) GTEST_SKIP() << why;
  }

  std::shared_ptr<const Bucket> bucket(const std::string& endpoint, const std::string& secretSuffix = "",
                                       long stallSeconds = 120, const support::CancelToken* cancel = nullptr,
                                       std::shared_ptr<const support::http::Client> client = nullptr) {
    ScopedEnv env("AWS_ENDPOINT_URL_S3", endpoint);
    SessionOptions so;
    so.cancel = cancel;
    so.client = std::move(client);
    so.credentials = {server_->accessKey(), server_->secretKey() + secretSuffix, server_->sessionToken()};
    so.region = server_->region();
    so.stallSeconds = stallSeconds;
    auto s = NewSession(so);
    EXPECT_TRUE(s) << s.error().Text();
    auto b = Bucket::Open(*s, server_->bucket());
    EXPECT_TRUE(b) << b.error().Text();
    return *b;
  }

  static std::vector<RecordedRequest> withMethod(const std::vector<RecordedRequest>& rs, const std::string& m) {
    std::vector<RecordedRequest> out;
    for (const auto& r : rs) {
      if (r.method == m) out.push_back(r);
    }
    return out;
  }

  S3Server* server_ = nullptr;
};

TEST_F(S3ClientTest, WritesObjectsInOnePutOrInParts) {
  struct Case {
    const char* key;
    size_t size;
    bool fromFd;
    std::vector<uint64_t> parts;  // empty: one PUT
  } cases[] = {
      {"w/empty", 0, true, {}},
      {"w/small.bin", 1000, false, {}},
      {"w/exact-part", 5242880, true, {}},
      {"w/one-byte-over", 5242881, true, {5242880, 1}},
      {"w/twelve", 12 * 1024 * 1024, false, {5242880, 5242880, 2097152}},
  };
  RecordingProxy proxy(server_->port());
  auto b = bucket(proxy.endpoint());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string data = testsupport::RandomBytes(c.size, static_cast<unsigned>(c.size));
    size_t before = proxy.Requests().size();
    WriterOptions opts;
    opts.contentMd5 = md5(data);
    auto w = b->NewWriter(c.key, opts);
    ASSERT_TRUE(w) << w.error().Text();
    if (c.fromFd) {
      testsupport::TempDir dir;
      std::string path = dir.path() + "/f";
      testsupport::WriteFile(path, data);
      support::UniqueFd fd(open(path.c_str(), O_RDONLY));
      auto n = (*w)->ReadFrom(fd.get(), path);
      ASSERT_TRUE(n) << n.error().Text();
      EXPECT_EQ(*n, c.size);
    } else {
      // Uneven pieces cross part boundaries.
      for (size_t off = 0; off < data.size(); off += 777777) {
        ASSERT_FALSE((*w)->Write(data.data() + off, std::min<size_t>(777777, data.size() - off)));
      }
    }
    auto err = (*w)->Close();
    ASSERT_FALSE(err) << err->Text();

    std::vector<RecordedRequest> rs = proxy.Requests();
    rs.erase(rs.begin(), rs.begin() + static_cast<long>(before));
    auto puts = withMethod(rs, "PUT");
    for (const auto& p : puts) EXPECT_FALSE(p.header("content-md5").empty()) << p.target;
    if (c.parts.empty()) {
      ASSERT_EQ(puts.size(), 1u);
      EXPECT_EQ(puts[0].bodySize, c.size);
      EXPECT_EQ(puts[0].header("content-md5"), base64Md5(data));
      EXPECT_TRUE(withMethod(rs, "POST").empty());
    } else {
      ASSERT_EQ(puts.size(), c.parts.size());
      std::map<std::string, uint64_t> sizes;
      for (const auto& p : puts) sizes[p.target.substr(p.target.find("partNumber="), 12)] = p.bodySize;
      for (size_t i = 0; i < c.parts.size(); ++i) {
        EXPECT_EQ(sizes[("partNumber=" + std::to_string(i + 1)).substr(0, 12)], c.parts[i]) << "part " << i + 1;
      }
      auto posts = withMethod(rs, "POST");
      ASSERT_EQ(posts.size(), 2u);  // create and complete
      EXPECT_NE(posts[0].target.find("?uploads"), std::string::npos);
      EXPECT_NE(posts[1].target.find("uploadId="), std::string::npos);
      EXPECT_FALSE(posts[1].header("content-md5").empty());
    }
    auto got = b->ReadAll(c.key);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_TRUE(*got == data) << "read back " << got->size() << " bytes of " << data.size();
  }
}

// The test server verifies signatures of keys with reserved characters
// wrongly (for any client), so those encodings are checked by the unit tests.
TEST_F(S3ClientTest, UnusualKeysAreSignedAndStoredAsGiven) {
  auto b = bucket(server_->endpoint());
  for (std::string key : {"dir with space/a~b.txt", "a//b", "dots/./x", "dots/../y"}) {
    auto w = b->NewWriter(key, {});
    ASSERT_TRUE(w);
    ASSERT_FALSE((*w)->Write(key.data(), key.size()));
    auto err = (*w)->Close();
    ASSERT_FALSE(err) << key << ": " << err->Text();
    auto got = b->ReadAll(key);
    ASSERT_TRUE(got) << key << ": " << got.error().Text();
    EXPECT_EQ(*got, key);
  }
}

TEST_F(S3ClientTest, DigestMismatchCommitsNothing) {
  struct Case {
    const char* key;
    size_t size;
  } cases[] = {{"mismatch/single", 4096}, {"mismatch/multi", 6 * 1024 * 1024}};
  RecordingProxy proxy(server_->port());
  auto b = bucket(proxy.endpoint());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    size_t before = proxy.Requests().size();
    std::string data = testsupport::RandomBytes(c.size, 7);
    WriterOptions opts;
    opts.contentMd5 = md5(data + "changed");
    auto w = b->NewWriter(c.key, opts);
    ASSERT_TRUE(w);
    ASSERT_FALSE((*w)->Write(data.data(), data.size()));
    auto err = (*w)->Close();
    ASSERT_TRUE(err);
    EXPECT_NE(err->Text().find("does not match the expected MD5"), std::string::npos) << err->Text();
    std::vector<RecordedRequest> rs = proxy.Requests();
    rs.erase(rs.begin(), rs.begin() + static_cast<long>(before));
    for (const auto& r : rs) {
      EXPECT_FALSE(r.method == "POST" && r.target.find("uploadId=") != std::string::npos) << "completed";
      EXPECT_FALSE(r.method == "PUT" && r.target.find("partNumber") == std::string::npos) << "object PUT sent";
    }
    if (c.size > static_cast<size_t>(DefaultPartSize)) {
      EXPECT_EQ(withMethod(rs, "DELETE").size(), 1u) << "multipart upload not aborted";
    }
    auto got = b->ReadAll(c.key);
    ASSERT_FALSE(got);
    ASSERT_NE(got.error().As<ServiceError>(), nullptr) << got.error().Text();
    EXPECT_EQ(got.error().As<ServiceError>()->code, "NoSuchKey");
  }
}

TEST_F(S3ClientTest, DestroyedWithoutCloseAbortsMultipart) {
  RecordingProxy proxy(server_->port());
  auto b = bucket(proxy.endpoint());
  std::string data = testsupport::RandomBytes(6 * 1024 * 1024, 3);
  {
    auto w = b->NewWriter("dropped/object", {});
    ASSERT_TRUE(w);
    ASSERT_FALSE((*w)->Write(data.data(), data.size()));
  }
  auto rs = proxy.Requests();
  ASSERT_EQ(withMethod(rs, "DELETE").size(), 1u);
  EXPECT_FALSE(b->ReadAll("dropped/object"));
}

// A writer whose session's cancel flag goes up while a part hangs on a store
// that does not answer: the part is given up, the close fails and the
// multipart upload is aborted; when the abort is not answered either, the
// close still returns once its grace is over.
TEST_F(S3ClientTest, ACancelledWriterGivesUpItsPartsAndAbortsItsUpload) {
  for (bool abortAnswered : {true, false}) {
    SCOPED_TRACE(abortAnswered);
    const std::string key = std::string("cancelled/") + (abortAnswered ? "answered" : "silent");
    testsupport::FaultProxy proxy(server_->port());
    proxy.AddRule({.method = "PUT",
                   .pathPrefix = "/" + server_->bucket() + "/" + key + "?partNumber=2&",
                   .fault = testsupport::Fault::Stall,
                   .delay = std::chrono::minutes(10)});
    if (!abortAnswered) {
      proxy.AddRule({.method = "DELETE",
                     .pathPrefix = "",
                     .fault = testsupport::Fault::Stall,
                     .delay = std::chrono::minutes(10)});
    }
    support::CancelToken cancel;
    auto b = bucket(proxy.endpoint(), "", 120, &cancel);
    auto w = b->NewWriter(key, {});
    ASSERT_TRUE(w);
    std::jthread raiser([&] {
      auto held = [&] {
        for (const auto& r : proxy.Requests()) {
          if (r.method == "PUT" && r.applied == testsupport::Fault::Stall) return true;
        }
        return false;
      };
      while (!held()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel.Cancel();
    });
    const std::string data = testsupport::RandomBytes(12 * 1024 * 1024, 5);
    support::Err err = (*w)->Write(data.data(), data.size());
    if (!err) err = (*w)->Close();
    ASSERT_TRUE(err);
    EXPECT_NE(err->As<support::http::Cancelled>(), nullptr) << err->Text();
    EXPECT_EQ(proxy.Forwarded("DELETE", "/" + server_->bucket() + "/" + key + "?uploadId="), 1);
    EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
    EXPECT_FALSE(b->ReadAll(key));
  }
}

// A writer whose first part fills once its session is cancelled opens no
// multipart upload: the create is not sent, so there is nothing to abort.
TEST_F(S3ClientTest, ACancelledWriterOpensNoMultipartUpload) {
  const std::string key = "cancelled/unopened";
  testsupport::FaultProxy proxy(server_->port());
  support::CancelToken cancel;
  auto b = bucket(proxy.endpoint(), "", 120, &cancel);
  auto w = b->NewWriter(key, {});
  ASSERT_TRUE(w);
  cancel.Cancel();
  const std::string data = testsupport::RandomBytes(6 * 1024 * 1024, 5);
  support::Err err = (*w)->Write(data.data(), data.size());
  if (!err) err = (*w)->Close();
  ASSERT_TRUE(err);
  EXPECT_NE(err->As<support::http::Cancelled>(), nullptr) << err->Text();
  EXPECT_EQ(proxy.Requests().size(), 0u);
  EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
}

// Sends the session's requests through the default client, but first raises
// the token as the abort of a multipart upload goes out: a signal that lands
// between the abort's preparation and its send.
class RaisedAsTheAbortGoesOut : public support::http::Client {
 public:
  explicit RaisedAsTheAbortGoesOut(support::CancelToken& token) : token_(token) {}
  support::Result<support::http::Response> Do(const support::http::Request& request) const override {
    if (request.method == "DELETE") {
      token_.Cancel(SIGINT);
      ++aborts;
    }
    return support::http::DefaultClient()->Do(request);
  }
  mutable std::atomic<int> aborts{0};

 private:
  support::CancelToken& token_;
};

// A clean-up is never refused by the cancel that caused it: the abort goes out
// although the token went up just as it was sent, and no upload stays open.
TEST_F(S3ClientTest, AnAbortGoesOutWhenTheTokenIsRaisedAsItIsSent) {
  const std::string key = "cleanup/raised";
  support::CancelToken cancel;
  auto client = std::make_shared<RaisedAsTheAbortGoesOut>(cancel);
  auto b = bucket(server_->endpoint(), "", 120, &cancel, client);
  {
    auto w = b->NewWriter(key, {});
    ASSERT_TRUE(w);
    const std::string data = testsupport::RandomBytes(6 * 1024 * 1024, 9);
    ASSERT_FALSE((*w)->Write(data.data(), data.size()));
    ASSERT_EQ(server_->OpenUploads(key), std::vector<std::string>{key});
  }  // let go of without a Close: aborted
  EXPECT_EQ(client->aborts.load(), 1);
  EXPECT_TRUE(cancel.Cancelled());
  EXPECT_EQ(server_->OpenUploads(key), std::vector<std::string>{});
}

// A clean-up whose store does not answer ends by its own deadline, with no
// token to stop it and a stall limit far beyond the stall: the writer is let
// go of while the proxy still holds the abort's reply.
TEST_F(S3ClientTest, AnAbortWhoseStoreStallsEndsByItsOwnDeadline) {
  auto proxy = std::make_unique<testsupport::FaultProxy>(server_->port());
  proxy->AddRule(
      {.method = "DELETE", .pathPrefix = "", .fault = testsupport::Fault::Stall, .delay = std::chrono::minutes(10)});
  auto b = bucket(proxy->endpoint(), "", 600);
  std::atomic<bool> letGo{false};
  std::thread writer([&] {
    {
      auto w = b->NewWriter("cleanup/stalled", {});
      if (!w) return;
      const std::string data = testsupport::RandomBytes(6 * 1024 * 1024, 11);
      (void)(*w)->Write(data.data(), data.size());
    }
    letGo = true;
  });
  const bool ended = testsupport::WaitFor([&] { return letGo.load(); }, std::chrono::seconds(60));
  const int aborts = proxy->Forwarded("DELETE");
  proxy.reset();  // lets a stalled abort go
  writer.join();
  EXPECT_TRUE(ended) << "the abort waited on the store";
  EXPECT_EQ(aborts, 1);
}

TEST_F(S3ClientTest, EncryptionHookAndSniffedContentType) {
  struct Case {
    const char* key;
    std::string data;
    UploadRequest sse;
    const char* type;
  } cases[] = {
      {"sse/plain.txt", "ACGT\n", {}, "text/plain; charset=utf-8"},
      {"sse/aes.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10), {"AES256", ""}, "image/png"},
      {"sse/kms-multi", testsupport::RandomBytes(5242881, 1), {"aws:kms", "key-1"}, "application/octet-stream"},
  };
  RecordingProxy proxy(server_->port());
  auto b = bucket(proxy.endpoint());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    size_t before = proxy.Requests().size();
    WriterOptions opts;
    int calls = 0;
    opts.beforeSend = [&](UploadRequest& r) {
      ++calls;
      r = c.sse;
    };
    auto w = b->NewWriter(c.key, opts);
    ASSERT_TRUE(w);
    ASSERT_FALSE((*w)->Write(c.data.data(), c.data.size()));
    auto err = (*w)->Close();
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(calls, 1);
    std::vector<RecordedRequest> rs = proxy.Requests();
    const RecordedRequest& first = rs[before];  // the PUT, or the create of a multipart upload
    EXPECT_EQ(first.header("content-type"), c.type);
    EXPECT_EQ(first.header("x-amz-server-side-encryption"), c.sse.serverSideEncryption);
    EXPECT_EQ(first.header("x-amz-server-side-encryption-aws-kms-key-id"), c.sse.sseKmsKeyId);
    auto got = b->ReadAll(c.key);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_TRUE(*got == c.data);
  }
}

// Flush stores what was written so far: a content that fits in one part is
// sent whole again at each Flush that follows writes, and the writer stays
// open; a multipart upload is completed and takes no more bytes.
TEST_F(S3ClientTest, FlushStoresTheContentSoFar) {
  RecordingProxy proxy(server_->port());
  auto b = bucket(proxy.endpoint());
  auto since = [&](size_t before) {
    std::vector<RecordedRequest> rs = proxy.Requests();
    rs.erase(rs.begin(), rs.begin() + static_cast<long>(before));
    return rs;
  };
  const std::string big = testsupport::RandomBytes(5242881, 11);

  // One part: each Flush after writes is one PUT of the whole content.
  auto w = b->NewWriter("flush/small", {});
  ASSERT_TRUE(w);
  size_t before = proxy.Requests().size();
  ASSERT_FALSE((*w)->Flush());  // nothing written yet: an empty object
  EXPECT_EQ(server_->Object("flush/small"), "");
  ASSERT_FALSE((*w)->Write("abc", 3));
  ASSERT_FALSE((*w)->Flush());
  EXPECT_EQ(server_->Object("flush/small"), "abc");
  size_t mark = proxy.Requests().size();
  ASSERT_FALSE((*w)->Flush());  // nothing new: nothing sent
  EXPECT_EQ(proxy.Requests().size(), mark);
  ASSERT_FALSE((*w)->Write("def\n", 4));
  ASSERT_FALSE((*w)->Flush());
  EXPECT_EQ(server_->Object("flush/small"), "abcdef\n");
  mark = proxy.Requests().size();
  ASSERT_FALSE((*w)->Close());  // everything stored: nothing sent
  EXPECT_EQ(proxy.Requests().size(), mark);
  std::vector<uint64_t> bodies;
  for (const auto& r : withMethod(since(before), "PUT")) bodies.push_back(r.bodySize);
  EXPECT_EQ(bodies, (std::vector<uint64_t>{0, 3, 7}));
  EXPECT_TRUE(withMethod(since(before), "POST").empty());

  // Grown past one part after a Flush: the next Flush completes a multipart
  // upload of the whole content; the writer then takes no more bytes.
  w = b->NewWriter("flush/grown", {});
  ASSERT_TRUE(w);
  before = proxy.Requests().size();
  ASSERT_FALSE((*w)->Write("head", 4));
  ASSERT_FALSE((*w)->Flush());
  ASSERT_FALSE((*w)->Write(big.data(), big.size()));
  EXPECT_EQ(server_->Object("flush/grown"), "head") << "the stored content until completed";
  ASSERT_FALSE((*w)->Flush());
  EXPECT_TRUE(server_->Object("flush/grown") == "head" + big);
  auto err = (*w)->Write("x", 1);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "write to object flush/grown after its upload was completed");
  mark = proxy.Requests().size();
  ASSERT_FALSE((*w)->Flush());
  ASSERT_FALSE((*w)->Close());
  EXPECT_EQ(proxy.Requests().size(), mark);
  bodies.clear();
  for (const auto& r : withMethod(since(before), "PUT")) bodies.push_back(r.bodySize);
  // The one-part PUT first; the two parts may go up in either order.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], 4u);
  std::sort(bodies.begin() + 1, bodies.end());
  EXPECT_EQ(bodies, (std::vector<uint64_t>{4, 5, 5242880}));
  EXPECT_TRUE(server_->Object("flush/grown") == "head" + big);

  // Dropped with a multipart upload open after a Flush: the upload is
  // aborted and the object keeps what the Flush stored.
  {
    auto d = b->NewWriter("flush/dropped", {});
    ASSERT_TRUE(d);
    ASSERT_FALSE((*d)->Write("kept", 4));
    ASSERT_FALSE((*d)->Flush());
    before = proxy.Requests().size();
    ASSERT_FALSE((*d)->Write(big.data(), big.size()));
  }
  EXPECT_EQ(withMethod(since(before), "DELETE").size(), 1u);
  EXPECT_EQ(server_->Object("flush/dropped"), "kept");
}

TEST_F(S3ClientTest, WrongSecretIsRefused) {
  auto b = bucket(server_->endpoint(), "wrong");
  for (size_t size : {size_t{10}, size_t{5242881}}) {
    std::string data = testsupport::RandomBytes(size, 2);
    auto w = b->NewWriter("refused/object", {});
    ASSERT_TRUE(w);
    auto err = (*w)->Write(data.data(), data.size());
    if (!err) err = (*w)->Close();
    ASSERT_TRUE(err) << size;
    ASSERT_NE(err->As<ServiceError>(), nullptr) << err->Text();
    EXPECT_EQ(err->As<ServiceError>()->status, 403);
    EXPECT_EQ(err->As<ServiceError>()->code, "SignatureDoesNotMatch") << err->Text();
  }
}

// A store that takes a connection and then says nothing.
TEST_F(S3ClientTest, StalledTransferFails) {
  int port = 0;
  support::UniqueFd listening(testsupport::ListenLoopback(&port));
  ASSERT_TRUE(listening);
  auto b = bucket("http://127.0.0.1:" + std::to_string(port), "", 1);
  auto w = b->NewWriter("stalled", {});
  ASSERT_TRUE(w);
  ASSERT_FALSE((*w)->Write("x", 1));
  auto err = (*w)->Close();
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("no data moved for 1 seconds"), std::string::npos) << err->Text();
}

// A store keeps a long completion alive with blanks before its reply; here
// they come slower than a byte a second, for longer than the stall limit and
// the request's own bytes can make up for, yet never the whole limit apart:
// the object is stored.
TEST_F(S3ClientTest, ACompletionKeptAliveByBlanksIsHeardOut) {
  const std::string key = "kept-alive/object";
  const std::string completion = "/" + server_->bucket() + "/" + key + "?uploadId=";
  testsupport::FaultProxy proxy(server_->port());
  proxy.AddRule({.method = "POST",
                 .pathPrefix = completion,
                 .fault = testsupport::Fault::KeepAlive,
                 .bytes = 6,
                 .delay = std::chrono::milliseconds(2000)});
  // A limit that a busy store's answers to the parts stay well within.
  auto b = bucket(proxy.endpoint(), "", 5);
  const std::string data = testsupport::RandomBytes(5242881, 7);
  auto w = b->NewWriter(key, {});
  ASSERT_TRUE(w);
  ASSERT_FALSE((*w)->Write(data.data(), data.size()));
  auto err = (*w)->Close();
  ASSERT_FALSE(err) << err->Text();
  int keptAlive = 0;
  for (const auto& r : proxy.Requests()) keptAlive += r.applied == testsupport::Fault::KeepAlive;
  EXPECT_EQ(keptAlive, 1);
  EXPECT_TRUE(server_->Object(key) == data);
}

// A store on 127.0.0.1 that answers as its script says and logs each request
// ("create", "part", "put", "complete", "abort <upload id>"). Refusals carry
// the error "boom", which is not the store's "try again"; bucket is opened on it.
class ScriptedStore {
 public:
  struct Script {
    int createStatus = 200;
    int partStatus = 200;
    int putStatus = 200;
    int completeStatus = 200;
    bool completeErrorIn200 = false;  // a 200 completion reply that carries <Error>
  };

  explicit ScriptedStore(Script script) : script_(script) {
    const std::string boom = "<Error><Code>AccessDenied</Code><Message>boom</Message></Error>";
    srv_.Post(".*", [this, boom](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lk(mu_);
      if (req.has_param("uploads")) {
        seen_.push_back("create");
        res.status = script_.createStatus;
        res.set_content(script_.createStatus == 200
                            ? "<InitiateMultipartUploadResult><UploadId>u-1</UploadId></InitiateMultipartUploadResult>"
                            : boom,
                        "application/xml");
        return;
      }
      seen_.push_back("complete");
      res.status = script_.completeStatus;
      if (script_.completeStatus != 200) {
        res.set_content(boom, "application/xml");
      } else if (script_.completeErrorIn200) {
        res.set_content("<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>", "application/xml");
      } else {
        res.set_content("<CompleteMultipartUploadResult/>", "application/xml");
      }
    });
    srv_.Put(".*", [this, boom](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lk(mu_);
      const bool part = req.has_param("partNumber");
      seen_.push_back(part ? "part" : "put");
      res.status = part ? script_.partStatus : script_.putStatus;
      if (res.status == 200) {
        res.set_header("ETag", "\"e\"");
      } else {
        res.set_content(boom, "application/xml");
      }
    });
    srv_.Delete(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lk(mu_);
      seen_.push_back("abort " + req.get_param_value("uploadId"));
      res.status = 204;
    });
    srv_.set_keep_alive_max_count(1);
    const int port = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    ScopedEnv env("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:" + std::to_string(port));
    auto s = NewSession({{"AK", "SK", ""}, "us-east-1", "", 120});
    EXPECT_TRUE(s);
    if (!s) return;
    auto b = Bucket::Open(*s, "bkt");
    EXPECT_TRUE(b);
    if (b) bucket = *b;
  }
  ~ScriptedStore() { Stop(); }

  // Stops the server; then the log is complete.
  void Stop() {
    if (!thread_.joinable()) return;
    srv_.stop();
    thread_.join();
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lk(mu_);
    return seen_;
  }

  std::shared_ptr<const Bucket> bucket;

 private:
  Script script_;
  httplib::Server srv_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

// Each failure of a multipart upload fails the writer for good and commits
// nothing (a 200 completion reply carrying <Error> too).
TEST(S3Writer, FailuresNeverCommit) {
  struct Case {
    const char* name;
    int createStatus;
    int partStatus;
    bool completeError;
    std::vector<std::string> seen;
    const char* error;
  } cases[] = {
      {"create refused", 403, 200, false, {"create"}, "CreateMultipartUpload k: AccessDenied: boom (HTTP 403)"},
      {"part refused", 200, 403, false, {"create", "part", "abort u-1"}, "UploadPart k: AccessDenied: boom (HTTP 403)"},
      {"completion error in 200 reply",
       200,
       200,
       true,
       {"create", "part", "part", "complete", "abort u-1"},
       "CompleteMultipartUpload k: AccessDenied: Access Denied (HTTP 200)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStore store(
        {.createStatus = c.createStatus, .partStatus = c.partStatus, .completeErrorIn200 = c.completeError});
    ASSERT_TRUE(store.bucket);
    {
      WriterOptions opts;
      opts.partsInFlight = 1;
      auto w = store.bucket->NewWriter("k", opts);
      ASSERT_TRUE(w);
      std::string data(5242881, 'a');
      auto writeErr = (*w)->Write(data.data(), data.size());
      auto err = (*w)->Close();
      ASSERT_TRUE(err);
      EXPECT_EQ(err->Text(), c.error);
      if (writeErr) {
        EXPECT_EQ(writeErr->Text(), c.error);
      }
    }
    store.Stop();
    EXPECT_EQ(store.Seen(), c.seen);
  }
}

// A Flush that fails fails the writer for good: later writes, flushes and
// the close report the same error and send nothing more.
TEST(S3Writer, FailedFlushFailsTheWriter) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<std::string> seen;
    const char* error;
  } cases[] = {
      {"object refused", 10, {"put"}, "PutObject k: AccessDenied: boom (HTTP 403)"},
      {"completion refused",
       5242881,
       {"create", "part", "part", "complete", "abort u-1"},
       "CompleteMultipartUpload k: AccessDenied: boom (HTTP 403)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStore store({.putStatus = 403, .completeStatus = 403});
    ASSERT_TRUE(store.bucket);
    {
      auto w = store.bucket->NewWriter("k", {});
      ASSERT_TRUE(w);
      std::string data(c.size, 'a');
      ASSERT_FALSE((*w)->Write(data.data(), data.size()));
      auto err = (*w)->Flush();
      ASSERT_TRUE(err);
      EXPECT_EQ(err->Text(), c.error);
      for (auto again : {(*w)->Write("b", 1), (*w)->Flush(), (*w)->Close()}) {
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Text(), c.error);
      }
    }
    store.Stop();
    EXPECT_EQ(store.Seen(), c.seen);
  }
}

TEST(S3Session, Endpoints) {
  struct Case {
    const char* env;
    const char* endpoint;
    const char* region;
    Endpoint want;
  } cases[] = {
      {nullptr, "", "eu-west-1", {"https", "s3.eu-west-1.amazonaws.com", false}},
      {nullptr, "s3.eu-west-1.amazonaws.com", "eu-west-1", {"https", "s3.eu-west-1.amazonaws.com", false}},
      {nullptr, "", "", {"https", "s3.us-east-1.amazonaws.com", false}},
      {nullptr, "store.example:9000", "eu-west-1", {"https", "store.example:9000", true}},
      {"http://127.0.0.1:4566/", "store.example", "eu-west-1", {"http", "127.0.0.1:4566", true}},
      {"HTTPS://local.test", "", "eu-west-1", {"https", "local.test", true}},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> env;
    ScopedEnv noGeneric("AWS_ENDPOINT_URL", "");
    if (c.env) env.emplace("AWS_ENDPOINT_URL_S3", c.env);
    ScopedEnv noS3Unless("AWS_ENDPOINT_URL_S3", c.env ? c.env : "");
    auto s = NewSession({{"AK", "SK", ""}, c.region, c.endpoint, 120});
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ((*s)->endpoint().scheme, c.want.scheme) << c.endpoint;
    EXPECT_EQ((*s)->endpoint().host, c.want.host) << c.endpoint;
    EXPECT_EQ((*s)->endpoint().pathStyle, c.want.pathStyle) << c.endpoint;
  }
  ScopedEnv bad("AWS_ENDPOINT_URL_S3", "ftp://x");
  EXPECT_FALSE(NewSession({{"AK", "SK", ""}, "", "", 120}));
  ScopedEnv none("AWS_ENDPOINT_URL_S3", "");
  EXPECT_FALSE(NewSession({{"", "SK", ""}, "", "", 120}));
}

}  // namespace
}  // namespace support::s3
