// projectdata download: a single file (into a folder, onto a name, through
// the pager), whole folder trees through the engine (paths, exclusions,
// paging, URL blocks, retries), replies shorter than the item, and the
// refusals that keep bytes where they belong.
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e_cmds/projectsdata_fixture.h"
#include "support/fault_proxy.h"
#include "support/progress_lines.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;
using json = nlohmann::json;

using testsupport::CountMatching;
using testsupport::DurationRe;
using testsupport::Lines;
using testsupport::QuoteRe;
using testsupport::TimeRe;
using testsupport::TreeOf;

size_t countMatching(const std::string& out, const std::string& re) { return CountMatching(Lines(out), re); }

class DownloadTest : public DataTest {
 protected:
  std::string File(const std::string& path, const std::string& bytes, const std::string& status = "AVAILABLE") {
    std::string id = store.AddFile(P, path, 0, status);
    store.SetContent(P, id, bytes);
    return id;
  }
  std::string Out(const std::string& rel = "") const { return out.path() + (rel.empty() ? "" : "/" + rel); }
  // Download URLs lead through a fault proxy in front of the fake's own route.
  FaultProxy& Proxy() {
    if (!proxy) {
      proxy = std::make_unique<FaultProxy>(rest.Port());
      store.SetDownloadUrlBase(proxy->endpoint() + "/download");
    }
    return *proxy;
  }
  testsupport::TempDir out;
  std::unique_ptr<FaultProxy> proxy;
};

TEST_F(DownloadTest, OneFileIntoAFolderOrOntoANameWithTheProgressLine) {
  const std::string id = File("/runs/a.txt", "hello world");
  auto r = RunData({"download", "/runs/a.txt", Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string url = "http://" + rest.HostPort() + "/download/" + id;
  const std::string target = Out("a.txt");
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(QuoteRe(HTTP + url + "\n") + TimeRe + QuoteRe(":   Downloading " + target + "\n") +
                        QuoteRe("\r" + std::string(35, ' ') + "\rDownloading... 11 B complete\n") + TimeRe +
                        ":   Downloaded 11 bytes in " + DurationRe + "\n")))
      << r.out;
  // The query of a presigned URL is a credential: never shown.
  EXPECT_EQ(r.out.find("X-Amz-Signature"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(target), "hello world");
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"a.txt"}));

  // By id, onto a new name, and over an existing file; a folder with a trailing "/".
  testsupport::WriteFile(Out("b.txt"), "an older and longer content");
  r = RunData({"download", id, Out("b.txt")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out("b.txt")), "hello world");
  fs::create_directory(Out("sub"));
  r = RunData({"download", id, Out("sub/")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out("sub/a.txt")), "hello world");
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"a.txt", "b.txt", "sub/", "sub/a.txt"}));
}

// The progress line is redrawn only when its text changes, and ends at the whole size.
TEST_F(DownloadTest, TheProgressLineEndsAtTheWholeSize) {
  File("/big.bin", std::string(999999, 'x'));
  auto r = RunData({"download", "/big.bin", Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  auto ls = Lines(r.out);
  ASSERT_EQ(ls.size(), 5u) << r.out;
  const std::string last = "\rDownloading... 1000 kB complete";
  EXPECT_EQ(ls[3].substr(ls[3].size() - last.size()), last);
  EXPECT_EQ(testsupport::ReadFile(Out("big.bin")).size(), 999999u);
}

// A refused or expired URL fails the one attempt; the existing target stays
// as it was and no temp file is left.
TEST_F(DownloadTest, ARefusedUrlLeavesTheTargetUntouched) {
  const std::string id = File("/a.txt", "new bytes");
  testsupport::WriteFile(Out("a.txt"), "precious");
  store.SetDownloadUrlTtl(std::chrono::seconds(-60));
  auto r = RunData({"download", id, Out()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("GET http://" + rest.HostPort() + "/download/" + id + ": the server answered 403 Forbidden\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("X-Amz-Signature"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(Out("a.txt")), "precious");
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(rest.RequestsTo("GET", "/download/" + id).size(), 1u);  // a single file is tried once
}

TEST_F(DownloadTest, ASourceThatIsNoFileOrCannotBeFound) {
  store.AddFolder(P, "/runs/");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"download", "/runs/"}, HTTP + "runs is not a file. Use * if you want to download folders.\n"},
      {{"download", "/nothing.txt"}, HTTP + "No data found for path </nothing.txt>. Path is case sensitive.\n"},
      {{"download", ""}, "The data id or path must not be empty\n"},
  };
  for (const Case& c : cases) {
    auto r = RunData(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
  EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{});
}

// Several items on one path: their table and the hint; nothing downloaded, exit 1.
TEST_F(DownloadTest, APathSharedBySeveralItemsListsThem) {
  store.AddDataJson(P, R"({"id":"dup-1","details":{"name":"d.txt","path":"/d.txt","dataType":"FILE",
                         "status":"AVAILABLE","owningProjectId":"prj-1"}})");
  store.AddDataJson(P, R"({"id":"dup-2","details":{"name":"d.txt","path":"/d.txt","dataType":"FILE",
                         "status":"AVAILABLE","owningProjectId":"prj-1"}})");
  auto r = RunData({"download", "/d.txt", Out()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("dup-1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dup-2"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(
      "No of items :  2\nRecurring project data path found. Please rerun the command with data id instead.\n"))
      << r.out;
  EXPECT_TRUE(To("POST", Data + "/dup-1:createDownloadUrl").empty());
  EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{});
}

class FolderTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    folder = store.AddFolder(P, "/runs/r1/");
    store.AddFolder(P, "/runs/r1/lane1/");
    File("/runs/r1/a.fastq", "A");
    File("/runs/r1/a.bam", "BAM");
    File("/runs/r1/a.bam.bai", "BAI");
    File("/runs/r1/x.txt", "X");
    File("/runs/r1/ab.txt", "AB");
    File("/runs/r1/archived.txt", "old", "ARCHIVED");
  }
  std::string folder;
};

TEST_F(FolderTest, AFolderByPathWithAStarOrById) {
  auto r = RunData({"download", "/runs/r1/*", Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> all = {"runs/",           "runs/r1/",       "runs/r1/a.bam", "runs/r1/a.bam.bai",
                                        "runs/r1/a.fastq", "runs/r1/ab.txt", "runs/r1/x.txt"};
  EXPECT_EQ(TreeOf(Out()), all);
  EXPECT_EQ(testsupport::ReadFile(Out("runs/r1/a.bam")), "BAM");
  auto ls = Lines(r.out);
  ASSERT_GE(ls.size(), 3u);
  EXPECT_TRUE(std::regex_match(ls[1], std::regex("Using: [0-9]+ workers to download 5 files"))) << ls[1];
  EXPECT_TRUE(std::regex_match(ls.back(), std::regex("Finished downloading 5 files in " + DurationRe))) << ls.back();
  EXPECT_EQ(countMatching(r.out, TimeRe + ":   Downloaded [0-9]+ bytes in " + DurationRe), 5u);
  // Folders are never items: the empty lane1 is not made; the archived file is left out.
  auto asked = To("POST", Data + ":createDownloadUrls");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(json::parse(asked[0].body)["dataIds"].size(), 5u);

  fs::remove_all(Out("runs"));
  r = RunData({"download", folder, Out() + "/"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TreeOf(Out()), all);
}

// Confined to fewer processors than the machine has, a folder download runs
// one worker per processor it may use.
TEST_F(FolderTest, TheWorkersAreTheProcessorsTheProcessMayUse) {
  testsupport::RunOptions opts;
  opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}};
  auto r = testsupport::RunVeskv2OnOneCpu({"projectdata", "download", "/runs/r1/*", Out(), "--project-id", P}, opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto ls = Lines(r.out);
  ASSERT_GE(ls.size(), 2u) << r.out;
  EXPECT_EQ(ls[1], "Using: 1 workers to download 5 files");
  EXPECT_EQ(testsupport::ReadFile(Out("runs/r1/a.bam")), "BAM");
}

TEST_F(FolderTest, ExcludeSourcePathPutsTheFilesDirectlyIntoTheTarget) {
  File("/runs/r1/lane1/l.fastq", "L");
  auto r = RunData({"download", "/runs/r1/*", Out("new"), "--exclude-source-path"});
  ASSERT_EQ(r.status, 0) << r.out;
  // A sub-folder's files keep their place below the target.
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"new/", "new/a.bam", "new/a.bam.bai", "new/a.fastq", "new/ab.txt",
                                                     "new/lane1/", "new/lane1/l.fastq", "new/x.txt"}));
  EXPECT_EQ(testsupport::ReadFile(Out("new/lane1/l.fastq")), "L");
}

