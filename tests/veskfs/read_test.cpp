// Reading file contents through a handle: the window rules, the ranged
// requests and what they bring, served by the fake service's download route.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_rest.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3/retry.h"
#include "support/s3_server.h"
#include "transfer/download.h"
#include "utils/logger/logger.h"
#include "veskfs/handle.h"
#include "veskfs/log_to_file.h"

namespace veskv2::fuse::veskfs {
namespace {

using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;
namespace logger = utils::logger;
using std::chrono::milliseconds;

using testsupport::KiB;
using testsupport::MiB;

// The filled window that served last, or nullptr.
const VeskBuffer* lastWindow(const VeskFileHandle& fh) {
  const WindowSlot* last = nullptr;
  for (const auto& w : fh.windows) {
    if (w->filled && (last == nullptr || w->used > last->used)) last = w.get();
  }
  return last ? last->filled.get() : nullptr;
}

// How long the fault proxy holds a stalled reply before it relays it: far
// beyond the limits under test, so that a read that ignores them ends, with
// the wrong result, rather than hangs.
constexpr auto stallFor = std::chrono::seconds(20);

// Runs fn on a thread of its own.
template <class Fn>
auto onThread(Fn fn) {
  return std::async(std::launch::async, std::move(fn));
}

class ReadTest : public ::testing::Test {
 protected:
  // A read handle on bytes served under name; its pauses are recorded, not slept.
  std::unique_ptr<VeskFileHandle> open(const std::string& bytes, const std::string& name = "f") {
    name_ = name;
    auto fh = std::make_unique<VeskFileHandle>();
    fh->size = bytes.size();
    fh->url = rest.AddDownload(name, bytes);
    fh->sleep = [this](milliseconds d) {
      std::lock_guard<std::mutex> lk(pausesMutex);  // fills in the background pause too
      pauses.push_back(d);
    };
    return fh;
  }
  // The "Range" of every GET of the file so far ("-" for none).
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    for (const auto& r : rest.RequestsTo("GET", "/download/" + name_)) out.push_back(r.Header("Range").value_or("-"));
    return out;
  }
  int read(VeskFileHandle& fh, size_t n, int64_t offset, std::string* got,
           const std::atomic<bool>* interrupt = nullptr) {
    ReadResult r;
    int e = ReadFile(ctx, "node", &fh, n, offset, r, interrupt);
    if (e == 0) *got = std::string(r.Bytes());
    r.Done();
    return e;
  }
  // Reads front to back in n-byte reads until a read brings nothing.
  std::string readAll(VeskFileHandle& fh, size_t n, int* err) {
    std::string all, got;
    *err = 0;
    for (;;) {
      if ((*err = read(fh, n, static_cast<int64_t>(all.size()), &got)) != 0 || got.empty()) return all;
      all += got;
    }
  }
  FakeReply partial(uint64_t first, const std::string& body, uint64_t total) {
    FakeReply r;
    r.status = 206;
    r.contentType = "application/octet-stream";
    r.body = body;
    r.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + body.size() - 1) +
                                       "/" + std::to_string(total)}};
    return r;
  }

  // The same, filling windows ahead of a forward scan through pool.
  std::unique_ptr<VeskFileHandle> openAhead(const std::string& bytes, const std::string& name, ReadAhead& pool) {
    auto fh = open(bytes, name);
    fh->readAhead = &pool;
    return fh;
  }
  // Reads in n-byte reads from offset, going on from reads that began at 0,
  // until they have gone through the first window (where a reader in
  // sequence starts its read-ahead); the next offset.
  uint64_t readThroughTheFirstWindow(VeskFileHandle& fh, size_t n, uint64_t offset, const std::string& bytes) {
    std::string got;
    for (;;) {
      EXPECT_EQ(read(fh, n, static_cast<int64_t>(offset), &got), 0) << offset;
      EXPECT_TRUE(got == bytes.substr(offset, n)) << offset;
      offset += n;
      if (offset >= bufferSize || got.empty()) return offset;
    }
  }
  // Reads front to back from offset in n-byte reads until the end.
  std::string readFrom(VeskFileHandle& fh, size_t n, uint64_t offset, int* err) {
    std::string all, got;
    *err = 0;
    for (;;) {
      if ((*err = read(fh, n, static_cast<int64_t>(offset + all.size()), &got)) != 0 || got.empty()) return all;
      all += got;
    }
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  LogToFile log;
  testsupport::FakeRest rest;
  // Outlives the handles of a test.
  ReadAhead pool;
  logger::Context ctx;
  std::string name_;
  std::mutex pausesMutex;
  std::vector<milliseconds> pauses;
};

TEST(VeskBufferRead, WindowRules) {
  // A window over [100, 150) of a file.
  struct Case {
    bool eof;
    size_t n;
    uint64_t offset;
    std::optional<std::pair<uint64_t, bool>> want;  // bytes served from where, with eof
    size_t wantLen;
  } cases[] = {
      {false, 10, 99, std::nullopt, 0},   // before the window
      {false, 10, 150, std::nullopt, 0},  // at its end
      {true, 10, 150, std::nullopt, 0},   // at the end of an eof window too
      {false, 10, 100, {{100, false}}, 10},
      {false, 50, 100, {{100, false}}, 50},  // ends exactly at the end: no eof
      {true, 50, 100, {{100, false}}, 50},
      {false, 10, 145, std::nullopt, 0},  // passes the end of a window that is not the last
      {true, 10, 145, {{145, true}}, 5},  // passes the end of the last one
      {true, 1, 149, {{149, false}}, 1},
  };
  VeskBuffer w(64);
  for (size_t i = 0; i < 64; ++i) w.data[i] = static_cast<char>(i);
  w.start = 100;
  w.length = 50;
  for (const Case& c : cases) {
    w.eof = c.eof;
    auto got = w.Read(c.n, c.offset);
    SCOPED_TRACE(std::to_string(c.n) + " at " + std::to_string(c.offset) + (c.eof ? " eof" : ""));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->eof, c.want->second);
    ASSERT_EQ(got->bytes.size(), c.wantLen);
    // A view into the window itself, not a copy.
    EXPECT_EQ(got->bytes.data(), w.data.get() + (c.want->first - 100));
  }
}

TEST(VeskFileHandleWindow, CapacityIsSetByTheFirstRead) {
  struct Case {
    uint64_t fileSize;
    size_t firstRead;
    size_t want;
  } cases[] = {
      {10, 4096, 4096},                // the read reaches the end: its own size
      {10 * MiB, 128 * KiB, 4 * MiB},  // a large file: 4 MiB
      {1 * MiB, 128 * KiB, 1 * MiB},   // a smaller one: the whole file
      {4 * MiB, 128 * KiB, 4 * MiB},
      {4 * MiB + 1, 4 * MiB, 4 * MiB},
      {16 * MiB, 5 * MiB, 5 * MiB},  // a read above 4 MiB: its own size
      {100, 100, 100},
  };
  for (const Case& c : cases) {
    VeskFileHandle fh;
    fh.size = c.fileSize;
    EXPECT_EQ(fh.WindowCapacity(c.firstRead), c.want) << c.fileSize << " / " << c.firstRead;
    // Fixed for the handle's life.
    EXPECT_EQ(fh.WindowCapacity(1), c.want);
    EXPECT_EQ(fh.WindowCapacity(8 * MiB), c.want);
  }
}

