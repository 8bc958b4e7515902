// Ctrl-C (SIGINT), SIGTERM, SIGHUP and a closed output in the middle of a
// transfer: the real binary is held mid-transfer (a stalled object-store
// reply behind the fault proxy, or a download route that trickles or holds
// its body) and signalled, or its output's reader goes away. Nothing may stay
// behind: no multipart upload open on the store, no temp file, no target
// renamed into place, no pager; the run then ends by the signal, so that a
// calling shell stops too. A signal that the caller ignores stays ignored.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e_cmds/projectsdata_fixture.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::TreeOf;
using testsupport::WaitFor;

constexpr auto kForever = std::chrono::minutes(10);

constexpr auto kHoldLimit = std::chrono::seconds(60);  // for the run to reach the state it is signalled in

// The files of a folder (not below it) whose size is at least min.
size_t filesOfAtLeast(const std::string& dir, uintmax_t min) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::error_code ec;
    if (e.is_regular_file(ec) && e.file_size(ec) >= min) ++n;
  }
  return n;
}

// Whether the process is gone (or only a zombie waiting to be reaped).
bool ended(int pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Whether the process is stopped (by SIGSTOP).
bool stopped(int pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

class InterruptTest : public DataTest {
 protected:
  // The S3 server behind the fault proxy, for the tests that upload (the
  // downloads come from the fake service); the reason when there is none.
  std::string UseObjectStore() {
    std::string why;
    s3 = testsupport::S3Server::Get(&why);
    if (s3 == nullptr) return why.empty() ? "no S3 server" : why;
    proxy = std::make_unique<FaultProxy>(s3->port());
    store.SetTempCredentials(s3->TempCredentials(prefix));
    store.SetItemObjectPrefixes(true);
    return "";
  }

  // The options of a run: the object store, when used, reached through the proxy.
  testsupport::RunOptions Options(std::map<std::string, std::string> env = {}) {
    testsupport::RunOptions opts;
    opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}, {"TMPDIR", tmp.path()}};
    if (proxy) opts.env["AWS_ENDPOINT_URL_S3"] = proxy->endpoint();
    for (auto& [k, v] : env) opts.env[k] = v;
    opts.cwd = local.path();
    return opts;
  }
  // projectdata with the words in project P.
  std::unique_ptr<testsupport::Running> Start(std::vector<std::string> words, const testsupport::RunOptions& opts) {
    words.insert(words.begin(), "projectdata");
    words.insert(words.end(), {"--project-id", P});
    return testsupport::StartVeskv2(words, opts);
  }
  std::unique_ptr<testsupport::Running> Start(std::vector<std::string> words,
                                              std::map<std::string, std::string> env = {}) {
    return Start(std::move(words), Options(std::move(env)));
  }

  // Three files of size bytes in the folder /runs/ of P; their ids.
  std::vector<std::string> AddRuns(uint64_t size) {
    store.AddFolder(P, "/runs/");
    std::vector<std::string> ids;
    for (const char* path : {"/runs/a.bin", "/runs/b.bin", "/runs/c.bin"}) {
      ids.push_back(store.AddFile(P, path, static_cast<int64_t>(size)));
      store.SetContent(P, ids.back(), std::string(size, 'x'));
    }
    return ids;
  }

  std::string Make(const std::string& rel, size_t size) {
    std::string path = local.path() + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    testsupport::WriteFile(path, testsupport::RandomBytes(size, 7));
    return path;
  }

  // Holds the reply to the second part of the multipart upload of the object at key.
  void StallSecondPart(const std::string& key) {
    proxy->AddRule({.method = "PUT",
                    .pathPrefix = "/" + s3->bucket() + "/" + key + "?partNumber=2&",
                    .fault = Fault::Stall,
                    .delay = kForever});
  }
  // Whether the proxy holds a request of that method (its reply stalled).
  bool Holds(const std::string& method) const {
    for (const auto& r : proxy->Requests()) {
      if (r.method == method && r.applied == Fault::Stall) return true;
    }
    return false;
  }

  // A download reply of size bytes that sends its first MiB and then one byte every 100 ms.
  static FakeReply Trickle(uint64_t size) {
    FakeReply reply;
    reply.contentType = "application/octet-stream";
    reply.streamSize = size;
    reply.stream = [size](const std::function<bool(const char*, size_t)>& send) {
      const std::string first(1 << 20, 'x');
      if (!send(first.data(), first.size())) return false;
      for (uint64_t sent = first.size(); sent < size; ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!send("x", 1)) return false;
      }
      return true;
    };
    return reply;
  }

  // A download reply of size bytes that sends a little over its first MiB and
  // then waits until release is set (for a minute at most) before the rest.
  static FakeReply Held(uint64_t size, std::shared_ptr<std::atomic<bool>> release) {
    FakeReply reply;
    reply.contentType = "application/octet-stream";
    reply.streamSize = size;
    reply.stream = [size, release](const std::function<bool(const char*, size_t)>& send) {
      const std::string first((1 << 20) + 1, 'x');
      if (!send(first.data(), first.size())) return false;
      for (int i = 0; i < 3000 && !release->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string rest(size - first.size(), 'x');
      return send(rest.data(), rest.size());
    };
    return reply;
  }

  testsupport::S3Server* s3 = nullptr;
  std::unique_ptr<FaultProxy> proxy;
  const std::string prefix =
      "int/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
  testsupport::TempDir local, out, tmp;
};

