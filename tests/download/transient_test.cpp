// The store's "try again" for the download engine's GETs: the answers that S3
// defines as transient are asked again after a pause (Retry-After or back-off
// with jitter), up to the tries of one request, nothing of them reaching the
// file; every other answer fails the attempt at once, as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "download/engine_fixture.h"
#include "support/common/cancel.h"
#include "support/s3/retry.h"
#include "transfer/download.h"

namespace veskv2::transfer::download {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::FakeReply;

// An answer of the store with its error document.
FakeReply storeAnswer(int status, const std::string& reason, const std::string& code,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  FakeReply r;
  r.status = status;
  r.reason = reason;
  r.contentType = "application/xml";
  r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
           "</Code><Message>Please try again.</Message><RequestId>r-1</RequestId></Error>";
  r.headers = std::move(headers);
  return r;
}

FakeReply slowDown(std::vector<std::pair<std::string, std::string>> headers = {}) {
  return storeAnswer(503, "Slow Down", "SlowDown", std::move(headers));
}

class TransientTest : public EngineTest {
 protected:
  // Records the pauses asked for instead of waiting them out.
  TransferOptions Recording() {
    TransferOptions options;
    options.pause = [this](milliseconds pause, const std::atomic<bool>*) {
      std::lock_guard lock(mu);
      pauses.push_back(pause);
      return true;
    };
    return options;
  }

  std::mutex mu;
  std::vector<milliseconds> pauses;
};

TEST_F(TransientTest, TheStoresTryAgainIsAskedAgainAndEveryOtherAnswerFailsAtOnce) {
  const std::string bytes = "the file's own bytes";
  struct Case {
    std::string name;
    std::vector<FakeReply> answers;  // before the file is served
    size_t gets;
    std::vector<milliseconds> ceilings;  // of the pauses, in order; a pause of Retry-After is exact
    std::vector<milliseconds> exact;
    std::string error;  // empty: the file arrives
  };
  std::vector<FakeReply> forever(support::s3::RetryTries, slowDown());
  const std::vector<Case> cases = {
      {"slowdown", {slowDown()}, 2, {milliseconds(200)}, {}, ""},
      {"statuses",
       {FakeReply::Problem(500, "Oops", "x"), FakeReply::Problem(502, "Gateway", "y"),
        FakeReply::Problem(504, "Timeout", "z")},
       4,
       {milliseconds(200), milliseconds(400), milliseconds(800)},
       {},
       ""},
      {"codes",
       {storeAnswer(400, "Bad Request", "RequestTimeout"), storeAnswer(400, "Bad Request", "Throttling")},
       3,
       {milliseconds(200), milliseconds(400)},
       {},
       ""},
      {"retryafter", {slowDown({{"Retry-After", "7"}})}, 2, {}, {milliseconds(7000)}, ""},
      {"denied", {storeAnswer(403, "Forbidden", "AccessDenied")}, 1, {}, {}, ": the server answered 403 Forbidden"},
      {"missing", {FakeReply::Problem(404, "Not Found", "none")}, 1, {}, {}, ": the server answered 404 Not Found"},
      {"forever",
       forever,
       static_cast<size_t>(support::s3::RetryTries),
       {milliseconds(200), milliseconds(400), milliseconds(800), milliseconds(1600)},
       {},
       ": the server answered 503 Slow Down"},
  };
  for (const Case& c : cases) {
    pauses.clear();
    const std::string url = rest.AddDownload(c.name, bytes);
    rest.Script("GET", "/download/{name}", c.answers);
    auto err = DownloadFile(Path(c.name), url, false, bytes.size(), Recording());
    EXPECT_EQ(rest.RequestsTo("GET", "/download/" + c.name).size(), c.gets) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err->Text();
      // Nothing of a refused answer reached the file.
      EXPECT_EQ(testsupport::ReadFile(Path(c.name)), bytes) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err->Text(), "GET " + url.substr(0, url.find('?')) + c.error) << c.name;
      EXPECT_FALSE(fs::exists(Path(c.name))) << c.name;
    }
    if (!c.exact.empty()) {
      EXPECT_EQ(pauses, c.exact) << c.name;
    } else {
      ASSERT_EQ(pauses.size(), c.ceilings.size()) << c.name;
      for (size_t i = 0; i < pauses.size(); ++i) EXPECT_LE(pauses[i], c.ceilings[i]) << c.name << " pause " << i;
    }
    fs::remove(Path(c.name));
    EXPECT_EQ(Names(), std::vector<std::string>{}) << c.name;
  }
}

