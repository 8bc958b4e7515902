// Real mounts: how the mount command hands over to its serving process, and
// how that process serves requests while others wait.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "e2e_mount/mount_fixture.h"

namespace cmdse2e {
namespace {

using namespace std::chrono_literals;

// How long each deletion holds its request in the file system.
constexpr std::chrono::milliseconds deletionWait = 3s;

class MountServeTest : public MountTest {
 protected:
  size_t DeletionsReceived() const {
    size_t n = 0;
    for (const auto& r : rest.Requests()) {
      if (r.method == "POST" && r.path.ends_with(":delete")) ++n;
    }
    return n;
  }
};

// Twenty deletions at once, each in its own folder (the kernel runs one
// unlink at a time per folder), all waiting: a stat elsewhere is answered
// before any of them ends.
TEST_F(MountServeTest, AStatIsAnsweredWhileManyDeletionsWait) {
  constexpr int deletions = 20;
  for (int i = 0; i < deletions; ++i) {
    const std::string folder = "/d" + std::to_string(i) + "/";
    store.AddFolder(projectId, folder);
    store.AddFile(projectId, folder + "f", 1);
  }
  store.AddFile(projectId, "/other.txt", 3);
  Serve();
  struct stat st {};
  for (int i = 0; i < deletions; ++i) {
    ASSERT_EQ(::stat((mnt + "/d" + std::to_string(i) + "/f").c_str(), &st), 0);
  }

  std::atomic<int> ended{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < deletions; ++i) {
    threads.emplace_back([&, i] {
      if (::unlink((mnt + "/d" + std::to_string(i) + "/f").c_str()) != 0) ++failed;
      ++ended;
    });
  }
  const bool allWaiting = waitFor([&] { return DeletionsReceived() == deletions; });
  const auto start = std::chrono::steady_clock::now();
  const int statResult = ::stat((mnt + "/other.txt").c_str(), &st);
  const auto took = std::chrono::steady_clock::now() - start;
  const int endedBeforeStat = ended.load();
  for (auto& t : threads) t.join();

  EXPECT_TRUE(allWaiting) << DeletionsReceived() << " deletions reached the service";
  EXPECT_EQ(statResult, 0) << std::strerror(errno);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(endedBeforeStat, 0) << "deletions ended before the stat was answered";
  EXPECT_LT(took, deletionWait / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
}  // namespace cmdse2e