TEST_F(FolderTest, ExcludeSkipsTheFileNamesThatMatch) {
  struct Case {
    std::string pattern;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"*.bam", {"a.bam.bai", "a.fastq", "ab.txt", "x.txt"}},
      {"?.txt", {"a.bam", "a.bam.bai", "a.fastq", "ab.txt"}},
      {"a*", {"x.txt"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(Out("runs"));
    auto r = RunData({"download", "/runs/r1/*", Out(), "--exclude", c.pattern, "--exclude-source-path"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(TreeOf(Out()), c.kept) << c.pattern;
    fs::remove_all(Out());
    fs::create_directory(Out());
  }
  // Every file skipped: no URL is asked for and nothing is printed.
  rest.ClearRequests();
  auto r = RunData({"download", "/runs/r1/*", Out(), "--exclude", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, HTTP);
  EXPECT_TRUE(To("POST", Data + ":createDownloadUrls").empty());
  EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{});
}

// 2,500 children: three pages of children, three URL blocks of 1000, 1000 and 500 ids.
TEST_F(DownloadTest, ManyChildrenComeOverThreePagesAndThreeUrlBlocks) {
  store.AddFolder(P, "/many/");
  for (int i = 0; i < 2500; ++i) File("/many/f" + std::to_string(i), std::to_string(i));
  auto r = RunData({"download", "/many/*", Out(), "--exclude-source-path"});
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::vector<size_t> blocks;
  for (const auto& req : To("POST", Data + ":createDownloadUrls")) {
    blocks.push_back(json::parse(req.body)["dataIds"].size());
  }
  EXPECT_EQ(blocks, (std::vector<size_t>{1000, 1000, 500}));
  EXPECT_EQ(To("GET", Data + "/" + store.DataIds(P)[0] + "/children").size(), 3u);
  EXPECT_EQ(TreeOf(Out()).size(), 2500u);
  EXPECT_EQ(testsupport::ReadFile(Out("f2499")), "2499");
  EXPECT_NE(r.out.find("\nFinished downloading 2500 files in "), std::string::npos);
}

// A file whose URL fails every time: two retry lines, the summary, exit 1;
// the other files are kept and no temp file is left.
TEST_F(DownloadTest, AFileThatFailsThreeTimesIsReportedAndTheOthersKept) {
  store.AddFolder(P, "/b/");
  File("/b/good1.txt", "one");
  const std::string bad = store.AddFile(P, "/b/bad.txt");  // no bytes behind its URL: 404
  File("/b/good2.txt", "two");
  auto r = RunData({"download", "/b/*", Out(), "--exclude-source-path"});
  EXPECT_EQ(r.status, 1);
  const std::string badPath = Out("bad.txt");
  EXPECT_EQ(countMatching(
                r.out, TimeRe + QuoteRe(":   An error occurred downloading " + badPath + ". Retrying...GET http://" +
                                        rest.HostPort() + "/download/" + bad + ": the server answered 404 Not Found")),
            2u)
      << r.out;
  EXPECT_EQ(rest.RequestsTo("GET", "/download/" + bad).size(), 3u);
  EXPECT_NE(r.out.find("\nFinished downloading 2 files in "), std::string::npos);
  EXPECT_TRUE(
      r.out.ends_with("No. of files in error during download after 2 retries : 1 files. Please check output "
                      "for details.\n   " +
                      badPath + " in error, not downloaded.\nErrors during downloading files, please check output.\n"))
      << r.out;
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"good1.txt", "good2.txt"}));
}