TEST(VeskFileHandleRequest, RangeAndExpectedCount) {
  struct Case {
    uint64_t size;
    size_t capacity;
    uint64_t offset;
    std::string range;
    uint64_t expected;
  } cases[] = {
      {10, 4096, 0, "", 10},  // the whole file, no Range
      {4 * MiB, 4 * MiB, 0, "", 4 * MiB},
      {10 * MiB, 4 * MiB, 0, "bytes=0-4194303", 4 * MiB},
      {10 * MiB, 4 * MiB, 4 * MiB, "bytes=4194304-8388607", 4 * MiB},
      {10 * MiB, 4 * MiB, 8 * MiB, "bytes=8388608-", 2 * MiB},
      {10 * MiB, 4 * MiB, 6 * MiB, "bytes=6291456-", 4 * MiB},  // offset + capacity reaches the end exactly
      {10, 4096, 3, "bytes=3-", 7},                             // not at 0: always a range
  };
  for (const Case& c : cases) {
    VeskFileHandle fh;
    fh.size = c.size;
    fh.url = "http://127.0.0.1:1/download/f?X-Amz-Signature=secret";
    VeskBuffer w(c.capacity);
    auto req = fh.constructHttpRequest(w, c.offset);
    ASSERT_TRUE(req) << req.error().Text();
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.offset));
    EXPECT_EQ(req->range, c.range);
    EXPECT_EQ(req->expected, c.expected);
    EXPECT_EQ(req->request.method, "GET");
    EXPECT_EQ(req->request.url, fh.url);
    EXPECT_TRUE(req->request.body.empty());
    EXPECT_FALSE(req->request.timeout.has_value());
    EXPECT_EQ(req->request.receiveBufferSize, transfer::download::ReceiveBufferSize);
    const std::string* range = support::http::FindHeader(req->request.headers, "Range");
    EXPECT_EQ(range ? *range : "", c.range);
  }
}

TEST(VeskFileHandleRequest, UnusableUrlFailsWithoutItsQuery) {
  for (std::string url : {"", "ftp://host/f?X-Amz-Signature=secret", "/download/f?X-Amz-Signature=secret",
                          "http://host:port/f?X-Amz-Signature=secret"}) {
    VeskFileHandle fh;
    fh.size = 10;
    fh.url = url;
    VeskBuffer w(10);
    auto req = fh.constructHttpRequest(w, 0);
    ASSERT_FALSE(req) << url;
    EXPECT_EQ(req.error().Text().find("secret"), std::string::npos) << req.error().Text();
  }
}

TEST_F(ReadTest, EmptyFileSendsNoRequest) {
  auto fh = open("");
  std::string got = "x";
  EXPECT_EQ(read(*fh, 4096, 0, &got), 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(read(*fh, 4096, 100, &got), 0);
  EXPECT_TRUE(ranges().empty());
  EXPECT_TRUE(fh->windows.empty());
  EXPECT_NE(log.Text().find("Read - EOF set"), std::string::npos);
}

TEST_F(ReadTest, SmallFileIsFetchedWholeInOneRequest) {
  auto fh = open("0123456789");
  ReadResult r;
  ASSERT_EQ(ReadFile(ctx, "node", fh.get(), 4096, 0, r), 0);
  EXPECT_EQ(r.Bytes(), "0123456789");
  EXPECT_EQ(r.Size(), 10u);
  r.Done();
  EXPECT_TRUE(lastWindow(*fh)->eof);
  EXPECT_EQ(ranges(), std::vector<std::string>{"-"});
  // Later reads are served from the window.
  std::string got;
  EXPECT_EQ(read(*fh, 4096, 4, &got), 0);
  EXPECT_EQ(got, "456789");
  EXPECT_EQ(read(*fh, 4096, 10, &got), 0);
  EXPECT_EQ(got, "");
  EXPECT_EQ(ranges().size(), 1u);
}

TEST_F(ReadTest, SequentialReadOfSeveralWindows) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 1);
  auto fh = open(bytes);
  int err = 0;
  std::string all = readAll(*fh, 128 * KiB, &err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(all == bytes) << all.size();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607", "bytes=8388608-"}));
  EXPECT_EQ(lastWindow(*fh)->length, 2 * MiB);
  EXPECT_TRUE(lastWindow(*fh)->eof);
  EXPECT_LE(fh->windows.size(), filledWindowsPerHandle);
}

TEST_F(ReadTest, ReadPastAShortWindowRefillsAtItsOffset) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 2);
  auto fh = open(bytes);
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
  // Starts inside the window [0, 4 MiB), ends past it.
  const uint64_t at = 4 * MiB - 64 * KiB;
  ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(at), &got), 0);
  EXPECT_TRUE(got == bytes.substr(at, 128 * KiB));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-4194303", "bytes=4128768-8323071"}));
  // A read before the new window is served by the window before it, which
  // the handle still holds; random access stays exact.
  ASSERT_EQ(read(*fh, 4096, 10, &got), 0);
  EXPECT_TRUE(got == bytes.substr(10, 4096));
  EXPECT_EQ(ranges().size(), 2u);
}

TEST_F(ReadTest, FileOfExactlyOneWindow) {
  const std::string bytes = testsupport::RandomBytes(4 * MiB, 3);
  auto fh = open(bytes);
  std::string got, all;
  for (uint64_t at = 0; at < 4 * MiB; at += 128 * KiB) {
    ReadResult r;
    ASSERT_EQ(ReadFile(ctx, "node", fh.get(), 128 * KiB, static_cast<int64_t>(at), r), 0) << at;
    all += r.Bytes();
    if (at == 0) {
      EXPECT_EQ(lastWindow(*fh)->length, 4 * MiB);
      EXPECT_FALSE(lastWindow(*fh)->eof);  // filled to capacity
    }
  }
  EXPECT_TRUE(all == bytes);
  // The last read ended exactly at the window's end without eof; at 4 MiB the file ends.
  EXPECT_EQ(log.Text().find("Read - EOF set"), std::string::npos);
  EXPECT_EQ(read(*fh, 128 * KiB, 4 * MiB, &got), 0);
  EXPECT_EQ(got, "");
  EXPECT_NE(log.Text().find("Read - EOF set"), std::string::npos);
  EXPECT_EQ(ranges(), std::vector<std::string>{"-"});
}

TEST_F(ReadTest, ShortRepliesAreTriedFiveTimesThenServedWhenTheyCover) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 4);
  auto fh = open(bytes);
  // Five replies of 1 MiB where 4 MiB were asked for: a 128 KiB read fits.
  rest.Script("GET", "/download/{name}", std::vector<FakeReply>(5, partial(0, bytes.substr(0, 1 * MiB), bytes.size())));
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
  EXPECT_TRUE(got == bytes.substr(0, 128 * KiB));
  EXPECT_EQ(ranges(), std::vector<std::string>(5, "bytes=0-4194303"));
  EXPECT_FALSE(lastWindow(*fh)->eof);  // a short body is not the end of the file
  const std::string text = log.Text();
  EXPECT_NE(text.find("Retrying download request - size read 1048576 - expected 4194304"), std::string::npos);
  EXPECT_NE(text.find("Stop retrying download request - size read 1048576 - expected 4194304"), std::string::npos);
}

TEST_F(ReadTest, ShortRepliesThatDoNotCoverTheReadFailIt) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 5);
  auto fh = open(bytes);
  rest.Script("GET", "/download/{name}",
              std::vector<FakeReply>(5, partial(0, bytes.substr(0, 64 * KiB), bytes.size())));
  std::string got;
  EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
  EXPECT_EQ(ranges().size(), 5u);
  // The kernel sends the failed read again: it fails at once, without a GET.
  EXPECT_EQ(read(*fh, 64 * KiB, 0, &got), EIO);
  EXPECT_EQ(ranges().size(), 5u);
  // The handle stays usable: a read elsewhere tries again.
  ASSERT_EQ(read(*fh, 128 * KiB, 1, &got), 0);
  EXPECT_TRUE(got == bytes.substr(1, 128 * KiB));
  EXPECT_EQ(ranges().size(), 6u);
}

