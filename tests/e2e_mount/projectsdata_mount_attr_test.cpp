// Real mounts: what the kernel asks of the serving process around the reads
// of an open file (attributes), and what a new open or another process sees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "e2e_mount/mount_fixture.h"
#include "support/s3_server.h"

namespace cmdse2e {
namespace {

using testsupport::KiB;
using testsupport::MiB;

// The Getattr calls that the serving process logged for the node at path
// (its path in the mount, without the leading "/").
size_t getattrsLogged(const std::string& log, const std::string& path) {
  std::istringstream lines(log);
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    n += line.find("Enter Getattr {ino:") != std::string::npos && line.find(" path:" + path + "}") != std::string::npos;
  }
  return n;
}

// n bytes at each offset through fd, appended in order; false on a failed or short read.
bool preadAll(int fd, const std::vector<uint64_t>& offsets, size_t n, std::string& out) {
  std::string buf(n, '\0');
  for (uint64_t at : offsets) {
    if (::pread(fd, buf.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) return false;
    out += buf;
  }
  return true;
}

class MountAttrTest : public MountTest {
 protected:
  void SetUp() override {
    MountTest::SetUp();
    if (IsSkipped()) return;
    extraEnv["VESK_DEBUG"] = "1";
    extraEnv["VESK_LOG"] = log;
  }

  std::string Log() const { return testsupport::ReadFile(log); }

  const std::string log = work.path() + "/fs.log";
};

// Reads of an open file are served by the kernel from what it knows of the
// file: no attribute request goes to the serving process for each read, only
// (at most) for one that runs past the size the kernel knows.
TEST_F(MountAttrTest, ReadsOfAnOpenFileDoNotAskForItsAttributes) {
  const size_t size = 8 * MiB;
  const std::string bytes = testsupport::RandomBytes(size, 39);
  store.SetContent(projectId, store.AddFile(projectId, "/reads.bin"), bytes);
  Serve();

  std::mt19937_64 rng(7);
  std::vector<uint64_t> scattered;
  for (int i = 0; i < 512; ++i) scattered.push_back(rng() % (size - 4 * KiB));
  struct Case {
    const char* what;
    size_t reads;  // read(2) calls
    std::function<bool(int, std::string&)> read;
    std::string want;
  };
  std::string scatteredWant;
  for (uint64_t at : scattered) scatteredWant += bytes.substr(at, 4 * KiB);
  const Case cases[] = {
      {"4 KiB reads front to back, to the end", size / (4 * KiB) + 1,
       [&](int fd, std::string& out) {
         std::string buf(4 * KiB, '\0');
         for (;;) {
           const ssize_t n = ::read(fd, buf.data(), buf.size());
           if (n < 0) return false;
           if (n == 0) return true;
           out.append(buf.data(), static_cast<size_t>(n));
         }
       },
       bytes},
      {"4 KiB preads at scattered offsets", scattered.size(),
       [&](int fd, std::string& out) { return preadAll(fd, scattered, 4 * KiB, out); }, scatteredWant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = ::open((mnt + "/reads.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Every request of the open has been answered, and so logged.
    const size_t before = getattrsLogged(Log(), "reads.bin");
    std::string got;
    const bool read = c.read(fd, got);
    const size_t during = getattrsLogged(Log(), "reads.bin") - before;
    ::close(fd);
    ASSERT_TRUE(read) << std::strerror(errno);
    EXPECT_TRUE(got == c.want);
    EXPECT_LE(during, 2u) << "attribute requests during " << c.reads << " reads";
  }
}

// The kernel drops what it has read of a file at each open: a new open reads
// what the platform holds now, even when the size is the same and another
// descriptor has read the file before.
TEST_F(MountAttrTest, ANewOpenReadsTheFilesContentsAnew) {
  const std::string id = store.AddFile(projectId, "/changes.txt");
  const std::string before(300 * KiB, 'a'), after(300 * KiB, 'b');
  store.SetContent(projectId, id, before);
  Serve();
  const std::string path = mnt + "/changes.txt";
  const int held = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0) << std::strerror(errno);
  std::string first;
  EXPECT_TRUE(preadAll(held, {0}, before.size(), first) && first == before);
  store.SetContent(projectId, id, after);
  auto cat = testsupport::RunProcess("/bin/cat", {path}, {});
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_TRUE(cat.out == after);
  ::close(held);
}

// A file being written through the mount shows the bytes written so far to
// another process's stat, and all of them once it is closed.
TEST_F(MountAttrTest, AFileBeingWrittenShowsItsSizeToOtherProcesses) {
  std::string why;
  testsupport::S3Server* s3 = testsupport::S3Server::Get(&why);
  if (s3 == nullptr) GTEST_SKIP() << why;
  const std::string prefix =
      "mnt/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/";
  store.SetTempCredentials(s3->TempCredentials(prefix));
  store.SetItemObjectPrefixes(true);
  extraEnv["AWS_ENDPOINT_URL_S3"] = s3->endpoint();
  Serve();
  const std::string path = mnt + "/written.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string bytes = testsupport::RandomBytes(3 * MiB + 5, 40);
  auto statSize = [&] {
    auto st = testsupport::RunProcess("/usr/bin/stat", {"-c", "%s", path}, {});
    return st.status == 0 ? st.out : "<stat: " + st.err + ">";
  };
  for (size_t at = 0; at < bytes.size(); at += MiB) {
    const size_t n = std::min(MiB, bytes.size() - at);
    ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n)) << std::strerror(errno);
    EXPECT_EQ(statSize(), std::to_string(at + n) + "\n");
    // The writer's own view goes on growing after the other process's stat.
    struct stat own {};
    ASSERT_EQ(::fstat(fd, &own), 0);
    EXPECT_EQ(own.st_size, static_cast<off_t>(at + n));
  }
  ASSERT_EQ(::close(fd), 0) << std::strerror(errno);
  EXPECT_EQ(statSize(), std::to_string(bytes.size()) + "\n");
  EXPECT_TRUE(s3->Object(prefix + projectId + "/written.bin") == bytes);
}

}  // namespace
}  // namespace cmdse2e