TEST_F(DownloadTest, AFileThatFailsTwiceThenSucceedsIsFinished) {
  store.AddFolder(P, "/b/");
  File("/b/flaky.txt", "at last");
  rest.Script("GET", "/download/{name}",
              {FakeReply::Problem(403, "Denied", "x"), FakeReply::Problem(404, "Not there", "y")});
  auto r = RunData({"download", "/b/*", Out(), "--exclude-source-path"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(countMatching(r.out, TimeRe + ":   An error occurred downloading .*Retrying\\.\\.\\..*"), 2u) << r.out;
  EXPECT_NE(r.out.find("\nFinished downloading 1 files in "), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(Out("flaky.txt")), "at last");
  EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{"flaky.txt"});
}

// The store's "try again" (503 SlowDown) is asked again within the attempt:
// once, and the file arrives with no retry line and a progress line of its
// own bytes; for ever, and the file fails with that answer named, a single
// file after its tries, a folder's after its three attempts.
TEST_F(DownloadTest, TheStoresTryAgainIsAskedAgain) {
  FakeReply slowDown;
  slowDown.status = 503;
  slowDown.reason = "Slow Down";
  slowDown.contentType = "application/xml";
  slowDown.body = testsupport::slowDownBody;
  slowDown.headers = {{"Retry-After", "0"}};
  store.AddFolder(P, "/b/");
  const std::string id = File("/b/busy.txt", "hello world");
  const std::string url = "http://" + rest.HostPort() + "/download/" + id;
  const std::string answer = "GET " + url + ": the server answered 503 Slow Down";
  struct Case {
    std::string source;
    size_t answers;  // 503s before the file is served
    int status;
    size_t gets;
    size_t retryLines;
  };
  const Case cases[] = {
      {id, 1, 0, 2, 0},
      {"/b/*", 1, 0, 2, 0},
      {id, 5, 1, 5, 0},
      {"/b/*", 15, 1, 15, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " answered " + std::to_string(c.answers) + " times");
    fs::remove_all(Out());
    fs::create_directory(Out());
    rest.ClearRequests();
    rest.Script("GET", "/download/{name}", std::vector<FakeReply>(c.answers, slowDown));
    auto r = RunData({"download", c.source, Out(), "--exclude-source-path"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(rest.RequestsTo("GET", "/download/" + id).size(), c.gets);
    EXPECT_EQ(countMatching(r.out, TimeRe + QuoteRe(":   An error occurred downloading " + Out("busy.txt") +
                                                    ". Retrying..." + answer)),
              c.retryLines)
        << r.out;
    if (c.status == 0) {
      EXPECT_EQ(testsupport::ReadFile(Out("busy.txt")), "hello world");
      EXPECT_EQ(r.out.find("An error occurred"), std::string::npos) << r.out;
      if (c.source == id) {
        EXPECT_NE(r.out.find("\r" + std::string(35, ' ') + "\rDownloading... 11 B complete\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("complete"), r.out.rfind("complete")) << r.out;  // drawn once
      }
    } else {
      EXPECT_TRUE(r.out.ends_with(c.source == id ? answer + "\n"
                                                 : "   " + Out("busy.txt") +
                                                       " in error, not downloaded.\n"
                                                       "Errors during downloading files, please check output.\n"))
          << r.out;
      EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{});
    }
  }
}

// A data path from the service that would leave the target is refused for
// that file; nothing is written outside, the other files come down.
TEST_F(DownloadTest, AServerPathThatLeavesTheTargetIsRefused) {
  store.AddFolder(P, "/b/");
  const std::string good = File("/b/good.txt", "good");
  const std::string evil = File("/b/evil.txt", "evil");
  const std::string urlGood = rest.DownloadUrl(good, std::chrono::hours(1));
  const std::string urlEvil = rest.DownloadUrl(evil, std::chrono::hours(1));
  json items = json::array();
  items.push_back({{"dataId", good}, {"dataUrn", "u1"}, {"dataPath", "/b/good.txt"}, {"url", urlGood}});
  for (const char* path : {"/b/../../escaped.txt", "/b/..", "evil.txt", "/b/"}) {
    items.push_back({{"dataId", evil}, {"dataUrn", "u2"}, {"dataPath", path}, {"url", urlEvil}});
  }
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createDownloadUrls",
              {FakeReply::Json(json({{"items", items}}).dump())});
  const std::string target = Out("in");
  auto r = RunData({"download", "/b/*", target});
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* path : {"/b/../../escaped.txt", "/b/..", "evil.txt", "/b/"}) {
    EXPECT_NE(
        r.out.find(std::string("Refused ") + path + ": it would be written outside " + target + ", not downloaded.\n"),
        std::string::npos)
        << path << "\n"
        << r.out;
  }
  EXPECT_NE(r.out.find("\nFinished downloading 1 files in "), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\nErrors during downloading files, please check output.\n")) << r.out;
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"in/", "in/b/", "in/b/good.txt"}));
  EXPECT_FALSE(fs::exists(out.path() + "/../escaped.txt"));
  EXPECT_TRUE(rest.RequestsTo("GET", "/download/" + evil).empty());
}