// A single file and a folder, each with a file in parts whose second part is
// held: the signal stops the transfers and aborts the open multipart upload;
// a folder's session is not completed.
TEST_F(InterruptTest, AnUploadAbortsItsMultipartUploadsAndEndsWithTheSignal) {
  if (std::string why = UseObjectStore(); !why.empty()) GTEST_SKIP() << why;
  Make("big.bin", 12 << 20);
  Make("run1/a.txt", 100);
  Make("run1/big.bin", 12 << 20);
  Make("run1/z.txt", 100);
  struct Case {
    std::vector<std::string> words;
    std::string key;  // of the file in parts
    int signo;
    std::string line;
  } cases[] = {
      {{"upload", "big.bin", "/in/"}, "/in/big.bin", SIGINT, "Upload interrupted by SIGINT\n"},
      {{"upload", "run1", "/in/", "--num-workers", "3"},
       "/in/run1/big.bin",
       SIGTERM,
       "Upload interrupted by SIGTERM\n"},
      // A closed terminal or a dropped SSH connection.
      {{"upload", "big.bin", "/in/"}, "/in/big.bin", SIGHUP, "Upload interrupted by SIGHUP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    proxy = std::make_unique<FaultProxy>(s3->port());
    StallSecondPart(prefix + P + c.key);
    rest.ClearRequests();
    auto run = Start(c.words);
    ASSERT_TRUE(WaitFor([&] { return Holds("PUT"); }, kHoldLimit)) << run->Out();
    ASSERT_EQ(s3->OpenUploads(prefix), std::vector<std::string>{prefix + P + c.key});
    run->Signal(c.signo);
    auto r = run->Wait();
    EXPECT_EQ(r.signal, c.signo) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(r.out.find("Retrying"), std::string::npos) << r.out;
    // The abort reached the store once (which may answer after the run, its limit past, on a loaded machine).
    const std::string abort = "/" + s3->bucket() + "/" + prefix + P + c.key + "?uploadId=";
    EXPECT_TRUE(WaitFor([&] { return proxy->Forwarded("DELETE", abort) > 0; }, kHoldLimit));
    EXPECT_EQ(proxy->Forwarded("DELETE", abort), 1);
    EXPECT_EQ(s3->OpenUploads(prefix), std::vector<std::string>{}) << r.out;
    for (const auto& q : ServiceRequests()) EXPECT_EQ(q.target.find(":complete"), std::string::npos) << q.target;
    EXPECT_EQ(s3->Object(prefix + P + "/in/big.bin"), "<missing>");
    EXPECT_EQ(s3->Object(prefix + P + "/in/run1/big.bin"), "<missing>");
    ASSERT_TRUE(ended(run->pid()));
  }
}

// A second signal ends the run at once, by that signal, here while the abort
// itself waits for a store that does not answer. The second signal goes as
// the abort's request reaches the store, well within the abort's own limit.
TEST_F(InterruptTest, ASecondSignalEndsTheRunAtOnce) {
  if (std::string why = UseObjectStore(); !why.empty()) GTEST_SKIP() << why;
  Make("big.bin", 12 << 20);
  StallSecondPart(prefix + P + "/in/big.bin");
  auto pid = std::make_shared<std::atomic<int>>(0);
  auto signalled = std::make_shared<std::atomic<int>>(0);
  proxy->AddRule({.method = "DELETE", .pathPrefix = "", .fault = Fault::Stall, .delay = kForever}, [pid, signalled] {
    if (const int p = pid->load(); p > 0 && ::kill(p, SIGTERM) == 0) ++*signalled;
  });
  auto run = Start({"upload", "big.bin", "/in/"});
  ASSERT_TRUE(WaitFor([&] { return Holds("PUT"); }, kHoldLimit)) << run->Out();
  pid->store(run->pid());
  run->Signal(SIGINT);
  auto r = run->Wait();
  EXPECT_EQ(signalled->load(), 1) << r.out;
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << r.out;
}

// A single file, a folder and a file shown through the pager, each held in
// the middle of its body: the temp files are removed and nothing is renamed
// into place.
TEST_F(InterruptTest, ADownloadRemovesItsTempFilesAndRenamesNothing) {
  const uint64_t size = 11 << 20;
  const std::vector<std::string> ids = AddRuns(size);
  struct Case {
    std::vector<std::string> words;
    std::string tempDir;  // where the temp files are
    size_t files;
    int signo;
  } cases[] = {
      {{"download", ids[0], out.path()}, out.path(), 1, SIGINT},
      {{"download", "/runs/*", out.path(), "--exclude-source-path"}, out.path(), 3, SIGTERM},
      {{"download", ids[1], "stdout"}, tmp.path(), 1, SIGINT},
      {{"download", ids[2], out.path()}, out.path(), 1, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    // Replies that a run does not ask for (the workers all held) are left to the next one: all trickle alike.
    rest.Script("GET", "/download/{name}", std::vector<FakeReply>(c.files, Trickle(size)));
    auto run = Start(c.words);
    ASSERT_TRUE(WaitFor([&] { return filesOfAtLeast(c.tempDir, 1 << 20) >= 1; }, kHoldLimit)) << run->Out();
    run->Signal(c.signo);
    auto r = run->Wait();
    EXPECT_EQ(r.signal, c.signo) << r.out;
    EXPECT_TRUE(r.out.ends_with(std::string("Download interrupted by SIG") + sigabbrev_np(c.signo) + "\n")) << r.out;
    EXPECT_EQ(r.out.find("Retrying"), std::string::npos) << r.out;
    EXPECT_EQ(TreeOf(out.path()), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});
  }
}

// A second signal ends the run at once, before the clean-up that the first
// one began, and still leaves no temp file: beside the targets, or in TMPDIR
// for "stdout". Both signals come while the run is stopped (SIGSTOP), so that
// the second is there before any of the work has seen the first.
TEST_F(InterruptTest, ASecondSignalLeavesNoTempFile) {
  const uint64_t size = 11 << 20;
  const std::vector<std::string> ids = AddRuns(size);
  struct Case {
    std::vector<std::string> words;
    std::string tempDir;  // where the temp files are
    size_t files;
  } cases[] = {
      {{"download", ids[0], out.path()}, out.path(), 1},
      {{"download", "/runs/*", out.path(), "--exclude-source-path"}, out.path(), 3},
      {{"download", ids[1], "stdout"}, tmp.path(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    rest.Script("GET", "/download/{name}", std::vector<FakeReply>(c.files, Trickle(size)));
    auto run = Start(c.words);
    // As many files in flight as there are workers for them (at least one per processor the run may use).
    cpu_set_t cpus;
    const size_t processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const size_t inFlight = std::min(c.files, std::max<size_t>(processors, 1));
    ASSERT_TRUE(WaitFor([&] { return filesOfAtLeast(c.tempDir, 1 << 20) >= inFlight; }, kHoldLimit)) << run->Out();
    run->Signal(SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return stopped(run->pid()); }, kHoldLimit));
    run->Signal(SIGINT);
    run->Signal(SIGTERM);
    run->Signal(SIGCONT);
    auto r = run->Wait();
    EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM) << r.signal << r.out;
    EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << "ended by the first signal's clean-up: " << r.out;
    EXPECT_EQ(TreeOf(out.path()), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});
  }
}

