// Against the in-process fake REST service, measured side by side in one run:
//  - find + stat over a mounted folder of 2,000 entries, next to listing the
//    same folder with `projectdata list`: wall time and REST requests of each;
//    then the serving process's memory (peak VmHWM and current VmRSS of
//    /proc/<pid>/status), after the walk and again once the kernel has
//    dropped its dentry and inode caches (and so forgotten the nodes), where
//    /proc/sys/vm/drop_caches may be written, and along a walk of ten more
//    folders of 2,000 entries with the caches dropped after each;
//  - a sequential read of a large file through the mount, next to `curl -o` of
//    its presigned URL: throughput of each;
//  - `tac` of a 64 MiB file through the mount (a backward scan), next to `cat`
//    of it: the GETs of its download URL and the time of each; then the
//    serving process's memory after the reads;
//  - with an S3 endpoint (BENCH_S3_ENDPOINT, BENCH_ACCESS_KEY, BENCH_SECRET_KEY,
//    BENCH_BUCKET, BENCH_REGION): `cp` of a large local file into the mount
//    (until the upload completes at release), next to `aws s3 cp` of it.
// Usage: mount_bench VESKV2_BINARY [ENTRIES [BIG_MIB]]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_rest.h"
#include "support/fake_store.h"
#include "support/process.h"

namespace {

// A run of a tool with this environment, allowed timeoutSeconds.
testsupport::RunOptions runOptions(const std::map<std::string, std::string>& env, int timeoutSeconds) {
  testsupport::RunOptions o;
  o.env = env;
  o.timeoutSeconds = timeoutSeconds;
  return o;
}

bool mounted(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" " + path + " ") != std::string::npos) return true;
  }
  return false;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Seconds that fn takes.
template <class Fn>
double timed(Fn fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return seconds(std::chrono::steady_clock::now() - t0);
}

// The file that tac and cat read through the mount.
constexpr size_t scanBytes = size_t{64} << 20;

// The walk of a larger project: folders of entries each.
constexpr int walkFolders = 10;
constexpr int walkEntries = 2000;

int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A "Vm..:" line of /proc/<pid>/status in kB, or -1.
long vmKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