// Names from the service reach the progress, retry and summary lines, and
// the frame's error line, escaped; the file keeps its name on disk.
TEST_F(DownloadTest, NamesThatWouldDriveTheTerminalAreShownEscaped) {
  store.AddFolder(P, "/b/");
  const std::string title = "e\x1b]0;owned\a\x1b[2J.txt";
  File("/b/" + title, "E");
  const std::string missing = store.AddFile(P, "/b/f\nforged.txt");  // no bytes behind its URL: 404
  auto r = RunData({"download", "/b/*", Out(), "--exclude-source-path"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(HasRawControls(r.out)) << r.out;
  EXPECT_EQ(countMatching(r.out, TimeRe + QuoteRe(":   Downloading " + Out(R"(e\x1b]0;owned\a\x1b[2J.txt)"))), 1u)
      << r.out;
  const std::string shown = Out(R"(f\nforged.txt)");
  EXPECT_EQ(countMatching(r.out, TimeRe + QuoteRe(":   An error occurred downloading " + shown +
                                                  ". Retrying...GET http://" + rest.HostPort() + "/download/" +
                                                  missing + ": the server answered 404 Not Found")),
            2u)
      << r.out;
  EXPECT_NE(r.out.find("\n   " + shown + " in error, not downloaded.\n"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out(title)), "E");

  r = RunData({"download", "/nothing\x1b[2J\n.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + R"(No data found for path </nothing\x1b[2J\n.txt>. Path is case sensitive.)" + "\n");
}

// Items of a folder that need one local path (one platform path twice, one
// path with "/" repeated, a file named as another item's folder) would
// overwrite each other: none of them comes down, each is named with its data
// id and path, the others are downloaded, and the run fails.
TEST_F(DownloadTest, ItemsThatNeedOneLocalPathAreNamedAndNoneOfThemIsDownloaded) {
  store.AddFolder(P, "/b/");
  const std::string ok = File("/b/ok.txt", "ok");
  const std::string one = File("/b/same.txt", std::string(300000, '1'));
  const std::string twin = store.AddDataJson(
      P, R"({"id":"twin","details":{"name":"same.txt","path":"/b/same.txt","dataType":"FILE","status":"AVAILABLE",
             "owningProjectId":"prj-1"}})");
  store.SetContent(P, twin, std::string(200000, '2'));
  const std::string single = File("/b/s.txt", "s");
  const std::string doubled = File("/b//s.txt", "ss");
  const std::string asFile = File("/b/x", "x as a file");
  store.AddFolder(P, "/b/x/");
  const std::string below = File("/b/x/y.txt", "y");
  const std::string deeper = File("/b/x/z/w.txt", "w");
  // Names that begin with another's are no clash.
  File("/b/xa/f.txt", "f");
  File("/b/x.txt", "t");
  auto r = RunData({"download", "/b/*", Out()});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::vector<std::array<std::string, 3>> clashes = {{one, "/b/same.txt", "/b/same.txt"},
                                                           {twin, "/b/same.txt", "/b/same.txt"},
                                                           {single, "/b/s.txt", "/b/s.txt"},
                                                           {doubled, "/b//s.txt", "/b/s.txt"},
                                                           {asFile, "/b/x", "/b/x"},
                                                           {below, "/b/x/y.txt", "/b/x"},
                                                           {deeper, "/b/x/z/w.txt", "/b/x"}};
  for (const auto& [id, path, local] : clashes) {
    EXPECT_EQ(countMatching(r.out, QuoteRe("Not downloaded: data id " + id + ", path " + path +
                                           ": another item of the folder also needs the local path " + Out() + local)),
              1u)
        << path << "\n"
        << r.out;
    EXPECT_TRUE(rest.RequestsTo("GET", "/download/" + id).empty()) << path;
  }
  EXPECT_EQ(countMatching(r.out, "Using: [0-9]+ workers to download 3 files"), 1u) << r.out;
  EXPECT_NE(r.out.find("\nFinished downloading 3 files in "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nErrors during downloading files, please check output.\n")) << r.out;
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"b/", "b/ok.txt", "b/x.txt", "b/xa/", "b/xa/f.txt"}));
  EXPECT_EQ(testsupport::ReadFile(Out("b/ok.txt")), "ok");
}

// "stdout": the file goes through the "more" found on PATH, from a temp file
// in TMPDIR that is removed once the pager has ended.
TEST_F(DownloadTest, TheStdoutTargetShowsTheFileThroughThePager) {
  const std::string id = File("/a.txt", "shown bytes\n");
  testsupport::TempDir bin, tmp;
  testsupport::WriteFile(bin.path() + "/more", "#!/bin/sh\necho \"pager: $1\"\ncat \"$1\"\n");
  chmod((bin.path() + "/more").c_str(), 0755);
  const std::map<std::string, std::string> env = {{"PATH", bin.path() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.path()}};
  auto r = RunData({"download", id, "stdout"}, env);
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("pager: (" + QuoteRe(tmp.path()) + "/tmp[0-9]+)\nshown bytes\n")))
      << r.out;
  EXPECT_FALSE(fs::exists(m[1].str()));
  EXPECT_TRUE(std::regex_search(r.out, std::regex(TimeRe + ":   Downloading stdout\n")));
  EXPECT_TRUE(std::regex_search(r.out, std::regex(TimeRe + ":   Downloaded 12 bytes in " + DurationRe + "\n$")))
      << r.out;
  EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});

  // A pager that fails: its failure is the command's, and the temp file goes too.
  testsupport::WriteFile(bin.path() + "/more", "#!/bin/sh\nexit 3\n");
  r = RunData({"download", id, "stdout"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("more: exit status 3\n")) << r.out;
  EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});
}

