// The object store's answers to the writer of a new file, through the write
// handle: a completion that does not confirm, the store's "try again", a part
// thread that cannot start, an interrupt while the file is completed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/retry_pauses.h"
#include "support/s3/client.h"
#include "support/s3_server.h"
#include "support/store_credentials.h"
#include "utils/logger/logger.h"
#include "veskfs/handle.h"
#include "veskfs/log_to_file.h"

namespace veskv2::fuse::veskfs {
namespace {

using testsupport::CannedReply;
using testsupport::Fault;
using testsupport::MiB;

class NewFileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server = testsupport::S3Server::Get(&why);
    if (!server) GTEST_SKIP() << why;
    proxy = std::make_unique<testsupport::FaultProxy>(server->port());
    testsupport::ScopedEnv endpoint("AWS_ENDPOINT_URL_S3", proxy->endpoint());
    auto b = openBucket(ctx, testsupport::StoreCredentials(*server));
    ASSERT_TRUE(b) << b.error().Text();
    bucket = *b;
  }
  void TearDown() override { support::s3::RefusePartThreadStartsForTest(-1); }

  // The handle of a new file at key whose writer sends parts of 5 MiB.
  std::unique_ptr<VeskFileHandle> create(const std::string& key) {
    std::unique_ptr<VeskFileHandle> fh;
    EXPECT_EQ(CreateHandle(
                  ctx, [&] { return NewObjectWriter(bucket, key, 5 * MiB); }, deleter(), fh),
              0);
    return fh;
  }
  DeleteItem deleter() {
    return [this]() -> support::Err {
      ++deletes;
      return std::nullopt;
    };
  }
  // Writes bytes through fh in pieces of 1 MiB, as the kernel hands them on;
  // the first errno other than 0. What a write throws is EIO, as the FUSE
  // adapter's barrier answers it.
  int writeInPieces(VeskFileHandle& fh, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += MiB) {
      size_t taken = 0;
      int err = EIO;
      try {
        err = WriteFile(ctx, "node", &fh, std::string_view(bytes).substr(at, MiB), static_cast<int64_t>(at), taken);
      } catch (const std::exception&) {
      }
      if (err != 0) return err;
    }
    return 0;
  }
  // The flush's answer, when it comes within a bound; a flush still waiting
  // then is left behind with its handle.
  std::optional<int> flushWithin(std::unique_ptr<VeskFileHandle>& fh, const std::atomic<bool>* interrupt = nullptr) {
    auto done = std::make_shared<std::promise<int>>();
    auto answer = done->get_future();
    VeskFileHandle* handle = fh.get();
    std::thread flushing(
        [this, handle, interrupt, done] { done->set_value(FlushFile(ctx, "node", handle, report(), interrupt)); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      flushing.detach();
      (void)fh.release();
      return std::nullopt;
    }
    // Its thread ends (its connections closed) before the test goes on.
    flushing.join();
    return answer.get();
  }
  int release(VeskFileHandle& fh) { return ReleaseFile(ctx, "node", &fh, deleter(), report()); }
  // Notes the sizes that a flush or the release reports stored.
  ContentsStored report() {
    return [this](uint64_t size, uint64_t) { reported.push_back(size); };
  }
  // A case of a table: nothing deleted or reported yet, no rule.
  void startCase() {
    deletes = 0;
    reported.clear();
    proxy->ClearRules();
  }
  std::string target(const std::string& key) const { return "/" + server->bucket() + "/" + key; }

  LogToFile log;
  utils::logger::Context ctx;
  testsupport::S3Server* server = nullptr;
  std::unique_ptr<testsupport::FaultProxy> proxy;
  std::shared_ptr<const support::s3::Bucket> bucket;
  testsupport::RetryPausesTaken pauses;
  int deletes = 0;
  std::vector<uint64_t> reported;
};

// Two parts of the writer: 5 MiB and 1 MiB.
const std::string& sixMiB() {
  static const std::string bytes = testsupport::RandomBytes(6 * MiB, 31);
  return bytes;
}

// A part thread that cannot start fails the write that needed it, and the
// close answers EIO at once instead of waiting for ever on a part that no
// thread sends; the upload opened is aborted and the item deleted.
TEST_F(NewFileStoreTest, ACloseWhosePartThreadCannotStartAnswersEio) {
  const std::string key = "proj/new/no-thread.bin";
  auto fh = create(key);
  ASSERT_NE(fh, nullptr);
  support::s3::RefusePartThreadStartsForTest(0);
  EXPECT_EQ(writeInPieces(*fh, sixMiB()), EIO);
  const std::optional<int> flushed = flushWithin(fh);
  ASSERT_TRUE(flushed) << "the close waits on the writer";
  EXPECT_EQ(*flushed, EIO);
  EXPECT_EQ(release(*fh), 0);
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(server->OpenUploads(key), std::vector<std::string>{});
  EXPECT_EQ(server->Object(key), "<missing>");
  EXPECT_NE(log.Text().find("cannot start a thread for its parts"), std::string::npos) << log.Text();
}