void printMemory(pid_t pid, const char* when) {
  std::printf("%-34s %10ld %14ld\n", when, vmKiB(pid, "VmHWM"), vmKiB(pid, "VmRSS"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s VESKV2_BINARY [ENTRIES]\n", argv[0]);
    return 2;
  }
  const std::string bin = argv[1];
  const int entries = argc > 2 ? std::stoi(argv[2]) : 2000;
  const size_t bigBytes = (argc > 3 ? std::stoul(argv[3]) : 1024) << 20;
  const std::string s3 = envOr("BENCH_S3_ENDPOINT", "");

  testsupport::FakeRest rest;
  testsupport::FakeStore store(rest);
  const std::string project = rest.AddProject("bench");
  store.AddFolder(project, "/bench/");
  for (int i = 0; i < entries; ++i) store.AddFile(project, "/bench/file-" + std::to_string(100000 + i) + ".txt", i);
  // A walk of a larger project, folder after folder.
  store.AddFolder(project, "/walk/");
  for (int f = 0; f < walkFolders; ++f) {
    const std::string folder = "/walk/w" + std::to_string(f) + "/";
    store.AddFolder(project, folder);
    for (int i = 0; i < walkEntries; ++i) store.AddFile(project, folder + "g" + std::to_string(100000 + i), i);
  }
  const std::string scanId = store.AddFile(project, "/scan.txt");
  {
    std::string lines;
    lines.reserve(scanBytes);
    for (size_t i = 0; lines.size() < scanBytes; ++i) lines += "line " + std::to_string(i) + " of the scanned file\n";
    lines.resize(scanBytes);
    store.SetContent(project, scanId, std::move(lines));
  }
  const std::string bigId = store.AddFile(project, "/big.bin");
  {
    std::string bytes(bigBytes, '\0');
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
    store.SetContent(project, bigId, std::move(bytes));
  }
  if (!s3.empty()) {
    store.SetTempCredentials(nlohmann::json{{"awsTempCredentials",
                                             {{"accessKey", envOr("BENCH_ACCESS_KEY", "")},
                                              {"secretKey", envOr("BENCH_SECRET_KEY", "")},
                                              {"sessionToken", ""},
                                              {"region", envOr("BENCH_REGION", "us-east-1")},
                                              {"bucket", envOr("BENCH_BUCKET", "bench")},
                                              {"objectPrefix", "mount/"}}}}
                                 .dump());
    store.SetItemObjectPrefixes(true);
  }

  testsupport::TempDir home;
  testsupport::TempDir work;
  std::filesystem::create_directories(home.path() + "/.veskv2");
  testsupport::WriteFile(home.path() + "/.veskv2/config.yaml",
                         "access-token: \"\"\ncolormode: none\noutput-format: table\nserver-url: " + rest.HostPort() +
                             "\nx-api-key: " + rest.ApiKey() + "\n");
  const std::string mnt = std::filesystem::canonical(work.path()).string() + "/mnt";
  std::filesystem::create_directory(mnt);
  std::map<std::string, std::string> env = {
      {"VESK_CLI_HOME", home.path()}, {"VESK_USE_HTTP", "1"}, {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
  if (!s3.empty()) env["AWS_ENDPOINT_URL_S3"] = s3;

  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> e;
    for (auto& s : envText) e.push_back(s.data());
    e.push_back(nullptr);
    std::vector<std::string> args = {bin, "projectdata", "fuse", mnt, "--project-id", project};
    std::vector<char*> a;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!mounted(mnt) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int rc = 0;
  if (!mounted(mnt)) {
    std::fprintf(stderr, "the mount did not come up\n");
    rc = 1;
  } else {
    rest.ClearRequests();
    auto t0 = std::chrono::steady_clock::now();
    auto found = testsupport::RunProcess("/usr/bin/find", {mnt + "/bench", "-exec", "stat", "-c", "%s", "{}", "+"},
                                         runOptions(env, 600));
    double findTime = seconds(std::chrono::steady_clock::now() - t0);
    size_t findRequests = rest.Requests().size();
    size_t lines = static_cast<size_t>(std::count(found.out.begin(), found.out.end(), '\n'));

    rest.ClearRequests();
    t0 = std::chrono::steady_clock::now();
    auto listed =
        testsupport::RunProcess(bin, {"projectdata", "list", "/bench/", "--project-id", project}, runOptions(env, 600));
    double listTime = seconds(std::chrono::steady_clock::now() - t0);
    size_t listRequests = rest.Requests().size();

    std::printf("%-34s %10s %14s\n", "run", "seconds", "REST requests");
    std::printf("%-34s %10.3f %14zu   (%zu entries stat'ed)\n", "find + stat over the mount", findTime, findRequests,
                lines);
    std::printf("%-34s %10.3f %14zu   (exit %d)\n", "veskv2 projectdata list /bench/", listTime, listRequests,
                listed.status);
    std::printf("ratio (mount / list)               %10.2fx %13.2fx\n", findTime / listTime,
                static_cast<double>(findRequests) / static_cast<double>(std::max<size_t>(listRequests, 1)));

    std::printf("\n%-34s %10s %14s\n", "serving process memory", "VmHWM kB", "VmRSS kB");
    printMemory(child, "after find + stat");
    const std::string dropped = testsupport::DropKernelCaches();
    if (dropped.empty()) {
      // The kernel sends its forgets on its own time: let them arrive.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      printMemory(child, "after drop_caches (2)");
      // Folder after folder, the kernel's caches dropped after each, as a
      // long walk under memory pressure: the serving process's peak should
      // follow one folder, not the whole walk.
      size_t walked = 0;
      for (int f = 0; f < walkFolders; ++f) {
        auto walk = testsupport::RunProcess(
            "/usr/bin/find", {mnt + "/walk/w" + std::to_string(f), "-exec", "stat", "-c", "%s", "{}", "+"},
            runOptions(env, 600));
        walked += static_cast<size_t>(std::count(walk.out.begin(), walk.out.end(), '\n'));
        (void)testsupport::DropKernelCaches();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (f == 0 || f == walkFolders - 1) {
          const std::string when = "walk: after folder " + std::to_string(f + 1) + " of " + std::to_string(walkFolders);
          printMemory(child, when.c_str());
        }
      }
      std::printf("(%zu entries stat'ed along the walk)\n", walked);
    } else {
      std::printf("(the kernel's caches cannot be dropped here: %s)\n", dropped.c_str());
    }

    const double mib = static_cast<double>(bigBytes) / (1 << 20);
    const testsupport::RunOptions quiet = runOptions(env, 3600);
    double mountRead = timed([&] {
      auto r =
          testsupport::RunProcess("/bin/dd", {"if=" + mnt + "/big.bin", "of=/dev/null", "bs=1M", "status=none"}, quiet);
      if (r.status != 0) std::fprintf(stderr, "dd through the mount failed: %s", r.err.c_str());
    });
    const std::string url = rest.DownloadUrl(bigId, std::chrono::hours(1));
    double curlRead = timed([&] {
      auto r = testsupport::RunProcess("/usr/bin/curl", {"-sS", "-o", "/dev/null", url}, quiet);
      if (r.status != 0) std::fprintf(stderr, "curl failed: %s", r.err.c_str());
    });
    std::printf("\n%-34s %10s %14s\n", "sequential read", "seconds", "MiB/s");
    std::printf("%-34s %10.3f %14.1f\n", "dd bs=1M through the mount", mountRead, mib / mountRead);
    std::printf("%-34s %10.3f %14.1f\n", "curl -o of the presigned URL", curlRead, mib / curlRead);
    std::printf("throughput ratio (mount / curl)    %10.2fx   (goal >= 0.80x)\n", curlRead / mountRead);

    // Each open starts with a cold page cache (the mount keeps none): tac's
    // reads reach the file system backwards.
    auto scan = [&](const char* program, size_t& gets) {
      const size_t before = rest.RequestsTo("GET", "/download/" + scanId).size();
      double t = timed([&] {
        auto r = testsupport::RunProcess(
            "/bin/sh", {"-c", std::string(program) + " \"$1\" >/dev/null", "sh", mnt + "/scan.txt"}, quiet);
        if (r.status != 0) std::fprintf(stderr, "%s through the mount failed: %s", program, r.err.c_str());
      });
      gets = rest.RequestsTo("GET", "/download/" + scanId).size() - before;
      return t;
    };
    size_t catGets = 0, tacGets = 0;
    const double catTime = scan("cat", catGets);
    const double tacTime = scan("tac", tacGets);
    std::printf("\n%-34s %10s %14s\n", "scan of 64 MiB through the mount", "seconds", "GETs");
    std::printf("%-34s %10.3f %14zu\n", "cat (forward)", catTime, catGets);
    std::printf("%-34s %10.3f %14zu\n", "tac (backward)", tacTime, tacGets);
    std::printf("ratio (tac / cat)                  %10.2fx %13.2fx   (goal: GETs <= 2x)\n", tacTime / catTime,
                static_cast<double>(tacGets) / static_cast<double>(std::max<size_t>(catGets, 1)));
    std::printf("\n%-34s %10s %14s\n", "serving process memory", "VmHWM kB", "VmRSS kB");
    printMemory(child, "after the reads");

    if (!s3.empty()) {
      const std::string local = work.path() + "/local.bin";
      {
        std::ofstream out(local, std::ios::binary);
        std::string block(1 << 20, 'x');
        for (size_t done = 0; done < bigBytes; done += block.size()) {
          block[0] = static_cast<char>(done >> 20);
          out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
      }
      // The upload completes at release, after cp has closed the file: an
      // open of the new file waits for it, so the time runs until the file
      // can be opened as stored.
      double mountWrite = timed([&] {
        auto r = testsupport::RunProcess("/bin/cp", {local, mnt + "/new.bin"}, quiet);
        if (r.status != 0) std::fprintf(stderr, "cp into the mount failed: %s", r.err.c_str());
        int fd = ::open((mnt + "/new.bin").c_str(), O_RDONLY);
        if (fd < 0) std::fprintf(stderr, "the new file does not open: %s\n", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        if (sizeOf(mnt + "/new.bin") != static_cast<int64_t>(bigBytes)) {
          std::fprintf(stderr, "the new file shows another size\n");
        }
      });
      std::map<std::string, std::string> awsEnv = env;
      awsEnv["AWS_ACCESS_KEY_ID"] = envOr("BENCH_ACCESS_KEY", "");
      awsEnv["AWS_SECRET_ACCESS_KEY"] = envOr("BENCH_SECRET_KEY", "");
      awsEnv["AWS_DEFAULT_REGION"] = envOr("BENCH_REGION", "us-east-1");
      awsEnv["HOME"] = home.path();
      double awsWrite = timed([&] {
        auto r = testsupport::RunProcess(envOr("BENCH_AWS", "/usr/bin/aws"),
                                         {"--endpoint-url", s3, "s3", "cp", "--no-progress", local,
                                          "s3://" + envOr("BENCH_BUCKET", "bench") + "/aws/big.bin"},
                                         runOptions(awsEnv, 3600));
        if (r.status != 0) std::fprintf(stderr, "aws s3 cp failed: %s%s", r.out.c_str(), r.err.c_str());
      });
      std::printf("\n%-34s %10s %14s\n", "write of a new file", "seconds", "MiB/s");
      std::printf("%-34s %10.3f %14.1f\n", "cp into the mount (to release)", mountWrite, mib / mountWrite);
      std::printf("%-34s %10.3f %14.1f\n", "aws s3 cp", awsWrite, mib / awsWrite);
      std::printf("time ratio (mount / aws)           %10.2fx\n", mountWrite / awsWrite);
    }
    (void)testsupport::RunProcess("/usr/bin/fusermount3", {"-u", "--", mnt}, {});
  }
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  return rc;
}