TEST_F(ReadTest, RepliesOtherThanTheOneAskedForAreNeverServed) {
  const std::string bytes = testsupport::RandomBytes(6 * MiB, 6);
  FakeReply whole;  // the Range ignored: the whole file with 200
  whole.contentType = "application/octet-stream";
  whole.body = bytes;
  FakeReply wrongStart = partial(4096, bytes.substr(4096, 4 * MiB), bytes.size());
  FakeReply denied = FakeReply::Problem(403, "Forbidden", "Request has expired");
  FakeReply badRange = FakeReply::Problem(416, "Range Not Satisfiable", "");
  FakeReply noRange = partial(0, bytes.substr(0, 4 * MiB), bytes.size());
  noRange.headers.clear();  // 206 without Content-Range
  struct Case {
    const char* what;
    FakeReply reply;
  } cases[] = {{"200 to a ranged GET", whole},
               {"206 at another start", wrongStart},
               {"403", denied},
               {"416", badRange},
               {"206 without Content-Range", noRange}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fh = open(bytes, "f" + std::to_string(n++));
    rest.Script("GET", "/download/{name}", std::vector<FakeReply>(5, c.reply));
    std::string got;
    EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
    EXPECT_EQ(ranges(), std::vector<std::string>(5, "bytes=0-4194303"));
    EXPECT_TRUE(fh->windows.empty()) << "a refused reply fills no window";
    ASSERT_EQ(read(*fh, 128 * KiB, 1, &got), 0);
    EXPECT_TRUE(got == bytes.substr(1, 128 * KiB));
  }
}

TEST_F(ReadTest, AnErrorLineQuotesTheStartOfALongReplyHeaderOnly) {
  const std::string bytes = testsupport::RandomBytes(5 * MiB, 7);
  FakeReply odd = partial(0, bytes.substr(0, 4 * MiB), bytes.size());
  const std::string range = "bytes 4096-" + std::string(100000, '9');
  odd.headers = {{"Content-Range", range}};
  auto fh = open(bytes);
  rest.Script("GET", "/download/{name}", std::vector<FakeReply>(5, odd));
  std::string got;
  EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
  const std::string text = log.Text();
  const std::string quoted = "answered the range \\\"" + range.substr(0, 64) + "...\\\"";
  EXPECT_NE(text.find(quoted), std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find(range.substr(0, 65)), std::string::npos) << "the header is quoted whole";
}

TEST_F(ReadTest, WholeFileGetMustBeAnsweredWith200) {
  auto fh = open("0123456789");
  rest.Script("GET", "/download/{name}", std::vector<FakeReply>(5, partial(0, "0123456789", 10)));
  std::string got;
  EXPECT_EQ(read(*fh, 4096, 0, &got), EIO);
  EXPECT_EQ(ranges(), std::vector<std::string>(5, "-"));
  EXPECT_NE(log.Text().find("Read - error GET of the whole file answered \\\"206 Partial Content\\\""),
            std::string::npos)
      << log.Text();
}

TEST_F(ReadTest, TransportErrorsAreTriedFiveTimesWithGrowingPausesAndLogNoSignature) {
  auto fh = open("0123456789");
  fh->url = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/download/f?X-Amz-Signature=topsecret";
  std::string got;
  EXPECT_EQ(read(*fh, 4096, 0, &got), EIO);
  EXPECT_EQ(pauses,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(800)}));
  const std::string text = log.Text();
  size_t errors = 0;
  for (size_t at = text.find("HTTP request error"); at != std::string::npos;
       at = text.find("HTTP request error", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 5u) << text;
  EXPECT_NE(text.find("/download/f"), std::string::npos) << text;
  EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
}

// The store's "try again" (500, 502, 503, 504, and the codes SlowDown,
// InternalError, ServiceUnavailable, RequestTimeout and Throttling whatever
// the status) is tried again after a back-off with jitter, or the pause that
// its Retry-After asks for; the read then gets its bytes.
TEST_F(ReadTest, TheStoresTryAgainIsTriedAgainAfterAPause) {
  const std::string bytes = testsupport::RandomBytes(6 * MiB, 36);
  auto answer = [](int status, const std::string& code, const std::string& retryAfter = "") {
    FakeReply r;
    r.status = status;
    r.contentType = "application/xml";
    if (!code.empty()) r.body = "<Error><Code>" + code + "</Code><Message>Please try again.</Message></Error>";
    if (!retryAfter.empty()) r.headers = {{"Retry-After", retryAfter}};
    return r;
  };
  struct Case {
    const char* what;
    FakeReply reply;
    milliseconds least, most;  // of the pause
  } cases[] = {
      {"500 InternalError", answer(500, "InternalError"), milliseconds(0), support::s3::RetryBase},
      {"502 without a body", answer(502, ""), milliseconds(0), support::s3::RetryBase},
      {"503 SlowDown with Retry-After", answer(503, "SlowDown", "3"), milliseconds(3000), milliseconds(3000)},
      {"504", answer(504, ""), milliseconds(0), support::s3::RetryBase},
      {"400 RequestTimeout", answer(400, "RequestTimeout"), milliseconds(0), support::s3::RetryBase},
      {"400 Throttling", answer(400, "Throttling"), milliseconds(0), support::s3::RetryBase},
      {"403 ServiceUnavailable", answer(403, "ServiceUnavailable"), milliseconds(0), support::s3::RetryBase},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fh = open(bytes, "again" + std::to_string(n++));
    pauses.clear();
    rest.Script("GET", "/download/{name}", {c.reply});
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    EXPECT_TRUE(got == bytes.substr(0, 128 * KiB));
    EXPECT_EQ(ranges(), std::vector<std::string>(2, "bytes=0-4194303"));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0], c.least);
    EXPECT_LE(pauses[0], c.most);
  }
  {
    SCOPED_TRACE("the fault relay's refusal in the store's stead");
    FaultProxy proxy(rest.Port());
    proxy.AddRule({"GET", "/download/", 0, 1, Fault::Refuse, 0, {}});
    auto fh = open(bytes, "relayed");
    fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
    pauses.clear();
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    EXPECT_TRUE(got == bytes.substr(0, 128 * KiB));
    EXPECT_EQ(proxy.Requests().size(), 2u);
    EXPECT_EQ(pauses.size(), 1u);
  }
}

