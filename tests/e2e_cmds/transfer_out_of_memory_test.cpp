// Transfers whose workers run out of memory, under a limit on the process's
// address space as batch schedulers set it: many workers, runs repeated, and
// whatever each run could have, no signal ends it, every file is either
// transferred or named by its line and counted, no temp file stays, and the
// exit status says whether all went through.
#include <sys/resource.h>

#include <filesystem>

#include "e2e_cmds/projectsdata_fixture.h"
#include "support/progress_lines.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

namespace fs = std::filesystem;

// More files than upload workers, so some worker has to take a second file for all to go through.
constexpr int oomFileCount = 20;
constexpr int oomWorkers = 15;

// The limits on the address space, in MiB, and how often each is run.
struct MemoryLimitCase {
  uint64_t mib;
  int runs;
};
// Where memory runs out can differ from run to run, so each limit is repeated: 28 runs for each
// test in all.
const MemoryLimitCase oomLimits[] = {{100, 6}, {130, 6}, {160, 6}, {200, 6}, {250, 4}};

// Starting at 100 keeps every name the same length, f100 to f119, so no name is the beginning of
// another.
std::string oomName(int i) { return "f" + std::to_string(100 + i); }
// Length and letter both differ by file, from 1000 times 'a' for f100 to 1703 times 't' for f119,
// so swapped, cut or mixed content fails the comparison.
std::string oomBytes(int i) { return std::string(static_cast<size_t>(1000 + i * 37), static_cast<char>('a' + i)); }

// What a run printed and left that shows its report lost or wrong; empty when none.
struct OomOutcome {
  bool engineRan = false;  // it printed its "Using:" line
  std::vector<std::string> faults;
};

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Holds what both directions share: the limited environment and the checks on how a run ended.
// Each derived class adds its own RunOnce, which gathers faults in an OomOutcome instead of
// asserting, so one run can report several.
class TransferMemoryTest : public DataTest {
 protected:
  testsupport::RunOptions Options(uint64_t limitMiB) const {
    testsupport::RunOptions opts;
    opts.env = {{"VESK_CLI_HOME", home.Path()}, {"VESK_USE_HTTP", "1"}};
    // RLIMIT_AS counts bytes, so the MiB are shifted by 20: 100 becomes 104857600.
    opts.limits = {{RLIMIT_AS, limitMiB << 20}};
    return opts;
  }

  // A run that stopped before its engine (a request of the service that
  // could not have memory) fails, with nothing transferred.
  static void CheckStoppedEarly(const testsupport::RunResult& r, OomOutcome& o) {
    // Status 0 would claim success for a run that transferred nothing.
    if (r.status != 1)
      o.faults.push_back("ended before its transfers with status " + std::to_string(r.status) + ": " + r.out);
  }

  // Accepts both 0 and 1; which of them is right depends on the number of failed files, so RunOnce
  // checks that later.
  static void CheckSignalAndStatus(const testsupport::RunResult& r, OomOutcome& o) {
    if (r.signal != 0) o.faults.push_back("ended by signal " + std::to_string(r.signal) + ": " + r.err);
    if (r.status != 0 && r.status != 1) o.faults.push_back("exit status " + std::to_string(r.status));
  }

  testsupport::TempDir local;
};

class DownloadMemoryTest : public TransferMemoryTest {
 protected:
  void SetUp() override {
    TransferMemoryTest::SetUp();
    store.AddFolder(P, "/m/");
    for (int i = 0; i < oomFileCount; ++i) {
      const std::string id = store.AddFile(P, "/m/" + oomName(i), 0, "AVAILABLE");
      store.SetContent(P, id, oomBytes(i));
    }
  }

 public:
  // Public because RunTheLimits, a free function, calls it.
  OomOutcome RunOnce(uint64_t limitMiB) {
    // A new folder for each run, so a file fetched by an earlier run cannot pass for one fetched
    // by this run.
    testsupport::TempDir out;
    auto r = testsupport::RunVeskv2(
        {"projectdata", "download", "/m/*", out.path(), "--exclude-source-path", "--project-id", P}, Options(limitMiB));
    OomOutcome o;
    CheckSignalAndStatus(r, o);
    const auto lines = testsupport::Lines(r.out);
    // Done before the early return below, so leftover temp files are caught even when the engine
    // never started.
    for (const std::string& entry : testsupport::TreeOf(out.path())) {
      if (entry.find(".tmp") != std::string::npos) o.faults.push_back("left " + entry);
    }
    o.engineRan =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Using: "); });
    if (!o.engineRan) {
      CheckStoppedEarly(r, o);
      if (!testsupport::TreeOf(out.path()).empty()) o.faults.push_back("files written before the engine ran");
      return o;
    }
    int came = 0;
    for (int i = 0; i < oomFileCount; ++i) {
      const std::string path = out.path() + "/" + oomName(i);
      const bool named = hasLine(lines, "   " + path + " in error, not downloaded.");
      const bool there = fs::exists(path);
      if (there && testsupport::ReadFile(path) != oomBytes(i)) o.faults.push_back(oomName(i) + " came down wrong");
      // Exactly one of the two must hold. Both true means a good file reported as failed; both
      // false means a file missing without a word.
      if (there == named) o.faults.push_back(oomName(i) + (there ? " came down and is named in error" : " is lost"));
      came += there ? 1 : 0;
    }
    // The download summary counts only the files that arrived: with 17 of 20 there, it must say
    // 17, the error line must say 3 and the exit status must be 1.
    if (testsupport::CountMatching(
            lines, "Finished downloading " + std::to_string(came) + " files in " + testsupport::DurationRe) != 1) {
      o.faults.push_back("no summary counting " + std::to_string(came) + " files");
    }
    const int failed = oomFileCount - came;
    if (failed > 0 && !hasLine(lines, "No. of files in error during download after 2 retries : " +
                                          std::to_string(failed) + " files. Please check output for details.")) {
      o.faults.push_back("no count of the " + std::to_string(failed) + " files in error");
    }
    if (r.status != (failed > 0 ? 1 : 0)) o.faults.push_back("exit status " + std::to_string(r.status));
    return o;
  }
};