// A download to "stdout" whose pager still runs: the pager is ended too and
// the temp file removed.
TEST_F(InterruptTest, TheDownloadToStdoutEndsItsPager) {
  const std::string id = store.AddFile(P, "/a.txt", 5);
  store.SetContent(P, id, "hello");
  testsupport::TempDir bin;
  const std::string pidFile = bin.path() + "/pager.pid";
  testsupport::WriteFile(bin.path() + "/more", "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 600\n");
  ASSERT_EQ(::chmod((bin.path() + "/more").c_str(), 0755), 0);
  auto run = Start({"download", id, "stdout"}, {{"PATH", bin.path() + ":" + std::string(getenv("PATH"))}});
  ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(pidFile).ends_with("\n"); }, kHoldLimit)) << run->Out();
  const int pager = std::stoi(testsupport::ReadFile(pidFile));
  ASSERT_EQ(filesOfAtLeast(tmp.path(), 5), 1u);
  run->Signal(SIGTERM);
  auto r = run->Wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_TRUE(r.out.ends_with("Download interrupted by SIGTERM\n")) << r.out;
  EXPECT_TRUE(WaitFor([&] { return ended(pager); }, std::chrono::seconds(10)));
  EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});
}

// Ctrl-C during the first download of a shell loop stops the loop: the
// terminal signals the whole foreground group, and a shell goes on after a
// child that exited, but not after one that the signal ended.
TEST_F(InterruptTest, CtrlCInALoopOfDownloadsStopsTheLoop) {
  const uint64_t size = 2 << 20;
  const std::string id = store.AddFile(P, "/a.bin", static_cast<int64_t>(size));
  store.SetContent(P, id, std::string(size, 'x'));
  // Only the first download is held; the others, if they came, would be quick.
  rest.Script("GET", "/download/{name}", {Trickle(size)});
  testsupport::RunOptions opts = Options();
  opts.ownProcessGroup = true;
  const std::string loop =
      "for f in 1 2 3; do \"$0\" projectdata download " + id + " " + out.path() + "/ --project-id " + P + "; done";
  testsupport::Running run("/bin/bash", {"-c", loop, VESKV2_BINARY}, opts);
  ASSERT_TRUE(WaitFor([&] { return filesOfAtLeast(out.path(), 1 << 20) >= 1; }, kHoldLimit)) << run.Out();
  run.SignalGroup(SIGINT);
  auto r = run.Wait();
  EXPECT_EQ(r.signal, SIGINT) << r.out;
  size_t downloads = 0;
  for (const auto& q : rest.Requests()) downloads += q.path.starts_with("/download/") ? 1 : 0;
  EXPECT_EQ(downloads, 1u) << r.out;
  EXPECT_TRUE(r.out.ends_with("Download interrupted by SIGINT\n")) << r.out;
  EXPECT_EQ(TreeOf(out.path()), std::vector<std::string>{});
}