// A store that keeps answering "try again": the attempts end with EIO and its
// last answer in the error line; a pause that would pass the read's time is
// not begun; the read's interrupt ends a pause at once.
TEST_F(ReadTest, TheStoresTryAgainEndsWithinTheReadsLimits) {
  const std::string bytes = testsupport::RandomBytes(6 * MiB, 37);
  FakeReply slowDown = FakeReply::Json("<Error><Code>SlowDown</Code><Message>Reduce your rate.</Message></Error>", 503);
  slowDown.contentType = "application/xml";
  {
    SCOPED_TRACE("every attempt");
    auto fh = open(bytes, "for-ever");
    rest.Script("GET", "/download/{name}", std::vector<FakeReply>(downloadAttempts, slowDown));
    std::string got;
    EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
    EXPECT_EQ(ranges().size(), static_cast<size_t>(downloadAttempts));
    ASSERT_EQ(pauses.size(), static_cast<size_t>(downloadAttempts - 1));
    for (size_t i = 0; i < pauses.size(); ++i) EXPECT_LE(pauses[i], support::s3::RetryBase * (1 << i)) << i;
    EXPECT_NE(log.Text().find("Read - error GET of range bytes=0-4194303 answered \\\"503 Service Unavailable\\\" "
                              "(SlowDown)"),
              std::string::npos)
        << log.Text();
  }
  FakeReply later = slowDown;
  later.headers = {{"Retry-After", "20"}};
  {
    SCOPED_TRACE("a Retry-After past the read's time");
    auto fh = open(bytes, "too-late");
    fh->limits = {std::chrono::seconds(30), milliseconds(2000)};
    pauses.clear();
    rest.Script("GET", "/download/{name}", {later});
    std::string got;
    EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
    EXPECT_EQ(ranges().size(), 1u);
    EXPECT_TRUE(pauses.empty());
  }
  {
    SCOPED_TRACE("interrupted in the pause");
    auto fh = open(bytes, "interrupted");
    fh->sleep = nullptr;  // a real pause, ended by the interrupt
    rest.Script("GET", "/download/{name}", {later});
    std::atomic<bool> interrupt{false};
    auto reader = onThread([&] {
      std::string got;
      return read(*fh, 128 * KiB, 0, &got, &interrupt);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return ranges().size() == 1; }));
    interrupt = true;
    EXPECT_EQ(reader.get(), EINTR);
    EXPECT_EQ(ranges().size(), 1u);
  }
}

// Connections reset before the request went out, and bodies cut short by the
// close, are tried again after a pause; the read then gets its bytes.
TEST_F(ReadTest, ResetsAndCutBodiesAreTriedAgain) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 12);
  struct Case {
    const char* what;
    Fault fault;
    int times;
  } cases[] = {
      // A reset on a kept connection is sent again by the HTTP client itself
      // once: two resets reach the read whatever the connection.
      {"reset", Fault::ResetBeforeForward, 2},
      {"cut body", Fault::CutBody, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultProxy proxy(rest.Port());
    proxy.AddRule({"GET", "/download/", 0, c.times, c.fault, 1000, {}});
    pauses.clear();
    auto fh = open(bytes, std::string("fault") + std::to_string(static_cast<int>(c.fault)));
    fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
    int err = 0;
    std::string all = readAll(*fh, 128 * KiB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(all == bytes) << all.size();
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.front(), milliseconds(100));
  }
}

// A file held open past the expiry of its URL: a 403 gets the item a fresh
// URL, once per fill, and the read goes on with it.
TEST_F(ReadTest, ExpiredUrlIsRenewedAndTheReadGoesOn) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 13);
  auto fh = open(bytes, "expiring");
  fh->url = rest.DownloadUrl("expiring", std::chrono::seconds(-5));  // expired since it was handed out
  int renewals = 0;
  fh->renewUrl = [&](const logger::Context&, const std::atomic<bool>*) {
    ++renewals;
    return std::pair<std::string, int>(rest.DownloadUrl("expiring", std::chrono::hours(1)), 0);
  };
  int err = 0;
  std::string all = readAll(*fh, 128 * KiB, &err);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(all == bytes) << all.size();
  EXPECT_EQ(renewals, 1);
  auto gets = rest.RequestsTo("GET", "/download/expiring");
  ASSERT_EQ(gets.size(), 4u);  // the refused one, then three windows
  EXPECT_EQ(gets[0].Header("Range"), gets[1].Header("Range"));
  EXPECT_TRUE(pauses.empty()) << "a renewal needs no pause";
  EXPECT_NE(log.Text().find("Download URL renewed"), std::string::npos);
}

TEST_F(ReadTest, UrlThatStaysRefusedFailsTheReadAndIsRenewedAgainAtTheNext) {
  const std::string bytes = testsupport::RandomBytes(100, 14);
  struct Case {
    const char* what;
    int errc;  // of the renewal
    size_t gets;
  } cases[] = {
      {"the fresh URL is refused too", 0, 1 + 5},
      {"no fresh URL", EIO, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fh = open(bytes, "refused" + std::to_string(n++));
    fh->url = rest.DownloadUrl(name_, std::chrono::seconds(-5));
    int renewals = 0;
    fh->renewUrl = [&](const logger::Context&, const std::atomic<bool>*) {
      ++renewals;
      return std::pair<std::string, int>(c.errc ? "" : rest.DownloadUrl(name_, std::chrono::seconds(-5)), c.errc);
    };
    std::string got;
    EXPECT_EQ(read(*fh, 4096, 0, &got), EIO);
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(ranges().size(), c.gets);
    EXPECT_EQ(read(*fh, 4096, 10, &got), EIO);
    EXPECT_EQ(renewals, 2);
  }
}

// A file written again on the platform while a handle reads it: the reply of
// the next window names another version, and its read fails with EIO, logged
// as an error; every later read fails too, and nothing more is fetched.
TEST_F(ReadTest, AFileWrittenAgainWhileOpenFailsItsReadsAndIsFetchedNoMore) {
  const std::string a = testsupport::RandomBytes(10 * MiB, 31), b = testsupport::RandomBytes(10 * MiB, 32);
  auto fh = open(a, "changing");
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
  EXPECT_TRUE(got == a.substr(0, 128 * KiB));
  rest.SetDownload(name_, b);
  EXPECT_EQ(read(*fh, 128 * KiB, 4 * MiB, &got), EIO);
  EXPECT_EQ(ranges().size(), 2u);
  for (uint64_t at : {uint64_t{0}, 4 * MiB + 1, 8 * MiB}) {
    EXPECT_EQ(read(*fh, 4096, static_cast<int64_t>(at), &got), EIO) << at;
  }
  EXPECT_EQ(ranges().size(), 2u) << "nothing more of the file";
  const std::string text = log.Text();
  EXPECT_NE(text.find("\"level\":\"error\""), std::string::npos) << text;
  EXPECT_NE(text.find("the file changed while it was open"), std::string::npos) << text;
  // A new handle reads the new file.
  auto again = open(b, "changing");
  int err = 0;
  EXPECT_TRUE(readAll(*again, 128 * KiB, &err) == b);
  EXPECT_EQ(err, 0);
}

// What names a version: the ETag; without one, Last-Modified and the total
// size of Content-Range. The renewed URL after a 403 must serve the same one.
TEST_F(ReadTest, TheVersionOfTheFirstReplyHoldsForTheHandle) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 33);
  auto window = [&](uint64_t at, std::vector<std::pair<std::string, std::string>> headers, uint64_t total = 0) {
    FakeReply r = partial(at, bytes.substr(at, 4 * MiB), total ? total : bytes.size());
    r.headers.insert(r.headers.end(), headers.begin(), headers.end());
    return r;
  };
  const std::pair<std::string, std::string> tagA{"ETag", "\"a\""}, tagB{"ETag", "\"b\""},
      monday{"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"},
      tuesday{"Last-Modified", "Tue, 08 Dec 2026 10:00:00 GMT"};
  struct Case {
    const char* what;
    FakeReply first, second;
    bool served;
  } cases[] = {
      {"another ETag", window(0, {tagA, monday}), window(4 * MiB, {tagB, monday}), false},
      {"no ETag, another Last-Modified", window(0, {monday}), window(4 * MiB, {tuesday}), false},
      {"no ETag, another total size", window(0, {monday}), window(4 * MiB, {monday}, bytes.size() + 1), false},
      {"the same ETag, another Last-Modified", window(0, {tagA, monday}), window(4 * MiB, {tagA, tuesday}), true},
      {"the same Last-Modified and size", window(0, {monday}), window(4 * MiB, {monday}), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fh = open(bytes, "v" + std::to_string(n++));
    rest.Script("GET", "/download/{name}", {c.first, c.second});
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    EXPECT_EQ(read(*fh, 128 * KiB, 4 * MiB, &got), c.served ? 0 : EIO);
    if (c.served) {
      EXPECT_TRUE(got == bytes.substr(4 * MiB, 128 * KiB));
    }
    EXPECT_EQ(ranges().size(), 2u);
  }
  {
    SCOPED_TRACE("a renewed URL that serves another file");
    auto fh = open(bytes, "renewed");
    rest.SetDownload("other", testsupport::RandomBytes(10 * MiB, 34));
    rest.Script("GET", "/download/{name}",
                {window(0, {tagA}), FakeReply::Problem(403, "Forbidden", "Request has expired")});
    int renewals = 0;
    fh->renewUrl = [&](const logger::Context&, const std::atomic<bool>*) {
      ++renewals;
      return std::pair<std::string, int>(rest.DownloadUrl("other", std::chrono::hours(1)), 0);
    };
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    EXPECT_EQ(read(*fh, 128 * KiB, 4 * MiB, &got), EIO);
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(rest.RequestsTo("GET", "/download/other").size(), 1u);
  }
}

