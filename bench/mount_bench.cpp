// The in-process rows of bench/mount.sh, against the fake REST service of the
// tests in this process, measured side by side in one run: find + stat over a
// mounted folder of 2,000 entries, next to listing the same folder with
// `projectdata list`: wall time and REST requests of each; then the serving
// process's memory (peak VmHWM and current VmRSS of /proc/<pid>/status), after
// the walk and again once the kernel has dropped its dentry and inode caches
// (and so forgotten the nodes), where /proc/sys/vm/drop_caches may be
// written, and along a walk of ten more folders of 2,000 entries with the
// caches dropped after each.
// Usage: mount_bench VESKV2_BINARY [ENTRIES]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The walk of a larger project: folders of entries each.
constexpr int walkFolders = 10;
constexpr int walkEntries = 2000;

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

    (void)testsupport::RunProcess("/usr/bin/fusermount3", {"-u", "--", mnt}, {});
  }
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  return rc;
}