// A run started with SIGINT ignored (a shell's background job, nohup-like
// wrappers, trap '' INT) keeps it ignored: its download goes on to the end.
TEST_F(InterruptTest, AnIgnoredSigintLeavesTheDownloadGoing) {
  const uint64_t size = 2 << 20;
  const std::string id = store.AddFile(P, "/a.bin", static_cast<int64_t>(size));
  store.SetContent(P, id, std::string(size, 'x'));
  auto release = std::make_shared<std::atomic<bool>>(false);
  rest.Script("GET", "/download/{name}", {Held(size, release)});
  testsupport::RunOptions opts = Options();
  opts.ignoredSignals = {SIGINT};
  auto run = Start({"download", id, out.path()}, opts);
  // The temp file is there: the reply has begun, and it ends only once released.
  const bool held = WaitFor([&] { return filesOfAtLeast(out.path(), 0) >= 1; }, kHoldLimit);
  run->Signal(SIGINT);
  release->store(true);
  ASSERT_TRUE(held) << run->Out();
  auto r = run->Wait();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out;
  EXPECT_EQ(r.out.find("interrupted"), std::string::npos) << r.out;
  EXPECT_EQ(TreeOf(out.path()), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(fs::file_size(out.path() + "/a.bin"), size);
}

// A reader of the output that goes away mid-download (head): the download
// stops as an interrupted one does, leaves no temp file (beside the target,
// or in TMPDIR for "stdout") and the run ends by SIGPIPE, printing nothing
// more.
TEST_F(InterruptTest, AClosedOutputEndsTheDownloadBySigpipeAndLeavesNothing) {
  const uint64_t size = 2 << 20;
  const std::string id = store.AddFile(P, "/a.bin", static_cast<int64_t>(size));
  store.SetContent(P, id, std::string(size, 'x'));
  for (const std::string& target : {out.path() + "/", std::string("stdout")}) {
    SCOPED_TRACE(target);
    auto release = std::make_shared<std::atomic<bool>>(false);
    rest.Script("GET", "/download/{name}", {Held(size, release)});
    testsupport::RunOptions opts = Options();
    opts.closeOutWhen = [](const std::string& printed) { return printed.find("Downloading... ") != std::string::npos; };
    auto run = Start({"download", id, target}, opts);
    const bool closed = run->WaitForOut(
        [](const std::string& printed) { return printed.find("Downloading... ") != std::string::npos; });
    release->store(true);
    ASSERT_TRUE(closed) << run->Out();
    auto r = run->Wait();
    EXPECT_EQ(r.signal, SIGPIPE) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TreeOf(out.path()), std::vector<std::string>{});
    EXPECT_EQ(TreeOf(tmp.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace cmdse2e