TEST_F(ReadTest, ForeignAndWriteHandles) {
  ReadResult r;
  EXPECT_EQ(ReadFile(ctx, "node", nullptr, 4096, 0, r), EBADF);
  VeskFileHandle writeHandle;  // no URL
  EXPECT_EQ(ReadFile(ctx, "node", &writeHandle, 4096, 0, r), EACCES);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Read - Not an VESK file - EBADF"), std::string::npos);
  EXPECT_NE(text.find("Read - file not open; no URL - EACCESS"), std::string::npos);
}

// The bytes handed to the library stay valid until Done, though the handle's
// lock is free and the handle lets go of their window meanwhile.
TEST_F(ReadTest, ResultHoldsItsWindowWithoutTheHandlesLock) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 15);
  auto fh = open(bytes);
  ReadResult r;
  ASSERT_EQ(ReadFile(ctx, "node", fh.get(), 4, 2, r), 0);
  ASSERT_TRUE(fh->lock.try_lock());
  fh->lock.unlock();
  {
    std::lock_guard<std::mutex> lk(fh->lock);
    fh->DropWindows();
  }
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 8 * MiB, &got), 0);
  ASSERT_EQ(read(*fh, 128 * KiB, 4 * MiB, &got), 0);
  EXPECT_EQ(r.Bytes(), bytes.substr(2, 4));
  std::weak_ptr<const VeskBuffer> held = r.window;
  r.Done();
  EXPECT_TRUE(held.expired());
}

TEST_F(ReadTest, ManyReadersAtOnce) {
  const std::string one = testsupport::RandomBytes(5 * MiB + 7, 7);
  const std::string other = testsupport::RandomBytes(300 * KiB, 8);
  const std::string urlOne = rest.AddDownload("one", one), urlOther = rest.AddDownload("other", other);
  std::vector<std::thread> readers;
  std::vector<int> ok(16, 0);
  for (int i = 0; i < 16; ++i) {
    readers.emplace_back([&, i] {
      const std::string& want = i % 2 ? one : other;
      VeskFileHandle fh;
      fh.size = want.size();
      fh.url = i % 2 ? urlOne : urlOther;
      std::string all;
      for (;;) {
        ReadResult r;
        if (ReadFile(ctx, "node", &fh, 128 * KiB, static_cast<int64_t>(all.size()), r) != 0) return;
        if (r.Size() == 0) break;
        all += r.Bytes();
      }
      ok[static_cast<size_t>(i)] = all == want;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(ok, std::vector<int>(16, 1));
}

TEST_F(ReadTest, OpenRefusesWriteAccess) {
  int asked = 0;
  UrlSource url = [&](const logger::Context&, const std::atomic<bool>*) {
    ++asked;
    return std::pair<std::string, int>("http://127.0.0.1:1/download/f", 0);
  };
  for (int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_TRUNC, O_RDWR | O_APPEND}) {
    std::unique_ptr<VeskFileHandle> fh;
    EXPECT_EQ(OpenFile(ctx, "node", flags, 10, url, fh), ENOTSUP) << flags;
    EXPECT_EQ(fh, nullptr);
  }
  EXPECT_EQ(asked, 0);
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(OpenFile(ctx, "node", O_RDONLY, 10, url, fh), 0);
  EXPECT_EQ(fh->size, 10u);
  EXPECT_EQ(fh->url, "http://127.0.0.1:1/download/f");
  EXPECT_TRUE(fh->windows.empty());
  EXPECT_EQ(asked, 1);
  // The handle keeps the source, for a fresh URL once this one expires.
  ASSERT_TRUE(fh->renewUrl);
  EXPECT_EQ(fh->renewUrl(ctx, nullptr).first, "http://127.0.0.1:1/download/f");
  EXPECT_EQ(asked, 2);
  std::unique_ptr<VeskFileHandle> none;
  EXPECT_EQ(
      OpenFile(
          ctx, "node", O_RDONLY, 10,
          [](const logger::Context&, const std::atomic<bool>*) { return std::pair<std::string, int>("", EIO); }, none),
      EIO);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(log.Text().find("Leave Open with error 5"), std::string::npos);
}

// A scan from the end of the file to its start fills each window once, as a
// scan forward does: a read below the window gets one that ends where the
// window starts. Reads in any order stay exact.
TEST_F(ReadTest, BackwardScanFillsEachWindowOnce) {
  const std::string bytes = testsupport::RandomBytes(16 * MiB, 16);
  struct Case {
    size_t n;
    std::vector<std::string> ranges;  // empty: at most twice the GETs of a forward scan
  } cases[] = {
      {128 * KiB,
       {"bytes=16646144-", "bytes=12451840-16646143", "bytes=8257536-12451839", "bytes=4063232-8257535",
        "bytes=0-4194303"}},
      {100000, {}},  // reads that straddle the windows' edges
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    auto forward = open(bytes, "fwd" + std::to_string(k));
    int err = 0;
    ASSERT_TRUE(readAll(*forward, c.n, &err) == bytes);
    const size_t forwardGets = ranges().size();
    auto fh = open(bytes, "back" + std::to_string(k++));
    std::string all, got;
    for (uint64_t end = bytes.size(); end > 0;) {
      const uint64_t at = end > c.n ? end - c.n : 0;
      ASSERT_EQ(read(*fh, static_cast<size_t>(end - at), static_cast<int64_t>(at), &got), 0) << at;
      ASSERT_TRUE(got == bytes.substr(at, end - at)) << at;
      end = at;
    }
    if (!c.ranges.empty()) {
      EXPECT_EQ(ranges(), c.ranges);
    } else {
      EXPECT_LE(ranges().size(), 2 * forwardGets);
    }
    EXPECT_LE(fh->windows.size(), windowsPerHandle);
  }
  // Jumps back and forth across the windows of a fresh handle.
  auto fh = open(bytes, "jumps");
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const uint64_t at = rng() % bytes.size();
    const size_t n = 1 + rng() % (256 * KiB);
    std::string got;
    ASSERT_EQ(read(*fh, n, static_cast<int64_t>(at), &got), 0) << at;
    ASSERT_TRUE(got == bytes.substr(at, n)) << at << " " << n;
  }
}

// A store that stops answering: each GET fails once it moves no byte for the
// stall limit, and the read gives up within its time limit, retries
// included, with EIO.
TEST_F(ReadTest, StalledGetsEndWithinTheReadsTimeLimit) {
  const std::string bytes = testsupport::RandomBytes(6 * MiB, 17);
  FaultProxy proxy(rest.Port());
  proxy.AddRule({"GET", "/download/", 0, 0, Fault::Stall, 0, stallFor});
  auto fh = open(bytes, "stalled");
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  fh->limits = {std::chrono::seconds(1), std::chrono::milliseconds(2500)};
  std::string got;
  EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
  // Fewer attempts than a store that answers badly gets: the time ran out first.
  const size_t gets = proxy.Requests().size();
  EXPECT_LT(gets, static_cast<size_t>(downloadAttempts));
  EXPECT_GE(gets, 1u);
  EXPECT_NE(log.Text().find("Read - error"), std::string::npos);
  // The kernel's second send of the read gets the same answer at once: one
  // bound for the read, not one for each send.
  EXPECT_EQ(read(*fh, 128 * KiB, 0, &got), EIO);
  EXPECT_EQ(proxy.Requests().size(), gets);
}

// A store that sends the first bytes of a window and then holds the rest
// back: the reads of those bytes are answered while the window is not full,
// and its fill goes on behind them; a read past them waits for that fill
// (no GET of its own) within its own time.
TEST_F(ReadTest, ReadsAreAnsweredOnceTheirBytesAreInWhileTheWindowFills) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB, 27);
  FaultProxy proxy(rest.Port());
  proxy.AddRule({"GET", "/download/", 1, 0, Fault::HoldBody, 256 * KiB, stallFor});
  auto fh = openAhead(bytes, "held", pool);
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  // Far less time than the rest of the window takes to come.
  fh->limits = {std::chrono::seconds(30), std::chrono::milliseconds(3000)};
  std::string got;
  for (uint64_t at : {uint64_t{0}, 128 * KiB}) {
    ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(at), &got), 0) << at;
    EXPECT_TRUE(got == bytes.substr(at, 128 * KiB)) << at;
  }
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(pool.Running(), 1u) << "the window fills behind the reads";
  {
    std::lock_guard<std::mutex> lk(fh->lock);
    ASSERT_EQ(fh->windows.size(), 1u);
    EXPECT_FALSE(fh->windows.front()->filled);
  }
  EXPECT_EQ(read(*fh, 128 * KiB, 256 * KiB, &got), EIO);
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(pool.Running(), 1u) << "the fill outlives the reads' time";
}