// The close of a large file succeeds only once the store confirmed its
// completion: answered 200 without the result once, the completion is tried
// again and the file stored; for ever (or cut short after its head, which
// the transport reports), the close answers EIO, nothing stays open and the
// item is deleted.
TEST_F(NewFileStoreTest, ACloseStoresALargeFileOnlyWhenTheStoreConfirmsIt) {
  struct Case {
    const char* name;
    Fault fault;
    std::string reply;
    bool forever;
    bool stored;
  } cases[] = {
      {"empty, once", Fault::Answer, CannedReply("200 OK", ""), false, true},
      {"empty, for ever", Fault::Answer, CannedReply("200 OK", ""), true, false},
      {"blanks, once", Fault::Answer, CannedReply("200 OK", "   \n "), false, true},
      {"an HTML page, for ever", Fault::Answer, CannedReply("200 OK", "<html><body>Proxy error</body></html>"), true,
       false},
      {"cut short after its head", Fault::CutBody, "", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    const std::string key = "proj/new/confirmed-" + std::to_string(n++) + ".bin";
    proxy->AddRule({.method = "POST",
                    .pathPrefix = target(key) + "?uploadId=",
                    .times = c.forever ? 0 : 1,
                    .fault = c.fault,
                    .reply = c.reply});
    auto fh = create(key);
    ASSERT_NE(fh, nullptr);
    ASSERT_EQ(writeInPieces(*fh, sixMiB()), 0);
    const std::optional<int> flushed = flushWithin(fh);
    ASSERT_TRUE(flushed);
    EXPECT_EQ(release(*fh), 0);
    if (c.stored) {
      EXPECT_EQ(*flushed, 0);
      EXPECT_EQ(deletes, 0);
      EXPECT_EQ(reported, std::vector<uint64_t>{6 * MiB});
      EXPECT_TRUE(server->Object(key) == sixMiB());
    } else {
      EXPECT_EQ(*flushed, EIO);
      EXPECT_EQ(deletes, 1);
      EXPECT_TRUE(reported.empty());
    }
    if (c.forever) {
      EXPECT_EQ(server->Object(key), "<missing>");
    }
    EXPECT_EQ(server->OpenUploads(key), std::vector<std::string>{});
  }
}

// A file stored in one PUT, a flushed one or an empty one at its release,
// whose store asks once to try again is stored at the second try; asked so
// for ever, its close fails and the item is deleted.
TEST_F(NewFileStoreTest, AStoreThatAsksToTryAgainStoresTheFileAtTheSecondTry) {
  const std::string slowDown = CannedReply("503 Slow Down", testsupport::slowDownBody);
  struct Case {
    const char* name;
    std::string bytes;
    Fault fault;
    bool forever;
  } cases[] = {
      {"flushed, SlowDown once", "0123456789", Fault::Answer, false},
      {"flushed, SlowDown for ever", "0123456789", Fault::Answer, true},
      {"empty at its release, 500 once", "", Fault::Refuse, false},
      {"empty at its release, 500 for ever", "", Fault::Refuse, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    const std::string key = "proj/new/put-" + std::to_string(n++) + ".txt";
    proxy->AddRule({.method = "PUT",
                    .pathPrefix = target(key),
                    .times = c.forever ? 0 : 1,
                    .fault = c.fault,
                    .reply = c.fault == Fault::Answer ? slowDown : ""});
    auto fh = create(key);
    ASSERT_NE(fh, nullptr);
    if (!c.bytes.empty()) {
      ASSERT_EQ(writeInPieces(*fh, c.bytes), 0);
      const std::optional<int> flushed = flushWithin(fh);
      ASSERT_TRUE(flushed);
      EXPECT_EQ(*flushed, c.forever ? EIO : 0);
    }
    EXPECT_EQ(release(*fh), 0);
    if (c.forever) {
      EXPECT_EQ(deletes, 1);
      EXPECT_TRUE(reported.empty());
      EXPECT_EQ(server->Object(key), "<missing>");
    } else {
      EXPECT_EQ(deletes, 0);
      EXPECT_EQ(reported, std::vector<uint64_t>{c.bytes.size()});
      EXPECT_EQ(server->Object(key), c.bytes);
    }
  }
}

// Once every part is stored, the completion runs to its own limit: an
// interrupt of the flush (a signal the writing program handles) raised while
// the last part goes out, or while the completion's reply is held past the
// grace that a cancelled completion would get, does not lose the file.
TEST_F(NewFileStoreTest, AnInterruptWhileTheFileIsCompletedDoesNotCutItShort) {
  struct Case {
    const char* name;
    std::string method, suffix;
    Fault fault;
    std::chrono::milliseconds hold;
  } cases[] = {
      {"as the last part goes out", "PUT", "?partNumber=2&", Fault::None, std::chrono::milliseconds(0)},
      {"while the completion's reply is held", "POST", "?uploadId=", Fault::Stall,
       support::s3::CancelGrace + std::chrono::seconds(1)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    const std::string key = "proj/new/interrupted-" + std::to_string(n++) + ".bin";
    std::atomic<bool> interrupt{false};
    proxy->AddRule({.method = c.method, .pathPrefix = target(key) + c.suffix, .fault = c.fault, .delay = c.hold},
                   [&] { interrupt = true; });
    auto fh = create(key);
    ASSERT_NE(fh, nullptr);
    ASSERT_EQ(writeInPieces(*fh, sixMiB()), 0);
    const std::optional<int> flushed = flushWithin(fh, &interrupt);
    ASSERT_TRUE(flushed);
    EXPECT_TRUE(interrupt.load());
    EXPECT_EQ(*flushed, 0);
    EXPECT_EQ(release(*fh), 0);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(reported, std::vector<uint64_t>{6 * MiB});
    EXPECT_TRUE(server->Object(key) == sixMiB());
    EXPECT_EQ(server->OpenUploads(key), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veskv2::fuse::veskfs