// A directory named "stdout" in the working directory takes the file.
TEST_F(DownloadTest, AFolderNamedStdoutTakesPrecedence) {
  File("/a.txt", "kept");
  fs::create_directory(Out("stdout"));
  testsupport::RunOptions opts;
  opts.env = rest.CliEnv(home.Path());
  opts.env["VESK_USE_HTTP"] = "1";
  opts.env["PATH"] = "/nonexistent";
  opts.cwd = Out();
  auto r = testsupport::RunVeskv2({"projectdata", "download", "/a.txt", "stdout", "--project-id", P}, opts);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out("stdout/a.txt")), "kept");
}

// A tree of sub-folders comes down whole, byte for byte, below the source's
// own path or (with --exclude-source-path) directly below the target; empty
// folders are not made and only files are asked for URLs.
TEST_F(DownloadTest, ATreeWithSubFoldersComesDownByteForByte) {
  const std::string longName = std::string(251, 'n') + ".bin";  // 255 bytes
  const std::vector<std::string> files = {"top.txt", "lane1/a.fastq", "lane1/deep/er/b.bam", "lane2/c.txt",
                                          "lane2/" + longName};
  store.AddFolder(P, "/proj/");
  store.AddFolder(P, "/proj/run/");
  for (const char* folder : {"/proj/run/lane1/", "/proj/run/lane1/deep/", "/proj/run/lane1/deep/er/",
                             "/proj/run/lane2/", "/proj/run/empty/"}) {
    store.AddFolder(P, folder);
  }
  std::map<std::string, std::string> bytes;
  unsigned seed = 1;
  for (const std::string& f : files) {
    bytes[f] = testsupport::RandomBytes(1000 * seed + seed, seed);
    File("/proj/run/" + f, bytes[f]);
    ++seed;
  }
  File("/proj/outside.txt", "not below the folder");

  auto r = RunData({"download", "/proj/run/*", Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(TreeOf(Out()),
            (std::vector<std::string>{"proj/", "proj/run/", "proj/run/lane1/", "proj/run/lane1/a.fastq",
                                      "proj/run/lane1/deep/", "proj/run/lane1/deep/er/", "proj/run/lane1/deep/er/b.bam",
                                      "proj/run/lane2/", "proj/run/lane2/c.txt", "proj/run/lane2/" + longName,
                                      "proj/run/top.txt"}));
  for (const std::string& f : files) EXPECT_EQ(testsupport::ReadFile(Out("proj/run/" + f)), bytes[f]) << f;
  auto asked = To("POST", Data + ":createDownloadUrls");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(json::parse(asked[0].body)["dataIds"].size(), files.size());
  EXPECT_NE(r.out.find("\nFinished downloading 5 files in "), std::string::npos) << r.out;

  r = RunData({"download", "/proj/run/*", Out("flat"), "--exclude-source-path"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const std::string& f : files) EXPECT_EQ(testsupport::ReadFile(Out("flat/" + f)), bytes[f]) << f;
  EXPECT_EQ(TreeOf(Out("flat")).size(),
            files.size() + 4);  // and lane1/, lane1/deep/, lane1/deep/er/, lane2/
}

// A reply that ends before the item's size, with a short Content-Length or
// without a length and cut by the close, fails the download of one file: the
// target stays as it was and no temp file is left.
TEST_F(DownloadTest, AShortReplyNeverReplacesTheTarget) {
  const std::string bytes = testsupport::RandomBytes(200000, 9);
  const std::string id = File("/a.bin", bytes);
  struct Case {
    Fault fault;
    size_t bytes;
  };
  const Case cases[] = {{Fault::ShortLength, 199000}, {Fault::NoLengthCut, 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Proxy().ClearRules();
    Proxy().AddRule({"GET", "/download/" + id, 0, 0, c.fault, c.bytes, {}});
    testsupport::WriteFile(Out("a.bin"), "precious");
    auto r = RunData({"download", id, Out()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nGET " + Proxy().endpoint() + "/download/" + id + ": the reply ended after " +
                                std::to_string(c.bytes) + " of 200000 bytes\n"))
        << r.out;
    EXPECT_EQ(r.out.find(":   Downloaded "), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::ReadFile(Out("a.bin")), "precious");
    EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{"a.bin"});
  }
  EXPECT_EQ(Proxy().Forwarded("GET", "/download/" + id), 2);  // a single file is tried once

  Proxy().ClearRules();
  auto r = RunData({"download", id, Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out("a.bin")), bytes);
}

// In a folder, a short reply is a failed attempt: a file cut once comes down
// at the retry, a file always short is reported; the others are kept.
TEST_F(DownloadTest, AFolderFileWithShortRepliesIsRetriedAndReported) {
  store.AddFolder(P, "/b/");
  const std::string good = testsupport::RandomBytes(50000, 1), flaky = testsupport::RandomBytes(120000, 2);
  File("/b/good.bin", good);
  const std::string flakyId = File("/b/flaky.bin", flaky);
  const std::string shortId = File("/b/short.bin", testsupport::RandomBytes(120000, 3));
  Proxy().AddRule({"GET", "/download/" + flakyId, 1, 0, Fault::NoLengthCut, 7000, {}});
  Proxy().AddRule({"GET", "/download/" + shortId, 0, 0, Fault::ShortLength, 119999, {}});
  auto r = RunData({"download", "/b/*", Out(), "--exclude-source-path"});
  EXPECT_EQ(r.status, 1);
  const std::string shortPath = Out("short.bin");
  EXPECT_EQ(countMatching(r.out, TimeRe + QuoteRe(":   An error occurred downloading " + shortPath +
                                                  ". Retrying...GET " + Proxy().endpoint() + "/download/" + shortId +
                                                  ": the reply ended after 119999 of 120000 bytes")),
            2u)
      << r.out;
  EXPECT_EQ(
      countMatching(r.out, TimeRe + QuoteRe(":   An error occurred downloading " + Out("flaky.bin") + ". Retrying...") +
                               ".*the reply ended after 7000 of 120000 bytes"),
      1u)
      << r.out;
  EXPECT_NE(r.out.find("\nFinished downloading 2 files in "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("after 2 retries : 1 files. Please check output for details.\n   " + shortPath +
                              " in error, not downloaded.\nErrors during downloading files, please check output.\n"))
      << r.out;
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"flaky.bin", "good.bin"}));
  EXPECT_EQ(testsupport::ReadFile(Out("good.bin")), good);
  EXPECT_EQ(testsupport::ReadFile(Out("flaky.bin")), flaky);
  EXPECT_EQ(Proxy().Forwarded("GET", "/download/" + shortId), 3);
}

// A URL reply that leaves out some of the ids asked for: those files are
// reported as not downloaded and the command fails; the others come down.
TEST_F(DownloadTest, AUrlReplyThatLeavesOutFilesReportsThem) {
  store.AddFolder(P, "/b/");
  const std::string one = File("/b/one.txt", "one");
  const std::string two = File("/b/sub/two.txt", "two");
  const std::string three = File("/b/three.txt", "three");
  json items = json::array();
  items.push_back({{"dataId", one},
                   {"dataUrn", "u1"},
                   {"dataPath", "/b/one.txt"},
                   {"url", rest.DownloadUrl(one, std::chrono::hours(1))}});
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data:createDownloadUrls",
              {FakeReply::Json(json({{"items", items}}).dump())});
  auto r = RunData({"download", "/b/*", Out()});
  EXPECT_EQ(r.status, 1) << r.out;
  for (const auto& [id, path] : {std::pair{two, Out("b/sub/two.txt")}, std::pair{three, Out("b/three.txt")}}) {
    EXPECT_EQ(countMatching(r.out, TimeRe + QuoteRe(":   An error occurred downloading " + path +
                                                    ": no download URL came for data id " + id)),
              1u)
        << r.out;
    EXPECT_NE(r.out.find("\n   " + path + " in error, not downloaded.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(rest.RequestsTo("GET", "/download/" + id).empty());
  }
  EXPECT_NE(r.out.find("\nFinished downloading 1 files in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after 2 retries : 2 files. Please check output for details.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nErrors during downloading files, please check output.\n")) << r.out;
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"b/", "b/one.txt"}));
}