// The kernel's INTERRUPT of a read ends its GET, or its wait, with EINTR.
TEST_F(ReadTest, InterruptedReadAnswersEintr) {
  const std::string bytes = testsupport::RandomBytes(6 * MiB, 18);
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "raised before the read" : "raised during its GET");
    FaultProxy proxy(rest.Port());
    proxy.AddRule({"GET", "/download/", 0, 1, Fault::Stall, 0, stallFor});
    auto fh = open(bytes, before ? "early" : "late");
    fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
    std::atomic<bool> interrupt{before};
    auto reader = onThread([&] {
      std::string got;
      return read(*fh, 128 * KiB, 0, &got, &interrupt);
    });
    if (!before) {
      ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.Requests().size() == 1; }));
      interrupt = true;
    }
    EXPECT_EQ(reader.get(), EINTR);
    EXPECT_EQ(proxy.Requests().size(), before ? 0u : 1u);
    EXPECT_NE(log.Text().find("Read - interrupted - EINTR"), std::string::npos);
    // The handle reads on.
    proxy.ClearRules();
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    EXPECT_TRUE(got == bytes.substr(0, 128 * KiB));
  }
}

// While one read's GET stalls, the handle serves reads of its filled window
// and fills other windows; a read of the window being filled waits for that
// fill (no second GET of it), and an interrupt ends the wait.
TEST_F(ReadTest, ReadsGoOnWhileAnotherReadsGetStalls) {
  const std::string bytes = testsupport::RandomBytes(12 * MiB, 19);
  FaultProxy proxy(rest.Port());
  auto fh = open(bytes, "busy");
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
  proxy.AddRule({"GET", "/download/", 0, 1, Fault::Stall, 0, stallFor});
  auto gets = [&] { return proxy.Requests().size(); };

  std::atomic<bool> stopFirst{false}, stopWaiter{false};
  auto first = onThread([&] {
    std::string g;
    return read(*fh, 128 * KiB, 8 * MiB, &g, &stopFirst);
  });
  ASSERT_TRUE(testsupport::WaitFor([&] { return gets() == 2; }));

  // The filled window, and another part of the file.
  ASSERT_EQ(read(*fh, 4096, 100, &got), 0);
  EXPECT_TRUE(got == bytes.substr(100, 4096));
  ASSERT_EQ(read(*fh, 4096, 4 * MiB + 5, &got), 0);
  EXPECT_TRUE(got == bytes.substr(4 * MiB + 5, 4096));
  EXPECT_EQ(gets(), 3u);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "served after the stall";

  // The window being filled: waited for, not fetched again.
  auto waiter = onThread([&] {
    std::string g;
    return read(*fh, 128 * KiB, 8 * MiB + 128 * KiB, &g, &stopWaiter);
  });
  EXPECT_FALSE(testsupport::WaitFor(
      [&] { return gets() > 3 || waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(1)));
  stopWaiter = true;
  EXPECT_EQ(waiter.get(), EINTR);
  stopFirst = true;
  EXPECT_EQ(first.get(), EINTR);
  EXPECT_EQ(gets(), 3u);

  // The window's next read fills it.
  ASSERT_EQ(read(*fh, 128 * KiB, 8 * MiB + 128 * KiB, &got), 0);
  EXPECT_TRUE(got == bytes.substr(8 * MiB + 128 * KiB, 128 * KiB));
  EXPECT_EQ(gets(), 4u);
  EXPECT_LE(fh->windows.size(), windowsPerHandle);
}

// A forward scan asks for the ranges that it asks for without read-ahead,
// each window's before any read reaches it: once the reads are in the second
// half of the first window, the next windows' GETs come with no further read.
TEST_F(ReadTest, ForwardScanFetchesTheNextWindowsBeforeTheirReads) {
  const std::string bytes = testsupport::RandomBytes(10 * MiB + 12345, 21);
  // Reads that fit the windows, and reads that straddle their ends.
  int k = 0;
  for (size_t n : {128 * KiB, size_t{100000}}) {
    SCOPED_TRACE(n);
    auto plain = open(bytes, "plain" + std::to_string(k));
    int err = 0;
    ASSERT_TRUE(readAll(*plain, n, &err) == bytes);
    const std::vector<std::string> want = ranges();
    ASSERT_EQ(want.size(), 3u);

    auto fh = openAhead(bytes, "ahead" + std::to_string(k++), pool);
    const uint64_t at = readThroughTheFirstWindow(*fh, n, 0, bytes);
    const size_t ahead = std::min<size_t>(aheadPerHandle, want.size() - 1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ranges().size() == 1 + ahead; })) << ranges().size();
    const std::vector<std::string> early = ranges();
    EXPECT_EQ(sorted(early), sorted(std::vector<std::string>(want.begin(), want.begin() + 1 + ahead)));
    EXPECT_TRUE(readFrom(*fh, n, at, &err) == bytes.substr(at));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sorted(ranges()), sorted(want)) << "each window once";
    EXPECT_LE(fh->windows.size(), windowsPerHandle);
  }
  EXPECT_NE(log.Text().find("Reading ahead - window at offset 4194304"), std::string::npos);
}