// A 2xx reply is the file, whatever it holds.
TEST_F(TransientTest, AFileThatReadsLikeAnErrorDocumentIsTheFile) {
  const std::string bytes = slowDown().body;
  auto err = DownloadFile(Path("doc.xml"), rest.AddDownload("doc", bytes), false, bytes.size(), Recording());
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(testsupport::ReadFile(Path("doc.xml")), bytes);
  EXPECT_EQ(rest.RequestsTo("GET", "/download/doc").size(), 1u);
  EXPECT_TRUE(pauses.empty());
}

// The progress line of a single file counts the file's bytes only, not the
// refused answer before them.
TEST_F(TransientTest, TheProgressLineShowsOnlyTheFilesBytes) {
  rest.Script("GET", "/download/{name}", {slowDown()});
  auto err = DownloadFile(Path("p.txt"), rest.AddDownload("p", "hello world"), true, std::nullopt, Recording());
  ASSERT_FALSE(err) << err->Text();
  const std::string text = out.str();
  const std::string line = "\r" + std::string(35, ' ') + "\rDownloading... 11 B complete\n";
  EXPECT_NE(text.find(":   Downloading " + Path("p.txt") + "\n" + line), std::string::npos) << text;
  EXPECT_EQ(text.find("complete", text.find("complete") + 1), std::string::npos) << text;
  EXPECT_NE(text.find(":   Downloaded 11 bytes in "), std::string::npos) << text;
}

// In a batch the store's answer for ever fails each attempt once its tries
// are out: the file gets the engine's retry lines naming that answer, and is
// named in the summary.
TEST_F(TransientTest, InABatchTheTriesOfEachAttemptRunOutBeforeItsRetryLine) {
  const std::string url = rest.AddDownload("busy", "never served");
  rest.Script("GET", "/download/{name}", std::vector<FakeReply>(3 * support::s3::RetryTries, slowDown()));
  auto d =
      NewDownloader({DownloadJob{.S3url = url, .LocalPath = Path("busy"), .Size = std::nullopt, .Failure = {}}}, 1);
  d.transfer = Recording();
  auto err = d.Download();
  ASSERT_TRUE(err);
  EXPECT_EQ(rest.RequestsTo("GET", "/download/busy").size(), 3u * support::s3::RetryTries);
  EXPECT_EQ(pauses.size(), 3u * (support::s3::RetryTries - 1));
  const std::string text = out.str();
  const std::string retry = ":   An error occurred downloading " + Path("busy") + ". Retrying...GET " +
                            url.substr(0, url.find('?')) + ": the server answered 503 Slow Down\n";
  size_t lines = 0;
  for (size_t at = text.find(retry); at != std::string::npos; at = text.find(retry, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_NE(text.find("   " + Path("busy") + " in error, not downloaded.\n"), std::string::npos) << text;
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// A run cancelled while a GET waits to be sent again ends without waiting
// out the pause (here the store asks for 20 s).
TEST_F(TransientTest, ACancelledDownloadDoesNotWaitOutThePause) {
  rest.Script("GET", "/download/{name}", {slowDown({{"Retry-After", "20"}})});
  support::CancelToken cancel;
  std::promise<void> pausing;
  TransferOptions options;
  options.cancel = &cancel;
  // The engine's own pause, with the token's flag it is given, once it has begun.
  options.pause = [&pausing](milliseconds pause, const std::atomic<bool>* flag) {
    pausing.set_value();
    return support::s3::PauseBeforeRetry(pause, flag, std::nullopt);
  };
  const std::string url = rest.AddDownload("c", "bytes");
  auto done =
      std::async(std::launch::async, [&] { return DownloadFile(Path("c"), url, false, std::nullopt, options); });
  pausing.get_future().wait();
  cancel.Cancel();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the pause was waited out";
  auto err = done.get();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "Download cancelled");
  EXPECT_EQ(rest.RequestsTo("GET", "/download/c").size(), 1u);
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace veskv2::transfer::download
