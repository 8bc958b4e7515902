// Output that cannot be written fails the run: a full disk (/dev/full), a
// file that may grow no further, a closed standard output. The reason goes to
// standard error in one line, and nothing more is written.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e_cmds/projectsdata_fixture.h"

namespace cmdse2e {
namespace {

class OutputFailureTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    rest.AddProject("genomes");
    store.AddFile(P, "/a.bam", 10);
    store.AddFile(P, "/b.bam", 20);
  }

  testsupport::RunResult RunWith(const std::vector<std::string>& args, testsupport::RunOptions opts) {
    opts.env.emplace("VESK_CLI_HOME", home.Path());
    opts.env.emplace("VESK_USE_HTTP", "1");
    return testsupport::RunVeskv2(args, opts);
  }
};

const std::vector<std::vector<std::string>> kCommands = {
    {"--version"},
    {"version"},
    {"help"},
    {"config", "get"},
    {"projects", "list"},
    {"projects", "list", "-o", "json"},
    {"projects", "list", "-o", "yaml"},
    {"tokens", "create"},
    {"projectdata", "list", "--project-id", "prj-1"},
    {"projectdata", "list", "--project-id", "prj-1", "-o", "yaml"},
    // Fails with an error line of its own, which cannot be written either.
    {"projects", "get", "no-such-project"},
};

std::string Words(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + " ";
  return out;
}

TEST_F(OutputFailureTest, AFullDiskFailsEveryCommandWithOneLine) {
  for (const auto& args : kCommands) {
    testsupport::RunOptions opts;
    opts.stdoutFile = "/dev/full";
    auto r = RunWith(args, opts);
    EXPECT_EQ(r.status, 1) << Words(args) << r.err;
    EXPECT_EQ(r.signal, 0) << Words(args);
    EXPECT_EQ(r.err, "write error: No space left on device\n") << Words(args);
  }
}

// A file opened at start-up (a log output) would take the free descriptor 1
// and receive what standard output was meant to get.
TEST_F(OutputFailureTest, AClosedStandardOutputFailsTheRunAndNoFileTakesItsPlace) {
  testsupport::TempDir dir;
  const std::string log = dir.path() + "/fs.log";
  for (const auto& args : kCommands) {
    testsupport::RunOptions opts;
    opts.stdoutClosed = true;
    opts.env = {{"VESK_LOG", log}};
    auto r = RunWith(args, opts);
    EXPECT_EQ(r.status, 1) << Words(args) << r.err;
    EXPECT_EQ(r.err, "write error: Bad file descriptor\n") << Words(args);
    EXPECT_EQ(testsupport::ReadFile(log), "") << Words(args);
  }
  // Nor did the files written while descriptor 1 was free.
  const std::string session = Session();
  EXPECT_NE(session.find("access-token: "), std::string::npos) << session;
  EXPECT_EQ(session.find("Using HTTP"), std::string::npos) << session;
  EXPECT_EQ(home.Read(home.ConfigPath()), framee2e::ConfigText(rest.HostPort(), rest.ApiKey()));
}

// A write that fails after others went through (a file at its size limit)
// ends the run as the first one does: what was written stays, cut, and the
// run says why.
TEST_F(OutputFailureTest, AWriteThatFailsHalfWayFailsTheRun) {
  for (int i = 0; i < 200; ++i) store.AddFile(P, "/many/file-" + std::to_string(i) + ".bam", i);
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/items.json";
  testsupport::RunOptions opts;
  opts.stdoutFile = file;
  opts.limits = {{RLIMIT_FSIZE, 4096}};
  opts.ignoredSignals = {SIGXFSZ};
  auto r = RunWith({"projectdata", "list", "--project-id", P, "-o", "json"}, opts);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "write error: File too large\n");
  const std::string written = testsupport::ReadFile(file);
  EXPECT_EQ(written.rfind(HTTP + "{", 0), 0u) << written.substr(0, 100);
  EXPECT_LE(written.size(), 4096u);

  // The same run with room for everything succeeds.
  opts.limits.clear();
  r = RunWith({"projectdata", "list", "--project-id", P, "-o", "json"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nlohmann::json::parse(testsupport::ReadFile(file).substr(HTTP.size()))["items"].size(), 202u);
}

// A reader that goes away before the listing is printed (head): the run ends
// by SIGPIPE, quietly. When the caller ignores SIGPIPE, the write fails as any
// other, and the run says so.
TEST_F(OutputFailureTest, AReaderThatGoesAwayEndsAListingBySigpipe) {
  const std::string page = R"({"items":[)" + rest.Projects().front() + R"(],"totalItemCount":1})";
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto served = std::make_shared<std::atomic<bool>>(false);
    testsupport::FakeReply held;
    held.streamSize = page.size();
    held.stream = [page, release, served](const std::function<bool(const char*, size_t)>& send) {
      served->store(true);
      for (int i = 0; i < 3000 && !release->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return send(page.data(), page.size());
    };
    rest.Script("GET", "/vesk/rest/api/projects", {held});
    testsupport::RunOptions opts;
    opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}};
    if (ignored) opts.ignoredSignals = {SIGPIPE};
    auto gone = [](const std::string& printed) { return printed == HTTP; };
    opts.closeOutWhen = gone;
    auto run = testsupport::StartVeskv2({"projects", "list"}, opts);
    ASSERT_TRUE(run->WaitForOut(gone)) << run->Out();
    release->store(true);
    auto r = run->Wait();
    EXPECT_TRUE(served->load());
    if (ignored) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.err, "write error: Broken pipe\n");
    } else {
      EXPECT_EQ(r.signal, SIGPIPE);
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace cmdse2e