// A reader that has read several windows in sequence keeps more windows in
// flight, within the mount's budget: its handle fills up to
// longAheadPerHandle windows ahead of it once it has read longRunWindows.
TEST_F(ReadTest, ALongRunOfReadsKeepsMoreWindowsInFlight) {
  const size_t windows = longRunWindows + longAheadPerHandle + 3;
  const std::string bytes = testsupport::RandomBytes(windows * bufferSize, 39);
  struct Case {
    size_t budget;  // windows filled ahead over the mount
    size_t ahead;   // of them, for this reader
  } cases[] = {{readAheadWindows, longAheadPerHandle}, {5, 5}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    ReadAhead own(readAheadThreads, c.budget);
    auto fh = openAhead(bytes, "long" + std::to_string(k++), own);
    std::string got;
    // Up to the last read of window longRunWindows - 1: short of a long run.
    const uint64_t last = longRunWindows * bufferSize - 128 * KiB;
    for (uint64_t at = 0; at < last; at += 128 * KiB) {
      ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(at), &got), 0) << at;
      ASSERT_TRUE(got == bytes.substr(at, 128 * KiB)) << at;
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return own.Running() == 0; }));
    EXPECT_EQ(ranges().size(), longRunWindows + std::min(aheadPerHandle, c.budget));
    ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(last), &got), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return own.Running() == 0; }));
    EXPECT_EQ(ranges().size(), longRunWindows + c.ahead);
    EXPECT_LE(own.Reserved(), c.budget);
    {
      std::lock_guard<std::mutex> lk(fh->lock);
      EXPECT_LE(fh->windows.size(), longWindowsPerHandle);
    }
    int err = 0;
    EXPECT_TRUE(readFrom(*fh, 128 * KiB, last + 128 * KiB, &err) == bytes.substr(last + 128 * KiB));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ranges().size(), windows) << "each window once";
  }
}

// Reads that never continue the one before them, a backward scan, and
// preads that the kernel sends in pieces start no read-ahead: their GETs are
// those of a handle without it.
TEST_F(ReadTest, RandomReadsAndBackwardScansStartNoReadAhead) {
  const std::string bytes = testsupport::RandomBytes(16 * MiB, 22);
  std::vector<std::pair<uint64_t, size_t>> jumps;
  std::mt19937 rng(11);
  for (uint64_t last = 0, lastEnd = 0; jumps.size() < 100;) {
    const uint64_t at = rng() % bytes.size();
    const size_t n = 1 + rng() % (256 * KiB);
    if (at >= last && at <= lastEnd) continue;  // it would continue the read before
    jumps.push_back({at, n});
    last = at;
    lastEnd = at + n;
  }
  std::vector<std::pair<uint64_t, size_t>> backward, halves;
  for (uint64_t end = bytes.size(); end > 0; end -= 128 * KiB) {
    backward.push_back({end - 128 * KiB, 128 * KiB});
    // As the kernel may send a backward scan's reads: each piece in two, in order.
    halves.push_back({end - 128 * KiB, 64 * KiB});
    halves.push_back({end - 64 * KiB, 64 * KiB});
  }
  // 1 MiB preads at random, each in 128 KiB pieces as the kernel sends them.
  std::vector<std::pair<uint64_t, size_t>> pieces;
  for (int i = 0; i < 40; ++i) {
    const uint64_t at = rng() % (bytes.size() - MiB);
    for (uint64_t p = 0; p < MiB; p += 128 * KiB) pieces.push_back({at + p, 128 * KiB});
  }
  int k = 0;
  for (const auto* reads : {&jumps, &backward, &halves, &pieces}) {
    std::vector<std::string> want;
    for (bool ahead : {false, true}) {
      auto fh = ahead ? openAhead(bytes, "r" + std::to_string(k++), pool) : open(bytes, "r" + std::to_string(k++));
      for (const auto& [at, n] : *reads) {
        std::string got;
        ASSERT_EQ(read(*fh, n, static_cast<int64_t>(at), &got), 0) << at;
        ASSERT_TRUE(got == bytes.substr(at, n)) << at;
        // Its window fills behind it: once it is in, the handle is where one without the pool is.
        ASSERT_TRUE(testsupport::WaitFor([&] { return pool.Running() == 0; }));
      }
      EXPECT_EQ(pool.Reserved(), 0u);
      if (!ahead) want = ranges();
    }
    EXPECT_EQ(ranges(), want);
  }
  EXPECT_EQ(log.Text().find("Reading ahead"), std::string::npos);
}

// A reader that jumps from its scan to a window it read before: the windows
// filled ahead of the scan, not read, are let go with their fills.
TEST_F(ReadTest, AJumpToAnotherWindowLetsGoOfWhatWasFilledAhead) {
  const std::string bytes = testsupport::RandomBytes(20 * MiB, 38);
  FaultProxy proxy(rest.Port());
  auto fh = openAhead(bytes, "jumper", pool);
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 12 * MiB, &got), 0);
  // A scan from 0 through the first window: its last read starts the fills
  // ahead (the window at 12 MiB is held already), which the store holds back.
  for (uint64_t at = 0; at < bufferSize - 128 * KiB; at += 128 * KiB) {
    ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(at), &got), 0) << at;
  }
  ASSERT_TRUE(testsupport::WaitFor([&] { return pool.Running() == 0; }));
  proxy.AddRule({"GET", "/download/", 0, 0, Fault::Stall, 0, stallFor});
  ASSERT_EQ(read(*fh, 128 * KiB, static_cast<int64_t>(bufferSize - 128 * KiB), &got), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.Requests().size() == 4; }));
  EXPECT_EQ(pool.Reserved(), 2u);
  ASSERT_EQ(read(*fh, 4096, 12 * MiB + 1000, &got), 0);
  EXPECT_TRUE(got == bytes.substr(12 * MiB + 1000, 4096));
  EXPECT_TRUE(testsupport::WaitFor([&] { return pool.Reserved() == 0 && pool.Running() == 0; }));
  EXPECT_EQ(proxy.Requests().size(), 4u);
}

// A handle released while its fill in the background is held back by the
// store: the fill is cancelled, the release does not wait for the store, and
// the fill's window and its place in the mount's budget are given back.
TEST_F(ReadTest, ReleaseDropsAHeldBackFillInTheBackground) {
  const std::string bytes = testsupport::RandomBytes((aheadPerHandle + 1) * bufferSize + 5, 23);
  FaultProxy proxy(rest.Port());
  // The first GET ahead of the reads.
  proxy.AddRule({"GET", "/download/", 2, 0, Fault::Stall, 0, stallFor});
  auto fh = openAhead(bytes, "released", pool);
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  readThroughTheFirstWindow(*fh, 128 * KiB, 0, bytes);
  ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.Requests().size() == 1 + aheadPerHandle; }));
  EXPECT_GE(pool.Running(), 1u);
  std::weak_ptr<const VeskBuffer> window;
  {
    std::lock_guard<std::mutex> lk(fh->lock);
    window = fh->windows.front()->filled;
  }
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), {}), 0);
  fh->EndReadAhead();
  // Ended by its cancel, not by the stall's end (which would have brought the bytes).
  EXPECT_NE(log.Text().find("the transfer was cancelled"), std::string::npos) << log.Text();
  EXPECT_EQ(pool.Reserved(), 0u);
  EXPECT_TRUE(testsupport::WaitFor([&] { return pool.Running() == 0; }));
  EXPECT_TRUE(fh->windows.empty());
  EXPECT_TRUE(window.expired());
  fh.reset();
}

