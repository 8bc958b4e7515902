// Real mounts: browsing, attributes, folder changes, refused operations, and
// the mount, list and unmount commands.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "e2e_mount/mount_fixture.h"
#include "support/fault_proxy.h"

namespace cmdse2e {
namespace {

using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;

// fcntl's record lock cmd of kind over all of path, opened for reading; -1
// with errno when refused.
int lockOf(const std::string& path, int cmd, short kind) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -2;
  struct flock fl {};
  fl.l_type = kind;
  fl.l_whence = SEEK_SET;
  int rc = ::fcntl(fd, cmd, &fl);
  int err = errno;
  ::close(fd);
  errno = err;
  return rc;
}

std::string taggedFile(const std::string& path, const std::string& userTags) {
  return R"({"id":"fil-tagged","details":{"timeCreated":"2024-03-01T12:00:00Z","timeModified":"2024-03-02T12:00:00Z",)"
         R"("tenantId":"t","owningProjectId":"p","name":"tagged.txt","path":")" +
         path + R"(","fileSizeInBytes":7,"status":"AVAILABLE","dataType":"FILE","tags":{"userTags":[)" + userTags +
         R"(],"technicalTags":["a","b"]}}})";
}

TEST_F(MountTest, BrowsesTheProjectWithStableInodes) {
  store.AddFile(projectId, "/a.txt", 5);
  store.AddFolder(projectId, "/big/");
  for (int i = 0; i < 2500; ++i) store.AddFile(projectId, "/big/f" + std::to_string(10000 + i), i);
  store.AddFile(projectId, "/archived.txt", 1, "ARCHIVED");
  Serve();

  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "a.txt", "big"}));
  struct stat root {};
  ASSERT_EQ(::stat(mnt.c_str(), &root), 0);
  EXPECT_TRUE(S_ISDIR(root.st_mode));
  EXPECT_EQ(root.st_mode & 07777, 0700u);
  EXPECT_EQ(root.st_uid, ::getuid());

  struct stat a1 {
  }, a2{};
  ASSERT_EQ(::stat((mnt + "/a.txt").c_str(), &a1), 0);
  EXPECT_TRUE(S_ISREG(a1.st_mode));
  EXPECT_EQ(a1.st_mode & 07777, 0700u);
  EXPECT_EQ(a1.st_size, 5);
  EXPECT_EQ(a1.st_mtime, 1709294400);  // 2024-03-01T12:00:00Z
  ASSERT_EQ(::stat((mnt + "/a.txt").c_str(), &a2), 0);
  EXPECT_EQ(a1.st_ino, a2.st_ino);
  EXPECT_GE(a1.st_ino, 3u);

  auto big = NamesIn(mnt + "/big");
  EXPECT_EQ(big.size(), 2502u);
  EXPECT_TRUE(big.count("f12499"));
  EXPECT_EQ(ListingsOf("/big/"), 3u);  // offsets 0, 1000 and 2000
  struct stat last {};
  ASSERT_EQ(::stat((mnt + "/big/f12499").c_str(), &last), 0);
  EXPECT_EQ(last.st_size, 2499);

  struct stat missing {};
  EXPECT_EQ(::stat((mnt + "/nothing").c_str(), &missing), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The inode cache size that the serving process last logged, or -1.
long lastInodeCount(const std::string& log) {
  const std::string mark = "inode to veskFile cache size ";
  size_t at = log.rfind(mark);
  if (at == std::string::npos) return -1;
  return std::strtol(log.c_str() + at + mark.size(), nullptr, 10);
}

// The entries of nodes that the kernel forgets leave the caches (a path
// found again gets a new number); a file held open keeps its entry and its
// number.
TEST_F(MountTest, EntryCachesShrinkWithTheKernelsForgets) {
  store.AddFolder(projectId, "/few/");
  for (int i = 0; i < 50; ++i) store.AddFile(projectId, "/few/g" + std::to_string(100 + i), 2);
  const std::string log = work.path() + "/fs.log";
  extraEnv["VESK_DEBUG"] = "1";
  extraEnv["VESK_LOG"] = log;
  Serve();

  const std::string keep = mnt + "/few/g100";
  int fd = ::open(keep.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  struct stat held {};
  ASSERT_EQ(::fstat(fd, &held), 0);
  struct stat last {};
  for (int i = 0; i < 50; ++i) ASSERT_EQ(::stat((mnt + "/few/g" + std::to_string(100 + i)).c_str(), &last), 0) << i;
  const long before = lastInodeCount(testsupport::ReadFile(log));
  EXPECT_EQ(before, 2 + 1 + 50);  // the root's two records, /few/ and its files

  const std::string why = testsupport::DropKernelCaches();
  if (!why.empty()) {
    ::close(fd);
    GTEST_SKIP() << "the kernel's caches cannot be dropped here: " << why;
  }
  // The 49 files not held open leave; /few/ stays with the open file in it.
  // On a busy machine one drop may leave some of the nodes: drop again until
  // they go (without a sync, which there can take seconds each time).
  EXPECT_TRUE(WaitFor(
      [&] {
        if (lastInodeCount(testsupport::ReadFile(log)) == before - 49) return true;
        (void)testsupport::DropKernelCaches(false);
        return false;
      },
      std::chrono::seconds(60)))
      << before << " then " << lastInodeCount(testsupport::ReadFile(log));
  struct stat again {};
  ASSERT_EQ(::stat(keep.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, held.st_ino);
  ::close(fd);
  // Found again after its node was forgotten: the same item, under a new number.
  struct stat other {};
  ASSERT_EQ(::stat((mnt + "/few/g149").c_str(), &other), 0);
  EXPECT_EQ(other.st_size, 2);
  EXPECT_GT(other.st_ino, last.st_ino);
}

TEST_F(MountTest, ExtendedAttributes) {
  std::string id = store.AddDataJson(projectId, taggedFile("/tagged.txt", R"("u1","u2")"));
  store.AddFile(projectId, "/plain.txt", 1);
  Serve();
  NamesIn(mnt);  // the listing caches the tags

  char buf[256];
  const std::string tagged = mnt + "/tagged.txt";
  ssize_t n = ::getxattr(tagged.c_str(), "veskfs.dataid", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), id);
  n = ::getxattr(tagged.c_str(), "veskfs.user", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), "u1,u2");
  EXPECT_EQ(::getxattr(tagged.c_str(), "veskfs.tech", nullptr, 0), 3);
  EXPECT_EQ(::getxattr(tagged.c_str(), "veskfs.tech", buf, 2), -1);
  EXPECT_EQ(errno, ERANGE);
  n = ::listxattr(tagged.c_str(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), std::string("veskfs.dataid\0veskfs.tech\0veskfs.user\0", 38));

  const std::string plain = mnt + "/plain.txt";
  EXPECT_EQ(::getxattr(plain.c_str(), "veskfs.user", buf, sizeof buf), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(::getxattr(plain.c_str(), "user.other", buf, sizeof buf), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(::listxattr(plain.c_str(), buf, sizeof buf), 14);
  EXPECT_EQ(::getxattr(mnt.c_str(), "veskfs.dataid", buf, sizeof buf), 0);
  EXPECT_EQ(::setxattr(plain.c_str(), "veskfs.user", "x", 1, 0), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

// Folders listed from many threads at once, each closed as soon as it is
// read: the close frees the open folder on another of the serving threads,
// so nothing may touch it once its listing is answered. Memcheck watches the
// serving process for any such touch.
TEST_F(MountTest, ConcurrentListingsTouchNoFreedMemory) {
  std::string why = memcheckUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  std::set<std::string> root = {".", ".."};
  for (int i = 0; i < 20; ++i) {
    std::string name("d");
    name += std::to_string(i);
    store.AddFolder(projectId, "/" + name + "/");
    root.insert(name);
  }
  store.AddDataJson(projectId, taggedFile("/d0/tagged.txt", R"("u1")"));
  pid_t pid = ServeUnderMemcheck();
  ASSERT_FALSE(HasFailure());

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        if (NamesIn(mnt) != root) ++wrong;
        if (t % 2 == 0 && NamesIn(mnt + "/d0").count("tagged.txt") != 1) ++wrong;
        struct stat st {};
        if (t % 2 == 1 && ::stat((mnt + "/d0/tagged.txt").c_str(), &st) != 0) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(EndMemcheck(pid), 0) << testsupport::ReadFile(MemcheckLog());
}

TEST_F(MountTest, FolderChangesReachTheService) {
  store.AddFolder(projectId, "/full/");
  store.AddFile(projectId, "/full/keep.txt", 1);
  store.AddFile(projectId, "/gone.txt", 1);
  Serve();

  ASSERT_EQ(::mkdir((mnt + "/made").c_str(), 0777), 0) << std::strerror(errno);
  struct stat made {};
  ASSERT_EQ(::stat((mnt + "/made").c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  bool onService = false;
  for (const auto& id : store.DataIds(projectId)) {
    if (store.DataJson(projectId, id)->find("\"/made/\"") != std::string::npos) onService = true;
  }
  EXPECT_TRUE(onService);

  // A folder that holds anything stays, on the service and in the mount.
  EXPECT_EQ(::rmdir((mnt + "/full").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_TRUE(To("POST", "/projects/" + projectId + "/data/" + store.DataIds(projectId)[0] + ":delete").empty());
  EXPECT_TRUE(NamesIn(mnt + "/full").count("keep.txt"));

  const size_t before = store.DataIds(projectId).size();
  EXPECT_EQ(::rmdir((mnt + "/made").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(::unlink((mnt + "/gone.txt").c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(store.DataIds(projectId).size(), before - 2);
  EXPECT_EQ(NamesIn(mnt), (std::set<std::string>{".", "..", "full"}));
  struct stat gone {};
  EXPECT_EQ(::stat((mnt + "/gone.txt").c_str(), &gone), -1);
}

TEST_F(MountTest, RefusedOperationsAnswerTheirErrors) {
  store.AddFile(projectId, "/a.txt", 5);
  Serve();
  const std::string a = mnt + "/a.txt";
  struct Case {
    const char* what;
    std::function<int()> call;
    int err;
  };
  const Case cases[] = {
      {"rename", [&] { return ::rename(a.c_str(), (mnt + "/b.txt").c_str()); }, ENOTSUP},
      {"link", [&] { return ::link(a.c_str(), (mnt + "/h.txt").c_str()); }, ENOTSUP},
      {"symlink", [&] { return ::symlink("a.txt", (mnt + "/s.txt").c_str()); }, ENOTSUP},
      {"mknod", [&] { return ::mknod((mnt + "/fifo").c_str(), S_IFIFO | 0600, 0); }, ENOTSUP},
      {"truncate", [&] { return ::truncate(a.c_str(), 2); }, EPERM},
      {"open for writing", [&] { return ::open(a.c_str(), O_WRONLY); }, ENOTSUP},
      {"open for reading and writing", [&] { return ::open(a.c_str(), O_RDWR); }, ENOTSUP},
      {"open to truncate", [&] { return ::open(a.c_str(), O_WRONLY | O_TRUNC); }, ENOTSUP},
      {"record lock", [&] { return lockOf(a, F_SETLK, F_RDLCK); }, ENOTSUP},
      {"record lock, waiting", [&] { return lockOf(a, F_SETLKW, F_RDLCK); }, ENOTSUP},
      {"lock test", [&] { return lockOf(a, F_GETLK, F_RDLCK); }, ENOTSUP},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what << ": " << std::strerror(errno);
  }
  EXPECT_EQ(::chmod(a.c_str(), 0644), 0);
  EXPECT_EQ(::truncate(a.c_str(), 5), 0);
  int dir = ::open(mnt.c_str(), O_RDONLY);
  EXPECT_EQ(::fsync(dir), 0);
  ::close(dir);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_size, 5);
}

TEST_F(MountTest, MountListAndUnmountByPath) {
  store.AddFile(projectId, "/a.txt", 5);
  auto r = Run({"projectdata", "mount", "--list"});
  EXPECT_EQ(r.out, "No resources found\n") << r.err;
  // Entries of earlier mounts: two of one path, which an unmount collapses into its last.
  home.Write(home.SessionPath("127"),
             "project-data-mounts:\n    - /gone/a/:p-old\n    - /gone/b/:p-b\n"
             "    - /gone/a/:p-new\n");

  pid_t parent = Spawn({"projectdata", "mount", mnt, "--project-id", projectId}, "mount");
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(parent, &status, WNOHANG) == parent; }));
  children.erase(std::remove(children.begin(), children.end(), parent), children.end());
  EXPECT_EQ(WEXITSTATUS(status), 0) << Output("mount");
  ASSERT_TRUE(WaitFor([&] { return isMounted(mnt); }));
  EXPECT_NE(Session().find(mnt + "/:" + projectId), std::string::npos) << Session();

  r = Run({"projectdata", "mount", "--list"});
  EXPECT_NE(r.out.find("\n" + mnt + "\t" + projectId + " "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No of items :  1\n"), std::string::npos) << r.out;
  r = Run({"projectdata", "mount", "--list", "-o", "json"});
  EXPECT_NE(r.out.find("\"mount-path\": \"" + mnt + "\""), std::string::npos) << r.out;
  r = Run({"projectdata", "mount", "--list", "-o", "yaml"});
  EXPECT_NE(r.out.find("mount-path: " + mnt), std::string::npos) << r.out;

  r = Run({"projectdata", "mount", mnt, "--project-id", projectId});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Mount path directory is not empty."), std::string::npos) << r.out;

  r = Run({"projectdata", "unmount", "--directory-path", mnt});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Path: " + mnt + " was unmounted."), std::string::npos) << r.out;
  EXPECT_FALSE(isMounted(mnt));
  EXPECT_EQ(Session().find(mnt + "/:"), std::string::npos) << Session();
  EXPECT_NE(Session().find("project-data-mounts:\n    - /gone/a/:p-new\n    - /gone/b/:p-b\n"), std::string::npos)
      << Session();
  EXPECT_EQ(Session().find("p-old"), std::string::npos) << Session();
}

TEST_F(MountTest, MountRefusalsStartNoChild) {
  const std::string file = work.path() + "/file";
  testsupport::WriteFile(file, "x");
  const std::string full = work.path() + "/full";
  std::filesystem::create_directory(full);
  testsupport::WriteFile(full + "/x", "x");
  rest.Script("GET", "/vesk/rest/api/projects/p-503", {FakeReply::Problem(503, "Service Unavailable", "busy", "r")});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"projectdata", "mount", "--project-id", projectId}, "Missing argument mount path.\n"},
      {{"projectdata", "mount", work.path() + "/none", "--project-id", projectId}, "Mount path does not exist.\n"},
      {{"projectdata", "mount", file, "--project-id", projectId}, "Mount path directory cannot be accessed.\n"},
      {{"projectdata", "mount", full, "--project-id", projectId}, "Mount path directory is not empty.\n"},
      {{"projectdata", "mount", mnt, "--project-id", "p-404"}, HTTP + "Project with project id p-404 not found\n"},
      {{"projectdata", "mount", mnt, "--project-id", "p-503"},
       HTTP + "503 Service Unavailable : Service Unavailable : busy (ref. r)\n"},
      {{"projectdata", "mount", mnt, mnt, "--project-id", projectId}, "accepts at most 1 arg(s), received 2\n"},
      {{"projectdata", "mount", "--list", "-s", rest.HostPort(), "-k", rest.ApiKey()},
       "list is not available in non writable mode\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
  EXPECT_FALSE(isMounted(mnt));
  EXPECT_EQ(Session().find("/:"), std::string::npos) << Session();
}

TEST_F(MountTest, UnmountByProjectAndWhenNothingIsMounted) {
  store.AddFile(projectId, "/a.txt", 5);
  auto r = Run({"projectdata", "unmount", "--project-id", projectId});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("No unmount executed\n"), std::string::npos) << r.out;

  pid_t parent = Spawn({"projectdata", "mount", mnt, "--project-id", projectId}, "mount");
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(parent, &status, WNOHANG) == parent; }));
  children.erase(std::remove(children.begin(), children.end(), parent), children.end());
  ASSERT_TRUE(WaitFor([&] { return isMounted(mnt); })) << Output("mount");
  r = Run({"projectdata", "unmount", "--directory-path", work.path() + "/elsewhere"});
  EXPECT_EQ(r.status, 0);
  // The host's mount table may hold other mounts of this file system too.
  const size_t hint = r.out.find("No unmount executed\nPossible paths to unmount with directory-path flag:\n");
  EXPECT_NE(hint, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nVESK-FS on " + mnt + " type fuse", hint), std::string::npos) << r.out;
  r = Run({"projectdata", "unmount", "--project-id", projectId});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Project with identifier " + projectId + " was unmounted from " + mnt + ".\n");
  EXPECT_FALSE(isMounted(mnt));
  EXPECT_EQ(Session().find(mnt + "/:"), std::string::npos) << Session();
}

// While the service fails, an existing file is no missing one: stat and
// open fail with EIO (never ENOENT), and writing to its name makes no second
// item; once the service answers, the file is there, once.
TEST_F(MountTest, AFailingServiceMakesNoFileMissing) {
  store.AddFile(projectId, "/a.txt", 5);
  FaultProxy proxy(rest.Port());
  Serve({"-s", proxy.hostPort()});
  proxy.AddRule({"GET", "/vesk/rest/api/projects/" + projectId + "/data", 0, 0, Fault::Refuse, 0, {}});
  const std::string a = mnt + "/a.txt";
  struct stat st {};
  EXPECT_EQ(::stat(a.c_str(), &st), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::open(a.c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, EIO);
  auto sh = testsupport::RunProcess("/bin/sh", {"-c", "echo x > " + a}, {});
  EXPECT_NE(sh.status, 0);
  EXPECT_NE(sh.err.find("Input/output error"), std::string::npos) << sh.err;
  EXPECT_TRUE(To("POST", "/projects/" + projectId + "/data").empty()) << "no item was made";

  proxy.ClearRules();
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);
  size_t listed = 0;
  if (DIR* d = ::opendir(mnt.c_str())) {
    while (dirent* e = ::readdir(d)) listed += std::string(e->d_name) == "a.txt";
    ::closedir(d);
  }
  EXPECT_EQ(listed, 1u);
  EXPECT_EQ(store.DataIds(projectId).size(), 1u);
}

// A process that waits on the mount while the service never answers ends
// with the signal it gets: SIGINT, and SIGKILL too (which the kernel holds
// back until the request is answered): the kernel interrupts the request and
// the file system ends its REST call. The mount serves on and unmounts.
TEST_F(MountTest, ASignalEndsAProcessWaitingOnASilentService) {
  store.AddFile(projectId, "/a.txt", 5);
  FaultProxy proxy(rest.Port());
  Serve({"-s", proxy.hostPort()});
  const std::string lists = "/vesk/rest/api/projects/" + projectId + "/data";
  // Longer than every wait below: a process that the signal did not end is let go with the proxy.
  proxy.AddRule({"GET", lists, 0, 0, Fault::Stall, 0, std::chrono::seconds(60)});
  for (int signo : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(::strsignal(signo));
    const int before = proxy.Forwarded("GET", lists);
    const pid_t pid = SpawnProgram({"/usr/bin/stat", mnt + "/new" + std::to_string(signo)}, "stat");
    ASSERT_TRUE(WaitFor([&] { return proxy.Forwarded("GET", lists) > before; })) << "the lookup reached the service";
    ::kill(pid, signo);
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    EXPECT_TRUE(ended) << "the process still waits on the mount";
    if (!ended) continue;
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << status;
  }
  proxy.ClearRules();
  struct stat st {};
  ASSERT_EQ(::stat((mnt + "/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);
  auto unmount = testsupport::RunProcess("/usr/bin/fusermount3", {"-u", mnt}, {});
  EXPECT_EQ(unmount.status, 0) << unmount.err;
  EXPECT_FALSE(isMounted(mnt));
}

}  // namespace
}  // namespace cmdse2e