class UploadMemoryTest : public TransferMemoryTest {
 protected:
  void SetUp() override {
    TransferMemoryTest::SetUp();
    std::string why;
    s3 = testsupport::S3Server::Get(&why);
    // GTEST_SKIP returns from SetUp, so the null pointer is not used below, and the test body does
    // not run.
    if (s3 == nullptr) GTEST_SKIP() << why;
    store.SetTempCredentials(s3->TempCredentials(prefix));
    store.SetItemObjectPrefixes(true);
    fs::create_directories(local.path() + "/run1");
    for (int i = 0; i < oomFileCount; ++i) testsupport::WriteFile(local.path() + "/run1/" + oomName(i), oomBytes(i));
  }

 public:
  OomOutcome RunOnce(uint64_t limitMiB) {
    testsupport::RunOptions opts = Options(limitMiB);
    opts.env["AWS_ENDPOINT_URL_S3"] = s3->endpoint();
    opts.cwd = local.path();
    opts.stdinText = "y\n";  // to the overwrite question, from the second run on
    auto r = testsupport::RunVeskv2(
        {"projectdata", "upload", "run1", "/in/", "--num-workers", std::to_string(oomWorkers), "--project-id", P},
        opts);
    OomOutcome o;
    CheckSignalAndStatus(r, o);
    const auto lines = testsupport::Lines(r.out);
    // The whole line is compared, so an engine that started with other counts of workers or files
    // is taken as not having run.
    o.engineRan = hasLine(lines, "Using: " + std::to_string(oomWorkers) + " workers to upload " +
                                     std::to_string(oomFileCount) + " files");
    if (!o.engineRan) {
      CheckStoppedEarly(r, o);
      return o;
    }
    int failed = 0;
    for (int i = 0; i < oomFileCount; ++i) {
      const std::string path = local.path() + "/run1/" + oomName(i);
      // The path is quoted because it goes into a regular expression, where its own special
      // characters would otherwise act as operators.
      const size_t uploaded =
          testsupport::CountMatching(lines, testsupport::TimeRe + ": \\[[0-9]+\\]  Uploaded " +
                                                testsupport::QuoteRe(path) + " to /in/ in " + testsupport::DurationRe);
      const size_t refused = testsupport::CountMatching(
          lines, testsupport::TimeRe + ": \\[[0-9]+\\]  Failed to upload " + testsupport::QuoteRe(path) + ": .*");
      // A sum of 0 is a lost file; 2 is a file reported twice or both stored and failed.
      if (uploaded + refused != 1) {
        o.faults.push_back(oomName(i) + ": " + std::to_string(uploaded) + " Uploaded and " + std::to_string(refused) +
                           " Failed lines");
      }
      failed += refused > 0 ? 1 : 0;
    }
    // Unlike the download's summary, this one states all 20 files even when some failed, so
    // failures show only in their own lines and the exit status.
    if (testsupport::CountMatching(lines, "Finished uploading " + std::to_string(oomFileCount) + " files in " +
                                              testsupport::DurationRe) != 1) {
      o.faults.push_back("no summary counting every file");
    }
    if (r.status != (failed > 0 ? 1 : 0)) o.faults.push_back("exit status " + std::to_string(r.status));
    return o;
  }

  // Comes from S3Server::Get and is not freed here; null until SetUp has run.
  testsupport::S3Server* s3 = nullptr;
  // Built from the running test's name, which is already set when googletest constructs the
  // fixture.
  const std::string prefix =
      "oom/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
};

// A template because RunOnce is not virtual: any fixture with a RunOnce that takes MiB and returns
// an OomOutcome fits.
template <class Test>
void RunTheLimits(Test& test) {
  int ran = 0;
  for (const MemoryLimitCase& c : oomLimits) {
    for (int run = 0; run < c.runs; ++run) {
      const OomOutcome o = test.RunOnce(c.mib);
      ran += o.engineRan ? 1 : 0;
      std::string faults;
      for (const std::string& fault : o.faults) faults += "\n  " + fault;
      // EXPECT rather than ASSERT, so a fault at one limit does not hide the results of the
      // others.
      EXPECT_TRUE(o.faults.empty()) << c.mib << " MiB, run " << run << ":" << faults;
    }
  }
  // The limits are such that the transfers start at all.
  EXPECT_GT(ran, 0);
}

TEST_F(DownloadMemoryTest, AFolderDownloadWhoseWorkersRunOutOfMemoryNamesEveryFileItDidNotFetch) {
#ifdef VESK_SANITIZERS
  // VESK_SANITIZERS has to be a string literal, since it is joined with its neighbours at compile
  // time. The skip returns, so no limited run starts in such a build.
  GTEST_SKIP() << "the " VESK_SANITIZERS " build reserves address space that a limit on it would refuse";
#endif
  RunTheLimits(*this);
}

TEST_F(UploadMemoryTest, AFolderUploadWhoseWorkersRunOutOfMemoryNamesEveryFileItDidNotStore) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "the " VESK_SANITIZERS " build reserves address space that a limit on it would refuse";
#endif
  RunTheLimits(*this);
}

}  // namespace
}  // namespace cmdse2e