// Fills in the background that the store refuses are no error of any read:
// the read that needs their window fills it itself.
TEST_F(ReadTest, ReadFillsItselfTheWindowWhoseFillInTheBackgroundFailed) {
  const std::string bytes = testsupport::RandomBytes(aheadPerHandle * bufferSize + 2 * MiB + 5, 24);
  FaultProxy proxy(rest.Port());
  auto fh = openAhead(bytes, "refused", pool);
  fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
  std::string got;
  ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
  // Every attempt of the fills ahead.
  proxy.AddRule({"GET", "/download/", 0, aheadPerHandle * downloadAttempts, Fault::Refuse, 0, {}});
  const uint64_t at = readThroughTheFirstWindow(*fh, 128 * KiB, 128 * KiB, bytes);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return proxy.Requests().size() == 1 + aheadPerHandle * downloadAttempts && pool.Running() == 0; }));
  int err = 0;
  EXPECT_TRUE(readFrom(*fh, 128 * KiB, at, &err) == bytes.substr(at));
  EXPECT_EQ(err, 0);
  // The read of window 1 fills it itself; the windows after it are filled ahead again.
  const auto seen = proxy.Requests();
  std::vector<std::string> after;
  for (size_t i = 1 + aheadPerHandle * downloadAttempts; i < seen.size(); ++i) {
    after.push_back(seen[i].headers.at("range"));
  }
  std::vector<std::string> want = {"bytes=4194304-8388607"};
  for (uint64_t w = 2 * bufferSize; w < bytes.size(); w += bufferSize) {
    want.push_back("bytes=" + std::to_string(w) + "-" +
                   (w + bufferSize < bytes.size() ? std::to_string(w + bufferSize - 1) : ""));
  }
  ASSERT_EQ(after.size(), want.size());
  EXPECT_EQ(after.front(), want.front());
  EXPECT_EQ(sorted(after), sorted(want));
  EXPECT_EQ(log.Text().find("Read - error"), std::string::npos);
}

// A read that waits on a fill in the background that the store holds back
// keeps its own limits: the kernel's interrupt ends it with EINTR (it sent no
// GET of its own), and once its time is spent it ends with EIO.
TEST_F(ReadTest, ReadWaitingOnAStalledFillInTheBackgroundKeepsItsLimits) {
  const std::string bytes = testsupport::RandomBytes((aheadPerHandle + 1) * bufferSize + 5, 25);
  for (bool interrupted : {true, false}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "out of time");
    FaultProxy proxy(rest.Port());
    auto fh = openAhead(bytes, interrupted ? "stalled-i" : "stalled-t", pool);
    fh->url = rest.DownloadUrl(name_, std::chrono::hours(1), proxy.endpoint() + "/download");
    std::string got;
    ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
    // Short limits only for the read under test, not for the first window's
    // fill, which a busy machine may take longer than them to serve.
    if (!interrupted) fh->limits = {std::chrono::seconds(1), std::chrono::milliseconds(2500)};
    proxy.AddRule({"GET", "/download/", 0, 0, Fault::Stall, 0, stallFor});
    readThroughTheFirstWindow(*fh, 128 * KiB, 128 * KiB, bytes);
    ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.Requests().size() == 1 + aheadPerHandle; }));
    std::atomic<bool> interrupt{false};
    auto reader = onThread([&] {
      std::string g;
      return read(*fh, 128 * KiB, static_cast<int64_t>(bufferSize), &g, &interrupt);
    });
    if (interrupted) {
      // Whether it waits already or not yet, the read ends by its interrupt.
      EXPECT_EQ(reader.wait_for(milliseconds(200)), std::future_status::timeout) << "it waits for the window";
      interrupt = true;
      EXPECT_EQ(reader.get(), EINTR);
      EXPECT_EQ(proxy.Requests().size(), 1 + aheadPerHandle) << "no GET of its own";
    } else {
      EXPECT_EQ(reader.get(), EIO);
    }
    fh.reset();
    EXPECT_EQ(pool.Reserved(), 0u);
    EXPECT_TRUE(testsupport::WaitFor([&] { return pool.Running() == 0; }));
  }
}

// A fill whose hand-over to the pool throws (no memory for its job or its
// place in the queue) is never waited for: the release and the handle's end
// return, and the handle reads on once the pool takes jobs again.
TEST_F(ReadTest, AFillNotHandedToThePoolIsNeverWaitedFor) {
  const std::string bytes = testsupport::RandomBytes(3 * bufferSize + 5, 35);
  // Whether f returns within a bound far past its need; one that hangs is left on its thread.
  auto returns = [](std::function<void()> f) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([f = std::move(f), done] {
      f();
      done->set_value();
    }).detach();
    return ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  };
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "a fill ahead of the reads" : "the fill of a read");
    ReadAhead own;
    std::atomic<int> refusals{ahead ? 0 : 1};
    own.beforeQueue = [&] {
      if (refusals.fetch_sub(1) > 0) throw std::bad_alloc();
    };
    auto fh = openAhead(bytes, ahead ? "thrown-ahead" : "thrown", own);
    std::string got;
    if (ahead) {
      ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
      ASSERT_TRUE(testsupport::WaitFor([&] { return own.Running() == 0; }));
      refusals = 1;
      readThroughTheFirstWindow(*fh, 128 * KiB, 128 * KiB, bytes);
    } else {
      EXPECT_THROW(read(*fh, 128 * KiB, 0, &got), std::bad_alloc);
      ASSERT_EQ(read(*fh, 128 * KiB, 0, &got), 0);
      EXPECT_TRUE(got == bytes.substr(0, 128 * KiB));
    }
    EXPECT_LE(refusals.load(), 0);
    VeskFileHandle* handle = fh.get();
    if (!returns([&, handle] {
          (void)ReleaseFile(ctx, "node", handle, {});
          handle->EndReadAhead();
        })) {
      ADD_FAILURE() << "the release waits for a fill that never ran";
      (void)fh.release();
      continue;
    }
    fh.reset();
    EXPECT_EQ(own.Running(), 0u);
  }
}

// The mount's budget of windows filled ahead holds over every handle: a scan
// past it reads without read-ahead until another handle lets go of its own.
TEST_F(ReadTest, WindowsFilledAheadAreBoundedOverTheMount) {
  const std::string bytes = testsupport::RandomBytes(12 * MiB, 26);
  ReadAhead small(1, 1);
  auto a = openAhead(bytes, "a", small);
  readThroughTheFirstWindow(*a, 128 * KiB, 0, bytes);
  ASSERT_TRUE(testsupport::WaitFor([&] { return small.Running() == 0; }));
  EXPECT_EQ(small.Reserved(), 1u);
  EXPECT_EQ(ranges().size(), 2u) << "one window ahead";

  auto b = openAhead(bytes, "b", small);
  const uint64_t at = readThroughTheFirstWindow(*b, 128 * KiB, 0, bytes);
  ASSERT_TRUE(testsupport::WaitFor([&] { return small.Running() == 0; }));
  EXPECT_EQ(small.Reserved(), 1u);
  EXPECT_EQ(ranges().size(), 1u) << "none ahead";

  // Its next window it fills itself; once a lets go, the one after is filled ahead.
  std::string got;
  ASSERT_EQ(read(*b, 128 * KiB, static_cast<int64_t>(at), &got), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return small.Running() == 0; }));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=0-4194303", "bytes=4194304-8388607"}));
  a.reset();
  EXPECT_EQ(small.Reserved(), 0u);
  ASSERT_EQ(read(*b, 128 * KiB, static_cast<int64_t>(at + 128 * KiB), &got), 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return ranges().size() == 3 && small.Running() == 0; }));
  EXPECT_EQ(ranges().back(), "bytes=8388608-");
  b.reset();
  EXPECT_EQ(small.Reserved(), 0u);
}

}  // namespace
}  // namespace veskv2::fuse::veskfs