// A file whose local path cannot be made (over PATH_MAX, a name or folder
// name over NAME_MAX, a file where its folder should be) fails alone and is
// reported like any failed file; the others come down.
TEST_F(DownloadTest, APathThatCannotBeMadeFailsOnlyItsFile) {
  store.AddFolder(P, "/t/");
  File("/t/ok.txt", "ok");
  std::string deep = "/t";
  for (int i = 0; i < 21; ++i) deep += "/" + std::string(200, 'd');  // beyond PATH_MAX below any target
  const std::vector<std::string> bad = {deep + "/f.txt", "/t/" + std::string(256, 'l') + "/f.txt",
                                        "/t/" + std::string(256, 'n'), "/t/blocked/f.txt"};
  std::vector<std::string> badIds;
  for (const std::string& path : bad) badIds.push_back(File(path, "never"));
  fs::create_directories(Out("t"));
  testsupport::WriteFile(Out("t/blocked"), "a file, not a folder");
  auto r = RunData({"download", "/t/*", Out()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nFinished downloading 1 files in "), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_NE(r.out.find("after 2 retries : 4 files. Please check output for details.\n"), std::string::npos);
  for (const std::string& path : bad) {
    const std::string local = Out(path.substr(1));
    EXPECT_NE(r.out.find("\n   " + local + " in error, not downloaded.\n"), std::string::npos) << path.size();
  }
  EXPECT_NE(r.out.find(": File name too long\n"), std::string::npos);
  EXPECT_NE(r.out.find("mkdir " + Out("t/blocked") + ": File exists\n"), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_EQ(r.out.find("Retrying"), std::string::npos);
  for (const std::string& id : badIds) EXPECT_TRUE(rest.RequestsTo("GET", "/download/" + id).empty());
  EXPECT_EQ(TreeOf(Out()), (std::vector<std::string>{"t/", "t/blocked", "t/ok.txt"}));
  EXPECT_EQ(testsupport::ReadFile(Out("t/blocked")), "a file, not a folder");
}

// A single file whose name has 255 bytes comes down under that name.
TEST_F(DownloadTest, ANameOfNameMaxBytesDownloads) {
  const std::string name = std::string(249, 'x') + ".fastq";
  const std::string id = File("/runs/" + name, "reads");
  auto r = RunData({"download", id, Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out(name)), "reads");
  EXPECT_EQ(TreeOf(Out()), std::vector<std::string>{name});
}

// An empty file: no progress line, but the line break that ends it.
TEST_F(DownloadTest, AnEmptyFileStillEndsItsProgressLine) {
  const std::string id = File("/empty.txt", "");
  auto r = RunData({"download", id, Out()});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string url = "http://" + rest.HostPort() + "/download/" + id;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(QuoteRe(HTTP + url + "\n") + TimeRe + QuoteRe(":   Downloading " + Out("empty.txt") + "\n\n") +
                        TimeRe + ":   Downloaded 0 bytes in " + DurationRe + "\n")))
      << r.out;
  EXPECT_EQ(testsupport::ReadFile(Out("empty.txt")), "");
}

}  // namespace
}  // namespace cmdse2e
