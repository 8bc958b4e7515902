// The entry caches, directory streams and node operations of the mounted
// file system in process, against the fake REST service, with an injected
// clock and deletion wait.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "cmd/rest_session.h"
#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "sdk/configuration.h"
#include "sdk/model_data.h"
#include "support/fake_store.h"
#include "support/fault_proxy.h"
#include "support/fusekit/node_table.h"
#include "support/held_reply.h"
#include "support/s3_server.h"
#include "vesk/client_fixture.h"
#include "veskfs/cache.h"
#include "veskfs/dirstream.h"
#include "veskfs/node.h"

namespace veskv2::fuse::veskfs {
namespace {

using testsupport::FakeReply;
using testsupport::Fault;
using testsupport::FaultProxy;
using testsupport::HeldReply;
using testsupport::WaitFor;

// The start and interrupt flag of the kernel request that the calling test thread serves.
thread_local std::optional<SteadyTime> servedStart;
thread_local const std::atomic<bool>* servedInterrupt = nullptr;

// Limits of a cache whose requests are the test threads', each with its own start and interrupt flag.
Limits testLimits(std::chrono::seconds stall, std::chrono::milliseconds total) {
  return Limits{stall, total, [] { return Served{servedStart, servedInterrupt}; }};
}

// A stall far longer than the limits under test, and than a check that waits for them.
constexpr std::chrono::seconds longStall{30};

// A call on a thread of its own, as the kernel's request served by another
// thread; its interrupt flag is raised by Interrupt.
class Request {
 public:
  // interrupted: the kernel interrupted the request before it was served.
  explicit Request(std::function<int()> call, bool interrupted = false)
      : interrupt_(interrupted), thread_([this, call = std::move(call)] {
          servedStart = std::chrono::steady_clock::now();
          servedInterrupt = &interrupt_;
          result_ = call();
          done_ = true;
        }) {}
  ~Request() { Join(); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  void Interrupt() { interrupt_ = true; }
  bool Done() const { return done_; }
  // Whether the call returned within a margin far wider than it needs.
  bool Answered() {
    return WaitFor([this] { return done_.load(); }, std::chrono::seconds(20));
  }
  int Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> interrupt_{false};
  std::atomic<bool> done_{false};
  int result_ = -1;
  std::thread thread_;
};

// The client of the process's session, which the fixture gives an API key.
support::Result<std::shared_ptr<sdk::APIClient>> processClient(const Call&) { return cmd::NewConsoleClientForFuse(); }

class VeskfsTest : public cmd::vesk::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    projectId = rest.AddProject("p1");
    cache = std::make_unique<Cache>(processClient, projectId, privateMode, support::fusekit::RootIno, clock());
    root = std::make_unique<VeskRoot>(*cache);
  }

  // A cache of the same project that keeps at most unheldLimit entries no
  // node holds, with those limits, that clock and that client.
  void Recreate(size_t unheldLimit, Limits limits = {}, std::optional<Clock> withClock = std::nullopt,
                std::optional<ClientSource> client = std::nullopt) {
    nodes.reset();
    root.reset();
    cache =
        std::make_unique<Cache>(client ? std::move(*client) : source, projectId, privateMode, support::fusekit::RootIno,
                                withClock ? *withClock : clock(), unheldLimit, std::move(limits));
    root = std::make_unique<VeskRoot>(*cache);
    nodes = std::make_unique<fk::NodeTable>();
  }

  // A lookup of name in the root as the kernel's LOOKUP reaches it: the
  // reply's node goes into the node table with the entry's hold. 0 on failure.
  uint64_t KernelLookup(const std::string& name) {
    fk::Entry e;
    if (root->Lookup({fk::RootIno, ""}, name, e) != 0) return 0;
    nodes->Remember(*nodes->Find(fk::RootIno), name, e.ino, e.dir, e.hold);
    return e.ino;
  }

  // The whole file read through a read handle of the node.
  std::string ReadBack(uint64_t ino, const std::string& path) {
    fk::FileHandle fh = 0;
    if (int err = root->Open({ino, path}, O_RDONLY, fh)) return "<open: " + std::to_string(err) + ">";
    std::string out;
    for (uint64_t at = 0;;) {
      fk::ReadResult r;
      if (int err = root->Read({ino, path}, fh, 4096, at, r)) {
        if (r.done) r.done();
        out = "<read: " + std::to_string(err) + ">";
        break;
      }
      const size_t n = r.data.size();
      out.append(r.data.data(), n);
      if (r.done) r.done();
      if (n == 0) break;
      at += n;
    }
    root->Release({ino, path}, fh);
    return out;
  }

  size_t finds(const std::string& name) const {
    size_t n = 0;
    for (const auto& r : lists()) n += r.QueryValue("filename") == std::optional<std::string>(name) ? 1 : 0;
    return n;
  }

  Clock clock() {
    return Clock{[this] { return now; }, [] { return int64_t{1700000000}; },
                 [this](std::chrono::seconds s, const Call&) { waits.push_back(s.count()); }};
  }

  std::vector<testsupport::FakeRequest> lists() const {
    return rest.RequestsTo("GET", "/vesk/rest/api/projects/" + projectId + "/data");
  }
  size_t gets(const std::string& id) const {
    return rest.RequestsTo("GET", "/vesk/rest/api/projects/" + projectId + "/data/" + id).size();
  }

  // The names a full listing of path gives, and its errno.
  std::vector<std::string> listing(const std::string& path, int* err = nullptr) {
    std::unique_ptr<support::fusekit::DirStream> stream;
    int rc = root->Readdir({0, path}, stream);
    if (err != nullptr) *err = rc;
    std::vector<std::string> names;
    while (stream && stream->HasNext()) {
      support::fusekit::DirEntry e;
      rc = stream->Next(e);
      if (rc != 0) {
        if (err != nullptr) *err = rc;
        break;
      }
      names.push_back(e.name);
    }
    return names;
  }

  // Where the caches that Recreate makes get their client.
  ClientSource source = processClient;
  std::string projectId;
  testsupport::FakeStore store{rest};
  SteadyTime now{};
  std::vector<int64_t> waits;
  std::unique_ptr<Cache> cache;
  std::unique_ptr<VeskRoot> root;
  std::unique_ptr<fk::NodeTable> nodes = std::make_unique<fk::NodeTable>();  // let go before the cache
  Context ctx;

  void TearDown() override {
    nodes.reset();
    ClientTest::TearDown();
  }
};

TEST_F(VeskfsTest, RootAndInodeNumbers) {
  auto rootEntry = cache->GetVeskFileForInode(ctx, support::fusekit::RootIno);
  ASSERT_TRUE(rootEntry);
  EXPECT_EQ(rootEntry->inode, rootInode);
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, rootInode));
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/")->inode, rootInode);

  store.AddFile(projectId, "/a.txt", 5);
  store.AddFile(projectId, "/b.txt", 6);
  auto a = cache->GetVeskFileForName(ctx, "a.txt");
  auto b = cache->GetVeskFileForName(ctx, "/b.txt");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->inode, 3u);
  EXPECT_EQ(b->inode, 4u);
  EXPECT_EQ(a->Read().size, 5u);
  // Listed again: the same numbers, fresh records.
  listing("");
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/a.txt")->inode, 3u);
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/b.txt")->inode, 4u);

  // Unknown names are asked for each time.
  const size_t before = lists().size();
  EXPECT_FALSE(cache->GetVeskFileForName(ctx, "/nope"));
  EXPECT_FALSE(cache->GetVeskFileForName(ctx, "/nope"));
  EXPECT_EQ(lists().size(), before + 2);
}

TEST_F(VeskfsTest, AFileNameWinsOverAFolderOfTheSameName) {
  sdk::DataDetails file;
  file.SetPath("/x");
  sdk::DataDetails folder;
  folder.SetPath("/x/");
  auto d = cache->AddFolder(ctx, folder, "fol-1", "/x");
  auto f = cache->AddFile(ctx, file, "fil-1", "/x");
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/x")->dataId, "fil-1");
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/x/")->dataId, "fol-1");
  EXPECT_NE(d->inode, f->inode);
}

TEST_F(VeskfsTest, ServerPathPrefix) {
  sdk::DataDetails folder;
  folder.SetPath("/x/a/");
  auto a = cache->AddFolder(ctx, folder, "fol-a", "/a");
  EXPECT_EQ(a->serverPathPrefix, "/x");
  EXPECT_EQ(cache->GetServerPath("/a/c"), "/x/a/");
  EXPECT_EQ(cache->GetServerPath("/a/"), "/x/a/");
  EXPECT_EQ(cache->GetServerPath("/c"), "/");
  sdk::DataDetails file;
  file.SetPath("/x/a/b.txt");
  EXPECT_EQ(cache->AddFile(ctx, file, "fil-b", "/a/b.txt")->serverPathPrefix, "/x");
  EXPECT_EQ(cache->AddFile(ctx, sdk::DataDetails{}, "fil-c", "/c")->serverPathPrefix, "");
}

TEST_F(VeskfsTest, RefreshAfterTenSeconds) {
  std::string id = store.AddFile(projectId, "/a.txt", 5);
  auto a = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(a);
  store.SetContent(projectId, id, "0123456789");

  struct Step {
    std::chrono::milliseconds age;
    size_t gets;
    uint64_t size;
  };
  const Step steps[] = {{std::chrono::milliseconds(9900), 0, 5},
                        {std::chrono::milliseconds(10000), 1, 10},
                        {std::chrono::milliseconds(15000), 1, 10}};
  const SteadyTime filed = now;
  for (const Step& s : steps) {
    now = filed + s.age;
    auto again = cache->GetVeskFileForInode(ctx, a->inode);
    ASSERT_TRUE(again);
    EXPECT_EQ(gets(id), s.gets) << s.age.count();
    EXPECT_EQ(again->Read().size, s.size) << s.age.count();
  }

  // The root is never read again.
  now += std::chrono::hours(1);
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, rootInode));
}

TEST_F(VeskfsTest, FailedRefreshKeepsValuesAndMissingItemLeaves) {
  std::string id = store.AddFile(projectId, "/a.txt", 5);
  auto a = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(a);
  now += std::chrono::seconds(10);
  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data/" + id;
  rest.Script("GET", path, {FakeReply::Problem(503, "Service Unavailable", "busy", "r")});
  auto kept = cache->GetVeskFileForInode(ctx, a->inode);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Read().size, 5u);
  // Tried again at the next use; a 404 takes the entry out.
  rest.Script("GET", path, {FakeReply::Problem(404, "Not Found", "gone", "r")});
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, a->inode));
  EXPECT_EQ(gets(id), 2u);
  fk::Attr attr;
  EXPECT_EQ(root->Getattr({a->inode, "a.txt"}, std::nullopt, attr), ENOENT);
}

TEST_F(VeskfsTest, DeleteRemovesTheItemAndWhatIsCachedBelowIt) {
  store.AddFolder(projectId, "/d/");
  store.AddFile(projectId, "/d/in.txt", 1);
  auto d = cache->GetVeskFileForName(ctx, "/d");
  auto in = cache->GetVeskFileForName(ctx, "/d/in.txt");
  ASSERT_TRUE(d && in);
  const size_t names = cache->NameCount();
  EXPECT_EQ(cache->Delete(ctx, *d, "/d"), 0);
  EXPECT_EQ(waits, (std::vector<int64_t>{3}));
  EXPECT_EQ(cache->NameCount(), names - 2);
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, in->inode));
  // Found again later: a new number.
  store.AddFolder(projectId, "/d/");
  EXPECT_GT(cache->GetVeskFileForName(ctx, "/d")->inode, in->inode);
}

TEST_F(VeskfsTest, DeleteErrors) {
  std::string id = store.AddFile(projectId, "/a.txt", 1);
  auto a = cache->GetVeskFileForName(ctx, "/a.txt");
  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data/" + id + ":delete";
  rest.Script("POST", path, {FakeReply::Problem(500, "Internal Server Error", "boom", "r")});
  EXPECT_EQ(cache->Delete(ctx, *a, "/a.txt"), EIO);
  EXPECT_TRUE(cache->GetVeskFileForName(ctx, "/a.txt"));
  EXPECT_TRUE(waits.empty());
  rest.Script("POST", path, {FakeReply::Problem(404, "Not Found", "Could not find data with ID " + id, "r")});
  EXPECT_EQ(cache->Delete(ctx, *a, "/a.txt"), 0);
  EXPECT_EQ(cache->NameCount(), 1u);
}

TEST_F(VeskfsTest, CreateSendsTheParentAndMapsRefusals) {
  store.AddFolder(projectId, "/d/");
  auto d = cache->GetVeskFileForName(ctx, "/d");
  auto rootEntry = cache->GetVeskFileForInode(ctx, rootInode);
  auto [top, e1] = cache->MakeDirectory(ctx, *rootEntry, "top", "/");
  ASSERT_EQ(e1, 0);
  EXPECT_TRUE(top->folder);
  auto [inner, e2] = cache->MakeDirectory(ctx, *d, "inner", "/d");
  ASSERT_EQ(e2, 0);
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/d/inner/")->inode, inner->inode);
  auto creates = rest.RequestsTo("POST", "/vesk/rest/api/projects/" + projectId + "/data");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_NE(creates[0].body.find(R"("folderPath":"/")"), std::string::npos) << creates[0].body;
  EXPECT_EQ(creates[0].body.find("folderId"), std::string::npos);
  EXPECT_NE(creates[1].body.find(R"("folderId":")" + d->dataId), std::string::npos) << creates[1].body;
  EXPECT_EQ(creates[1].body.find("folderPath"), std::string::npos);

  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data";
  rest.Script("POST", path,
              {FakeReply::Problem(400, "Bad Request", "VESK_DATA_115 name exists", "r"),
               FakeReply::Problem(500, "Internal Server Error", "boom", "r")});
  fk::Entry out;
  EXPECT_EQ(root->Mkdir({1, ""}, "x", 0777, out), EPERM);
  EXPECT_EQ(root->Mkdir({1, ""}, "x", 0777, out), EIO);
  EXPECT_EQ(root->Mkdir({999, "nowhere"}, "x", 0777, out), ENOENT);
}

TEST_F(VeskfsTest, DirectoryPages) {
  struct Case {
    int items;
    size_t requests;
  };
  const Case cases[] = {{0, 1}, {999, 1}, {1000, 2}, {2500, 3}};
  for (const Case& c : cases) {
    std::string folder = "/f";
    folder.append(std::to_string(c.items)).push_back('/');
    store.AddFolder(projectId, folder);
    for (int i = 0; i < c.items; ++i) store.AddFile(projectId, folder + "n" + std::to_string(100000 + i));
    const size_t before = lists().size();
    auto names = listing(folder);
    auto sent = lists();
    EXPECT_EQ(names.size(), static_cast<size_t>(c.items));
    ASSERT_EQ(sent.size() - before, c.requests) << c.items;
    for (size_t i = before; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].QueryValue("pageOffset"), std::to_string((i - before) * 1000));
      EXPECT_EQ(sent[i].QueryValue("pageSize"), "1000");
      EXPECT_EQ(sent[i].QueryValue("sort"), "path");
      EXPECT_EQ(sent[i].QueryValue("parentFolderPath"), folder);
    }
    if (c.items > 0) {
      const std::string lastName = std::string("n") + std::to_string(100000 + c.items - 1);
      EXPECT_EQ(names.back(), lastName);
    }
  }
}

TEST_F(VeskfsTest, DirectoryStreamTagsAndForeignPaths) {
  store.AddDataJson(projectId, R"({"id":"fil-t","details":{"timeCreated":"2024-03-01T12:00:00Z",
      "timeModified":"2024-03-01T12:00:00Z","tenantId":"t","owningProjectId":"p","name":"t.txt","path":"/t.txt",
      "status":"AVAILABLE","dataType":"FILE","tags":{"userTags":["u1","u2"],"technicalTags":[]}}})");
  store.AddDataJson(projectId, R"({"id":"fil-bad","details":{"timeCreated":"2024-03-01T12:00:00Z",
      "timeModified":"2024-03-01T12:00:00Z","tenantId":"t","owningProjectId":"p","name":"../x","path":"/../x",
      "status":"AVAILABLE","dataType":"FILE","tags":{}}})");
  auto names = listing("");
  EXPECT_EQ(names, (std::vector<std::string>{"t.txt"}));
  EXPECT_EQ(lists().back().QueryValue("parentFolderPath"), "/");
  auto t = cache->GetVeskFileForName(ctx, "/t.txt");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Read().usertags, "u1,u2");
  EXPECT_EQ(t->Read().techtags, "");
}

// A lookup reply is outside input: an item with a name that is no single
// element is not filed (an empty one would land on the folder's own key), and
// only an item of the name looked up answers the lookup.
TEST_F(VeskfsTest, LookupRepliesOnlyFileProperNames) {
  store.AddFolder(projectId, "/f/");
  auto folder = cache->GetVeskFileForName(ctx, "/f/");
  ASSERT_TRUE(folder && folder->folder);
  auto item = [](const std::string& id, const std::string& name, const std::string& path) {
    return R"({"data":{"id":")" + id +
           R"(","details":{"timeCreated":"2024-03-01T12:00:00Z",)"
           R"("timeModified":"2024-03-01T12:00:00Z","tenantId":"t","owningProjectId":"p","name":")" +
           name + R"(","path":")" + path + R"(","status":"AVAILABLE","dataType":"FILE","tags":{}}}})";
  };
  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data";
  rest.Script("GET", path,
              {FakeReply::Json(R"({"items":[)" + item("fil-e", "", "/f/") + "," + item("fil-d", "..", "/f/..") + "," +
                               item("fil-o", "other.txt", "/f/other.txt") + "]}")});
  EXPECT_FALSE(cache->GetVeskFileForName(ctx, "/f/a.txt"));
  auto again = cache->GetVeskFileForName(ctx, "/f/");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->folder);
  EXPECT_EQ(again->inode, folder->inode);
  EXPECT_EQ(again->dataId, folder->dataId);
  auto other = cache->GetVeskFileForName(ctx, "/f/other.txt");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->dataId, "fil-o");
}

TEST_F(VeskfsTest, DirectoryStreamFailures) {
  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data";
  store.AddFolder(projectId, "/big/");
  for (int i = 0; i < 1000; ++i) store.AddFile(projectId, "/big/n" + std::to_string(1000 + i));
  int open = 0;
  auto stream = NewVeskDirStream(ctx, *cache, "big", open);
  ASSERT_EQ(open, 0);
  ASSERT_TRUE(stream);
  // The second page fails: the entry that needed it is lost and the stream ends.
  rest.Script("GET", path, {FakeReply::Problem(500, "Internal Server Error", "boom", "r")});
  support::fusekit::DirEntry e;
  int rc = 0;
  size_t given = 0;
  while (stream->HasNext() && (rc = stream->Next(e)) == 0) ++given;
  EXPECT_EQ(rc, EIO);
  EXPECT_EQ(given, 999u);
  EXPECT_FALSE(stream->HasNext());

  // A failed first page: no stream.
  rest.Script("GET", path, {FakeReply::Problem(500, "Internal Server Error", "boom", "r")});
  int err = 0;
  EXPECT_TRUE(listing("", &err).empty());
  EXPECT_EQ(err, EIO);
}

TEST_F(VeskfsTest, AttributesAndRefusals) {
  std::string id = store.AddDataJson(projectId, R"({"id":"fil-x","details":{"timeCreated":"2024-03-01T12:00:00Z",
      "timeModified":"2024-03-02T12:00:00Z","tenantId":"t","owningProjectId":"p","name":"x","path":"/x",
      "fileSizeInBytes":5,"status":"AVAILABLE","dataType":"FILE","tags":{"technicalTags":["a","b"]}}})");
  listing("");
  fk::Entry x;
  ASSERT_EQ(root->Lookup({1, ""}, "x", x), 0);
  EXPECT_FALSE(x.dir);
  EXPECT_EQ(x.attr.size, 5u);
  EXPECT_EQ(x.attr.mode, 0700u);
  EXPECT_EQ(x.attr.mtime, 1709380800u);
  EXPECT_EQ(x.attr.ctime, 1709294400u);
  const fk::Node node{x.ino, "x"};

  fk::Attr rootAttr;
  ASSERT_EQ(root->Getattr({1, ""}, std::nullopt, rootAttr), 0);
  EXPECT_EQ(rootAttr.mtime, 1700000000u);
  EXPECT_EQ(rootAttr.size, 0u);

  char buf[64];
  size_t len = 0;
  EXPECT_EQ(root->Getxattr(node, "veskfs.tech", std::span<char>(buf, 0), len), ERANGE);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(root->Getxattr(node, "veskfs.tech", std::span<char>(buf, 2), len), ERANGE);
  ASSERT_EQ(root->Getxattr(node, "veskfs.tech", buf, len), 0);
  EXPECT_EQ(std::string(buf, len), "a,b");
  EXPECT_EQ(root->Getxattr(node, "veskfs.user", buf, len), ENODATA);
  EXPECT_EQ(root->Getxattr(node, "veskfs.other", buf, len), ENODATA);
  const size_t before = rest.Requests().size();
  EXPECT_EQ(root->Getxattr({424242, "y"}, "user.other", buf, len), ENODATA);
  EXPECT_EQ(rest.Requests().size(), before);
  ASSERT_EQ(root->Getxattr({1, ""}, "veskfs.dataid", buf, len), 0);
  EXPECT_EQ(len, 0u);
  ASSERT_EQ(root->Listxattr(node, buf, len), 0);
  EXPECT_EQ(std::string(buf, len), std::string("veskfs.dataid\0veskfs.tech\0", 26));
  EXPECT_EQ(root->Listxattr(node, std::span<char>(buf, 10), len), ERANGE);
  EXPECT_EQ(len, 26u);

  fk::Attr after;
  EXPECT_EQ(root->Setattr(node, {3, false}, std::nullopt, after), EPERM);
  EXPECT_EQ(root->Setattr(node, {5, true}, std::nullopt, after), 0);
  EXPECT_EQ(after.size, 5u);

  fk::StatFs fs;
  ASSERT_EQ(root->Statfs(node, fs), 0);
  EXPECT_EQ(fs.blockSize, 1u << 20);
  EXPECT_EQ(fs.files, uint64_t{1} << 32);
  EXPECT_EQ(root->Access({424242, "nothing"}, 0), ENOENT);
  EXPECT_EQ(root->Access(node, 0), 0);
}

TEST_F(VeskfsTest, RmdirOnlyOfEmptyFolders) {
  store.AddFolder(projectId, "/full/");
  store.AddFile(projectId, "/full/a", 1);
  store.AddFolder(projectId, "/empty/");
  store.AddFile(projectId, "/f", 1);
  EXPECT_EQ(root->Rmdir({1, ""}, "full"), ENOTEMPTY);
  auto probes = lists();
  EXPECT_EQ(probes.back().QueryValue("pageSize"), "1");
  EXPECT_EQ(probes.back().QueryValue("parentFolderPath"), "/full/");
  EXPECT_EQ(store.DataIds(projectId).size(), 4u);
  EXPECT_EQ(root->Rmdir({1, ""}, "f"), ENOTDIR);
  EXPECT_EQ(root->Unlink({1, ""}, "empty"), EISDIR);
  EXPECT_EQ(root->Rmdir({1, ""}, "empty"), 0);
  EXPECT_EQ(root->Unlink({1, ""}, "f"), 0);
  EXPECT_EQ(root->Unlink({1, ""}, "f"), ENOENT);
  EXPECT_EQ(store.DataIds(projectId).size(), 2u);
}

// The platform records an uploaded file's size some time after the upload:
// until it reports the item AVAILABLE with a size from the upload on, the
// size and time that the upload gave the entry stand, through listings
// (which file fresh records) and refreshes alike, and the bytes read back.
TEST_F(VeskfsTest, UploadedContentsStandUntilTheServiceReportsThem) {
  const std::string id = store.AddFile(projectId, "/new.txt", 0, "PARTIAL");
  ASSERT_TRUE(store.PatchData(projectId, id, R"({"details":{"fileSizeInBytes":null}})"));
  const uint64_t ino = KernelLookup("new.txt");
  ASSERT_NE(ino, 0u);
  const uint64_t uploaded = 1709294400 + 3600;  // an hour after the item was made
  const std::string bytes = "0123456789";
  rest.SetDownload(id, bytes);
  cache->SetContents(ctx, ino, bytes.size(), uploaded);

  struct Report {
    const char* what;
    const char* patch;
    uint64_t size;
    uint64_t mtime;
  };
  const Report reports[] = {
      {"PARTIAL without a size", "{}", 10, uploaded},
      {"AVAILABLE without a size", R"({"details":{"status":"AVAILABLE"}})", 10, uploaded},
      {"PARTIAL with a size", R"({"details":{"status":"PARTIAL","fileSizeInBytes":0}})", 10, uploaded},
      {"AVAILABLE, modified before the upload", R"({"details":{"status":"AVAILABLE","fileSizeInBytes":0}})", 10,
       uploaded},
      {"AVAILABLE with the upload's size",
       R"({"details":{"status":"AVAILABLE","fileSizeInBytes":10,"timeModified":"2024-03-01T13:00:05Z"}})", 10,
       uploaded + 5},
      {"changed on the platform later",
       R"({"details":{"status":"AVAILABLE","fileSizeInBytes":4,"timeModified":"2024-03-01T14:00:00Z"}})", 4,
       uploaded + 3600},
      {"then PARTIAL again: the service's values now stand",
       R"({"details":{"status":"PARTIAL","fileSizeInBytes":null}})", 0, uploaded + 3600},
  };
  for (const Report& r : reports) {
    ASSERT_TRUE(store.PatchData(projectId, id, r.patch)) << r.what;
    if (r.size == 4) rest.SetDownload(id, "abcd");
    // A listing files a fresh record under the same number.
    EXPECT_EQ(listing(""), (std::vector<std::string>{"new.txt"})) << r.what;
    fk::Attr a;
    ASSERT_EQ(root->Getattr({ino, "new.txt"}, std::nullopt, a), 0) << r.what;
    EXPECT_EQ(a.size, r.size) << r.what << ", listed";
    EXPECT_EQ(a.mtime, r.mtime) << r.what << ", listed";
    if (r.size == 10) {
      EXPECT_EQ(ReadBack(ino, "new.txt"), bytes) << r.what;
    }
    // The refresh of the entry, once it is due, reads the same report.
    const size_t before = gets(id);
    now += refreshAge;
    ASSERT_EQ(root->Getattr({ino, "new.txt"}, std::nullopt, a), 0) << r.what;
    EXPECT_EQ(gets(id), before + 1) << r.what;
    EXPECT_EQ(a.size, r.size) << r.what << ", refreshed";
    EXPECT_EQ(a.mtime, r.mtime) << r.what << ", refreshed";
    if (r.size == 4) {
      EXPECT_EQ(ReadBack(ino, "new.txt"), "abcd") << r.what;
    }
  }
}

// A read's fill on the read pool whose URL renewal the service holds back:
// the release of the handle stops the renewal with the fill (its cancel
// flag) rather than waiting for the service, and the read ends with it.
TEST_F(VeskfsTest, AReleaseEndsAFillWhoseUrlRenewalIsHeldBack) {
  const std::string id = store.AddFile(projectId, "/f.bin", 0);
  store.SetContent(projectId, id, testsupport::RandomBytes(6 << 20, 41));
  store.SetDownloadUrlTtl(std::chrono::seconds(-5));  // every URL handed out has expired
  const uint64_t ino = KernelLookup("f.bin");
  ASSERT_NE(ino, 0u);
  fk::FileHandle fh = 0;
  ASSERT_EQ(root->Open({ino, "f.bin"}, O_RDONLY, fh), 0);
  const std::string urls = "/vesk/rest/api/projects/" + projectId + "/data/" + id + ":createDownloadUrl";
  HeldReply held(R"({"url":"http://127.0.0.1:1/never"})");
  rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}:createDownloadUrl", {held.Reply()});
  Request read([&] {
    fk::ReadResult r;
    const int err = root->Read({ino, "f.bin"}, fh, 128 << 10, 0, r);
    if (r.done) r.done();
    return err;
  });
  // The fill's GET was refused, and its renewal waits on the service.
  ASSERT_TRUE(WaitFor([&] { return rest.RequestsTo("POST", urls).size() == 2; }));
  Request release([&] { return root->Release({ino, "f.bin"}, fh); });
  EXPECT_TRUE(release.Answered()) << "the release waits for the renewal";
  EXPECT_TRUE(read.Answered());
  held.Open();
  EXPECT_EQ(release.Join(), 0);
  EXPECT_EQ(read.Join(), EIO);
}

// The entries follow the kernel's nodes: an entry leaves when the kernel
// forgets its last node (its key too, so the path found again gets a new
// number), while a held one keeps its number through listings; one whose
// upload the service has not reported yet stays; the root always does.
TEST_F(VeskfsTest, EntriesLeaveWhenTheKernelForgetsThem) {
  for (const char* name : {"/a.txt", "/b.txt", "/c.txt"}) store.AddFile(projectId, name, 1);
  listing("");
  const size_t baseline = cache->InodeCount() - 3;  // the root's two records
  const uint64_t a = KernelLookup("a.txt");
  const uint64_t b = KernelLookup("b.txt");
  const uint64_t c = KernelLookup("c.txt");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(KernelLookup("a.txt"), a) << "a second lookup of the same node";
  EXPECT_EQ(finds("a.txt"), 0u) << "the listing filed them";

  nodes->Forget(a, 1);
  EXPECT_EQ(cache->InodeCount(), baseline + 3) << "a has a lookup left";
  nodes->Forget(a, 1);
  EXPECT_EQ(cache->InodeCount(), baseline + 2);
  EXPECT_EQ(cache->NameCount(), 3u);
  fk::Attr attr;
  EXPECT_EQ(root->Getattr({b, "b.txt"}, std::nullopt, attr), 0);

  // Listed again, the held ones keep their numbers; the forgotten path gets a new one.
  listing("");
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/b.txt")->inode, b);
  EXPECT_GT(cache->GetVeskFileForName(ctx, "/a.txt")->inode, c);

  // Contents uploaded through the mount and not yet reported keep c cached.
  cache->SetContents(ctx, c, 7, 1709294400 + 60);
  store.PatchData(projectId, store.DataIds(projectId)[2], R"({"details":{"status":"PARTIAL","fileSizeInBytes":null}})");
  nodes->Forget(c, 1);
  nodes->Forget(b, 1);
  EXPECT_EQ(KernelLookup("c.txt"), c);
  EXPECT_EQ(finds("c.txt"), 0u);
  ASSERT_EQ(root->Getattr({c, "c.txt"}, std::nullopt, attr), 0);
  EXPECT_EQ(attr.size, 7u);
  EXPECT_GT(KernelLookup("b.txt"), c) << "b left with its last node";

  // The root stays whatever the kernel forgets.
  nodes->Forget(fk::RootIno, 100);
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, fk::RootIno));
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, rootInode));
}

// A listing hands out numbers for items the kernel may never look up: at
// most the limit of them stay, the most recently filed; a lookup of one of
// those costs no request, of one gone a lookup on the service (and a new
// number). Held entries do not count towards the limit.
TEST_F(VeskfsTest, EntriesNoNodeHoldsStayWithinTheirLimit) {
  Recreate(5);
  store.AddFolder(projectId, "/many/");
  for (int i = 0; i < 20; ++i) store.AddFile(projectId, "/many/f" + std::to_string(100 + i), i);
  const uint64_t many = KernelLookup("many");
  ASSERT_NE(many, 0u);
  const size_t withRoot = cache->InodeCount();  // the root's records and the held folder
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(listing("many").size(), 20u);
    EXPECT_EQ(cache->InodeCount(), withRoot + 5) << round;
    EXPECT_EQ(cache->NameCount(), withRoot - 1 + 5) << round;
  }
  const size_t before = lists().size();
  auto last = cache->GetVeskFileForName(ctx, "/many/f119");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Read().size, 19u);
  EXPECT_EQ(lists().size(), before) << "kept from the listing";
  auto first = cache->GetVeskFileForName(ctx, "/many/f100");
  ASSERT_TRUE(first);
  EXPECT_EQ(lists().size(), before + 1) << "asked for again";
  EXPECT_GT(first->inode, last->inode);
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, many)) << "the held folder stays";
}

// A walk that reads a folder whole and then looks up its items in listing
// order (find, du) asks the service only for the items the limit pushed out:
// what a lookup files pushes out nothing.
TEST_F(VeskfsTest, AWalkInListingOrderMissesOnlyWhatTheLimitPushedOut) {
  Recreate(5);
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.emplace_back("s");
    names.back() += std::to_string(100 + i);
    store.AddFile(projectId, "/" + names.back(), i);
  }
  EXPECT_EQ(listing(""), names);
  const size_t before = lists().size();
  for (const std::string& name : names) ASSERT_NE(KernelLookup(name), 0u) << name;
  EXPECT_EQ(lists().size() - before, 7u);
}

// An entry that leaves between a lookup and the hold that its reply takes is
// filed again under its number: the kernel never holds a number without an entry.
TEST_F(VeskfsTest, AHoldFilesAgainAnEntryThatJustLeft) {
  Recreate(1);
  store.AddFile(projectId, "/x.txt", 3);
  store.AddFile(projectId, "/y.txt", 4);
  auto x = cache->GetVeskFileForName(ctx, "/x.txt");
  ASSERT_TRUE(x);
  EXPECT_EQ(listing(""), (std::vector<std::string>{"x.txt", "y.txt"}));  // y pushes x out
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, x->inode));
  auto hold = cache->Hold(x.file);
  auto again = cache->GetVeskFileForInode(ctx, x->inode);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Read().size, 3u);
  EXPECT_EQ(cache->GetVeskFileForName(ctx, "/x.txt")->inode, x->inode);
  hold.reset();
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, x->inode)) << "gone with its last hold";
  // A hold that outlives its entry's deletion lets go of nothing else.
  auto y = cache->GetVeskFileForName(ctx, "/y.txt");
  hold = cache->Hold(y.file);
  ASSERT_EQ(cache->Delete(ctx, *y, "/y.txt"), 0);
  hold.reset();
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, y->inode));
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, rootInode));
}

// Lookups, forgets and listings from several threads at once: whatever the
// interleaving, every node the kernel still holds has its entry, and once
// every node is forgotten only the unheld limit stays.
TEST_F(VeskfsTest, ConcurrentLookupsForgetsAndListingsKeepHeldEntries) {
  Recreate(8);
  for (int i = 0; i < 30; ++i) store.AddFile(projectId, "/n" + std::to_string(10 + i), i);
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        std::string name("n");
        name += std::to_string(10 + (round * 7 + t * 3) % 30);
        if (t == 0 && round % 10 == 0) {
          listing("");
          continue;
        }
        const uint64_t ino = KernelLookup(name);
        if (ino == 0 || !cache->GetVeskFileForInode(ctx, ino)) ++missing;
        nodes->Forget(ino, 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_LE(cache->InodeCount(), 2u + 8u);
}

// A refusal is told by the service's message in its problem (title or
// detail), whatever else the error's text holds.
TEST_F(VeskfsTest, RefusalsAreJudgedByTheServicesMessage) {
  const std::string id = store.AddFile(projectId, "/a.txt", 1);
  auto a = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(a);
  const std::string path = "/vesk/rest/api/projects/" + projectId + "/data/" + id + ":delete";
  rest.Script("POST", path,
              {FakeReply::Problem(500, "Internal Server Error", "boom", "Could not find data with ID " + id),
               FakeReply::Problem(404, "Could not find data with ID " + id, "", "r")});
  EXPECT_EQ(cache->Delete(ctx, *a, "/a.txt"), EIO) << "only the reference says so";
  EXPECT_TRUE(cache->GetVeskFileForInode(ctx, a->inode));
  EXPECT_EQ(cache->Delete(ctx, *a, "/a.txt"), 0) << "the title says so";
  EXPECT_FALSE(cache->GetVeskFileForInode(ctx, a->inode));

  const std::string create = "/vesk/rest/api/projects/" + projectId + "/data";
  rest.Script("POST", create,
              {FakeReply::Problem(400, "Bad Request", "boom", "VESK_DATA_115"),
               FakeReply::Problem(409, "VESK_DATA_115", "", "r")});
  fk::Entry out;
  EXPECT_EQ(root->Mkdir({fk::RootIno, ""}, "x", 0777, out), EIO);
  EXPECT_EQ(root->Mkdir({fk::RootIno, ""}, "x", 0777, out), EPERM);
}

// Only the service's answer without the name is "no such file": a lookup
// that gets no answer fails with EIO and caches nothing, a create then makes
// no item, and a name that the service holds is not created a second time.
TEST_F(VeskfsTest, AServiceFailureIsNoMissingFile) {
  store.AddFile(projectId, "/a.txt", 5);
  const std::string data = "/vesk/rest/api/projects/" + projectId + "/data";
  const std::string route = "/vesk/rest/api/projects/{projectId}/data";
  const size_t names = cache->NameCount();
  fk::Entry e;
  fk::FileHandle fh = 0;
  const FakeReply failures[] = {FakeReply::Problem(500, "Internal Server Error", "boom"),
                                FakeReply::Problem(503, "Service Unavailable", "busy")};
  for (const FakeReply& failure : failures) {
    rest.Script("GET", route, {failure, failure, failure});
    EXPECT_EQ(root->Lookup({fk::RootIno, ""}, "a.txt", e), EIO) << failure.status;
    EXPECT_EQ(root->Create({fk::RootIno, ""}, "a.txt", O_WRONLY, 0600, e, fh), EIO) << failure.status;
    EXPECT_EQ(root->Mkdir({fk::RootIno, ""}, "a.txt", 0700, e), EIO) << failure.status;
    EXPECT_EQ(cache->NameCount(), names) << failure.status;
  }
  EXPECT_TRUE(rest.RequestsTo("POST", data).empty());

  // Answered: the name found is taken, one the answer lacks is missing.
  EXPECT_EQ(root->Create({fk::RootIno, ""}, "a.txt", O_WRONLY, 0600, e, fh), EEXIST);
  EXPECT_EQ(root->Mkdir({fk::RootIno, ""}, "a.txt", 0700, e), EEXIST);
  EXPECT_TRUE(rest.RequestsTo("POST", data).empty());
  EXPECT_EQ(root->Lookup({fk::RootIno, ""}, "nope", e), ENOENT);
  EXPECT_EQ(root->Lookup({fk::RootIno, ""}, "a.txt", e), 0);
  // A name that the service refuses as taken.
  rest.Script("POST", route, {FakeReply::Problem(409, "Conflict", "exists")});
  EXPECT_EQ(root->Create({fk::RootIno, ""}, "b.txt", O_WRONLY, 0600, e, fh), EEXIST);
  EXPECT_EQ(store.DataIds(projectId).size(), 1u);
}

// Two mounts that create one name at the same moment each make an item; each
// looks the name up again after its create, and the newer item (by creation
// time; on equal times both) is deleted by the mount that made it, whose
// create fails with EEXIST. The other mount's item is made here before ours,
// or after it, unseen by the lookup that precedes the create.
TEST_F(VeskfsTest, TwoItemsMadeForOneNameLeaveTheOlder) {
  struct Case {
    const char* what;
    const char* created;  // the other item's creation time; ours is 2024-03-01T12:00:00Z
    const char* type;
    int err;
  };
  const Case cases[] = {
      {"the other is older", "2024-03-01T11:59:59.5Z", "FILE", EEXIST},
      {"the other is newer", "2024-03-01T12:00:00.25Z", "FILE", 0},
      {"made at the same time", "2024-03-01T12:00:00Z", "FILE", EEXIST},
      {"a folder of that name", "2024-03-01T11:00:00Z", "FOLDER", 0},
  };
  const std::string route = "/vesk/rest/api/projects/{projectId}/data";
  auto root = cache->GetVeskFileForInode(ctx, rootInode);
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "race" + std::to_string(k++) + ".txt";
    const bool folder = std::string(c.type) == "FOLDER";
    const std::string other = store.AddDataJson(
        projectId, std::string(R"({"details":{"timeCreated":")") + c.created +
                       R"(","timeModified":"2024-03-01T12:00:00Z","tenantId":"t","owningProjectId":"p","name":")" +
                       name + R"(","path":"/)" + name + (folder ? "/" : "") + R"(","status":"PARTIAL","dataType":")" +
                       c.type + R"(","tags":{}}})");
    // The lookup before the create does not see it yet.
    rest.Script("GET", route, {FakeReply::Json(R"({"items":[]})")});
    const size_t before = store.DataIds(projectId).size();
    auto [file, err] = cache->MakeFile(ctx, *root, name, "/");
    EXPECT_EQ(err, c.err);
    const auto ids = store.DataIds(projectId);
    if (c.err == 0) {
      ASSERT_TRUE(file);
      EXPECT_EQ(ids.size(), before + 1);
      EXPECT_EQ(ids.back(), file->dataId);
    } else {
      EXPECT_FALSE(file);
      EXPECT_EQ(ids.size(), before) << "the new item is deleted";
      EXPECT_EQ(ids.back(), other);
      EXPECT_EQ(cache->GetVeskFileForName(ctx, "/" + name)->dataId, other);
    }
  }
}

// A create whose reply is lost (the service made the item): the failed
// create deletes the item it made, found by its name, and a create of the
// name then succeeds.
TEST_F(VeskfsTest, ACreateWhoseReplyIsLostLeavesNoItem) {
  const std::string data = "/vesk/rest/api/projects/" + projectId + "/data";
  FaultProxy proxy(rest.Port());
  cmd::resetConsoleClient();
  cmd::ServerURL = proxy.hostPort();
  proxy.AddRule({"POST", data, 1, 0, Fault::ResetAfterForward, 0, {}});
  auto root = cache->GetVeskFileForInode(ctx, rootInode);
  const size_t before = store.DataIds(projectId).size();
  auto [lost, err] = cache->MakeFile(ctx, *root, "lost.txt", "/");
  EXPECT_EQ(err, EIO);
  EXPECT_FALSE(lost);
  EXPECT_EQ(proxy.Forwarded("POST", data + "/"), 1) << "the item the service made is deleted";
  EXPECT_EQ(store.DataIds(projectId).size(), before);
  EXPECT_EQ(waits, (std::vector<int64_t>{3})) << "the deletion's pause";
  auto [made, again] = cache->MakeFile(ctx, *root, "lost.txt", "/");
  EXPECT_EQ(again, 0);
  EXPECT_EQ(store.DataIds(projectId).size(), before + 1);
  cmd::ServerURL = rest.HostPort();
  cmd::resetConsoleClient();
}

// A REST call that gets no byte for the stall limit fails, and so do the
// calls of a request once its time is up, 429 waits included: the request
// answers EIO (never ENOENT) and nothing is cached.
TEST_F(VeskfsTest, ServiceCallsEndWithinTheRequestsLimits) {
  store.AddFile(projectId, "/a.txt", 5);
  const std::string data = "/vesk/rest/api/projects/" + projectId + "/data";
  FaultProxy proxy(rest.Port());
  cmd::resetConsoleClient();
  cmd::ServerURL = proxy.hostPort();
  const size_t names = cache->NameCount();
  struct Case {
    const char* what;
    Limits limits;
    Fault fault;
    size_t replies429;
  };
  const Case cases[] = {
      {"no byte for the stall limit", testLimits(std::chrono::seconds(1), std::chrono::minutes(10)), Fault::Stall, 0},
      {"a stall past the request's time", testLimits(std::chrono::seconds(600), std::chrono::seconds(1)), Fault::Stall,
       0},
      {"429 waits past the request's time", testLimits(std::chrono::seconds(600), std::chrono::seconds(1)), Fault::None,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recreate(unheldEntries, c.limits);
    proxy.ClearRules();
    if (c.fault != Fault::None) proxy.AddRule({"GET", data, 0, 0, c.fault, 0, longStall});
    // (The last case: what is left of its script goes with the fixture.)
    rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data",
                std::vector<FakeReply>(c.replies429, FakeReply::Problem(429, "Too Many Requests", "")));
    const int before = proxy.Forwarded("GET", data);
    Request lookup([&] {
      fk::Entry e;
      return root->Lookup({fk::RootIno, ""}, "a.txt", e);
    });
    EXPECT_TRUE(lookup.Answered());
    proxy.ClearRules();
    EXPECT_EQ(lookup.Join(), EIO);
    EXPECT_EQ(cache->NameCount(), names);
    if (c.replies429 > 0) {
      EXPECT_LT(proxy.Forwarded("GET", data) - before, 5) << "a retry whose wait ends past the deadline is not sent";
    }
  }
  cmd::ServerURL = rest.HostPort();
  cmd::resetConsoleClient();
}

// The kernel's interrupt of a request ends its REST call, its wait for
// another request's refresh, or a deletion's pause, at once: EINTR, or for
// the deletion, which is done by then, success.
TEST_F(VeskfsTest, AnInterruptEndsTheRequestsCallOrWait) {
  const std::string id = store.AddFile(projectId, "/a.txt", 5);
  store.AddFile(projectId, "/gone.txt", 1);
  const std::string data = "/vesk/rest/api/projects/" + projectId + "/data";
  // The deletion's pause stretched to the request's whole time, to be seen ending early.
  auto pausing = std::make_shared<std::atomic<bool>>(false);
  Clock slowPause = clock();
  slowPause.sleep = [pausing](std::chrono::seconds, const Call& call) {
    *pausing = true;
    RealClock().sleep(std::chrono::hours(1), call);
  };
  Recreate(unheldEntries, testLimits(std::chrono::seconds(600), std::chrono::seconds(60)), slowPause);

  {
    SCOPED_TRACE("a REST call");
    FaultProxy proxy(rest.Port());
    cmd::resetConsoleClient();
    cmd::ServerURL = proxy.hostPort();
    proxy.AddRule({"GET", data, 0, 0, Fault::Stall, 0, longStall});
    Request lookup([&] {
      fk::Entry e;
      return root->Lookup({fk::RootIno, ""}, "new.txt", e);
    });
    ASSERT_TRUE(WaitFor([&] { return proxy.Forwarded("GET", data) == 1; }));
    lookup.Interrupt();
    EXPECT_TRUE(lookup.Answered());
    proxy.ClearRules();
    EXPECT_EQ(lookup.Join(), EINTR);
    cmd::ServerURL = rest.HostPort();
    cmd::resetConsoleClient();
  }
  {
    SCOPED_TRACE("a wait for another request's refresh");
    auto a = cache->GetVeskFileForName(ctx, "/a.txt");
    ASSERT_TRUE(a);
    now += refreshAge;
    HeldReply held(R"({"data":)" + *store.DataJson(projectId, id) + "}");
    rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}", {held.Reply()});
    Request refresh([&] { return cache->GetVeskFileForInode(ctx, a->inode).err; });
    ASSERT_TRUE(WaitFor([&] { return gets(id) == 1; }));
    Request waiting([&] {
      fk::Attr attr;
      return root->Getattr({a->inode, "a.txt"}, std::nullopt, attr);
    });
    waiting.Interrupt();
    EXPECT_TRUE(waiting.Answered());
    held.Open();
    EXPECT_EQ(waiting.Join(), EINTR);
    EXPECT_EQ(refresh.Join(), 0);
    EXPECT_EQ(gets(id), 1u);
  }
  {
    SCOPED_TRACE("a deletion's pause");
    const size_t items = store.DataIds(projectId).size();
    Request unlink([&] { return root->Unlink({fk::RootIno, ""}, "gone.txt"); });
    ASSERT_TRUE(WaitFor([&] { return pausing->load(); }));
    unlink.Interrupt();
    EXPECT_TRUE(unlink.Answered());
    EXPECT_EQ(unlink.Join(), 0);
    EXPECT_EQ(store.DataIds(projectId).size(), items - 1);
  }
}

// A refresh asks the service without the entry's lock, so nothing that holds
// a map lock waits for it: while the service holds the refresh's answer
// back, a listing that files the entry again, the kernel's forget of its
// node, a lookup of the root and a listing of another folder are answered.
TEST_F(VeskfsTest, ARefreshHoldsUpNoOtherRequest) {
  // The refresh's answer held back longer than every check below may wait.
  Recreate(unheldEntries, testLimits(std::chrono::seconds(300), std::chrono::seconds(300)));
  const std::string id = store.AddFile(projectId, "/e.txt", 5);
  store.AddFolder(projectId, "/other/");
  store.AddFile(projectId, "/other/o.txt", 1);
  const uint64_t e = KernelLookup("e.txt");
  ASSERT_NE(e, 0u);
  now += refreshAge;
  store.SetContent(projectId, id, "0123456789");
  HeldReply held(R"({"data":)" + *store.DataJson(projectId, id) + "}");
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}", {held.Reply()});
  Request refresh([&] {
    fk::Attr attr;
    int rc = root->Getattr({e, "e.txt"}, std::nullopt, attr);
    return rc != 0 ? rc : static_cast<int>(attr.size);
  });
  ASSERT_TRUE(WaitFor([&] { return gets(id) == 1; }));

  struct Step {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  const Step steps[] = {
      {"a listing that files the entry again", [&] { return static_cast<int>(listing("").size()); }, 2},
      {"the kernel's forget of its node",
       [&] {
         nodes->Forget(e, 1);
         return 0;
       },
       0},
      {"a lookup of the root", [&] { return cache->GetVeskFileForInode(ctx, fk::RootIno).err; }, 0},
      {"a listing of another folder", [&] { return static_cast<int>(listing("other").size()); }, 1},
  };
  // Each is let go only with the refresh, so that a step that waits holds up the next ones too.
  std::vector<std::unique_ptr<Request>> others;
  for (const Step& step : steps) {
    others.push_back(std::make_unique<Request>(step.call));
    EXPECT_TRUE(others.back()->Answered()) << step.what << " waited for the refresh";
  }
  EXPECT_FALSE(refresh.Done());
  held.Open();
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(others[i]->Join(), steps[i].expected) << steps[i].what;
  EXPECT_EQ(refresh.Join(), 10) << "the refreshed size";
}

// A refresh that finds its item gone takes only the record it refreshed out
// of the caches: a record filed under the same number meanwhile, for an item
// made at the same path, stays with its key.
TEST_F(VeskfsTest, AMissingItemsRefreshKeepsARecordFiledMeanwhile) {
  Recreate(unheldEntries, testLimits(std::chrono::seconds(300), std::chrono::seconds(300)));
  const std::string oldId = store.AddFile(projectId, "/a.txt", 5);
  auto old = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(old);
  now += refreshAge;
  HeldReply held(R"({"title":"Not Found","detail":"gone"})", 404);
  rest.Script("GET", "/vesk/rest/api/projects/{projectId}/data/{dataId}", {held.Reply()});
  Request refresh([&] { return cache->GetVeskFileForInode(ctx, old->inode).err; });
  ASSERT_TRUE(WaitFor([&] { return gets(oldId) == 1; }));

  // Meanwhile the item is deleted on the platform, a new one is made at its
  // path, and a listing files it.
  auto deleted = cmd::NewConsoleClientForFuse()->ProjectDataApi->DeleteData(nullptr, projectId, oldId).Execute();
  ASSERT_FALSE(deleted.err) << deleted.err->Text();
  const std::string newId = store.AddFile(projectId, "/a.txt", 7);
  EXPECT_EQ(listing(""), (std::vector<std::string>{"a.txt"}));
  held.Open();
  EXPECT_EQ(refresh.Join(), ENOENT);

  const size_t before = lists().size();
  auto fresh = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->dataId, newId);
  EXPECT_EQ(fresh->inode, old->inode);
  EXPECT_EQ(fresh->Read().size, 7u);
  EXPECT_EQ(lists().size(), before) << "found in the cache";
  auto byNumber = cache->GetVeskFileForInode(ctx, old->inode);
  ASSERT_TRUE(byNumber);
  EXPECT_EQ(byNumber->dataId, newId);
}

// A refresh that ends in an exception (here the client cannot be had: no
// memory) lets go of its mark: the entry's next request refreshes it rather
// than wait for a refresh that nobody runs.
TEST_F(VeskfsTest, ARefreshEndedByAnExceptionHoldsUpNoLaterRequest) {
  auto failNext = std::make_shared<std::atomic<bool>>(false);
  Recreate(unheldEntries, testLimits(std::chrono::seconds(300), std::chrono::seconds(300)), std::nullopt,
           [failNext](const Call& call) -> support::Result<std::shared_ptr<sdk::APIClient>> {
             if (failNext->exchange(false)) throw std::bad_alloc();
             return processClient(call);
           });
  const std::string id = store.AddFile(projectId, "/a.txt", 5);
  auto a = cache->GetVeskFileForName(ctx, "/a.txt");
  ASSERT_TRUE(a);
  store.SetContent(projectId, id, "0123456789");
  now += refreshAge;
  *failNext = true;
  EXPECT_THROW(cache->GetVeskFileForInode(ctx, a->inode), std::bad_alloc);
  EXPECT_EQ(gets(id), 0u);

  Request next([&] {
    Found f = cache->GetVeskFileForInode(ctx, a->inode);
    return f ? static_cast<int>(f->Read().size) : -f.err;
  });
  if (!next.Answered()) next.Interrupt();
  EXPECT_EQ(next.Join(), 10) << "the refreshed size";
  EXPECT_EQ(gets(id), 1u);
}

// A create whose new item gets no credentials (the kernel interrupts the
// request while the service holds them back, or the request's time runs out
// meanwhile) deletes the item it made, within limits of its own, and answers
// EINTR or EIO: a create of the same name then succeeds.
TEST_F(VeskfsTest, ACreateThatGetsNoCredentialsLeavesNoItem) {
  struct Case {
    const char* what;
    const char* name;
    std::chrono::milliseconds total;  // the request's time
    bool interrupt;
    int err;
  };
  const Case cases[] = {
      {"interrupted", "interrupted.txt", std::chrono::minutes(5), true, EINTR},
      {"out of time", "late.txt", std::chrono::seconds(3), false, EIO},
  };
  const std::string items = "/vesk/rest/api/projects/" + projectId + "/data/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recreate(unheldEntries, testLimits(std::chrono::seconds(300), c.total));
    waits.clear();
    HeldReply held(R"({})");
    rest.Script("POST", "/vesk/rest/api/projects/{projectId}/data/{dataId}:createTemporaryCredentials", {held.Reply()});
    fk::Entry e;
    fk::FileHandle fh = 0;
    Request create([&] { return root->Create({fk::RootIno, ""}, c.name, O_WRONLY, 0600, e, fh); });
    const size_t before = store.DataIds(projectId).size();
    std::string id;
    ASSERT_TRUE(WaitFor([&] {
      const auto ids = store.DataIds(projectId);
      if (ids.size() > before) id = ids.back();
      return !id.empty() && !rest.RequestsTo("POST", items + id + ":createTemporaryCredentials").empty();
    }));
    if (c.interrupt) create.Interrupt();
    EXPECT_TRUE(create.Answered());
    held.Open();
    EXPECT_EQ(create.Join(), c.err);
    EXPECT_EQ(rest.RequestsTo("POST", items + id + ":delete").size(), 1u);
    EXPECT_EQ(store.DataIds(projectId).size(), before) << "the item made is deleted";
    EXPECT_EQ(waits, (std::vector<int64_t>{3})) << "the deletion's pause";

    // (The new file is not written: its handle goes with the cache, storing nothing.)
    EXPECT_EQ(root->Create({fk::RootIno, ""}, c.name, O_WRONLY, 0600, e, fh), 0);
    EXPECT_EQ(store.DataIds(projectId).size(), before + 1);
  }
}

// Forwards the requests of the file system's client; the reply to the first
// create of an item is lost in the process once the service has made the
// item, as when no memory is left to read it.
class lostCreateReply final : public support::http::Client {
 public:
  explicit lostCreateReply(std::shared_ptr<const support::http::Client> inner) : inner_(std::move(inner)) {}
  support::Result<support::http::Response> Do(const support::http::Request& request) const override {
    auto reply = inner_->Do(request);
    const std::string_view url = request.url;
    if (request.method == "POST" && url.ends_with("/data") && !lost_.exchange(true)) throw std::bad_alloc();
    return reply;
  }
  support::Result<support::http::Response> Stream(const support::http::Request& request,
                                                  const support::http::BodySink& sink) const override {
    return inner_->Stream(request, sink);
  }

 private:
  std::shared_ptr<const support::http::Client> inner_;
  mutable std::atomic<bool> lost_{false};
};

// A create whose work fails inside the serving process once the service
// made its item (no memory: an exception, which the adapter answers EIO)
// deletes that item, as a create that the service refuses does: a create of
// the name then succeeds. At each step: reading the create's reply, checking
// the name again, getting the client for the writer's credentials.
TEST_F(VeskfsTest, ACreateThatFailsInTheServingProcessLeavesNoItem) {
  struct Case {
    const char* name;
    bool replyLost;
    int throwAt;  // the client asked for this time once the item exists throws (0: none)
  };
  const Case cases[] = {
      {"lost.txt", true, 0},
      {"checked.txt", false, 1},
      {"writer.txt", false, 2},
  };
  struct Throwing {
    std::atomic<int> at{0};
    std::atomic<int> calls{0};
    std::atomic<size_t> before{0};  // the project's items before the create
  };
  auto throwing = std::make_shared<Throwing>();
  Recreate(unheldEntries, testLimits(std::chrono::seconds(300), std::chrono::seconds(300)), std::nullopt,
           [this, throwing](const Call& call) -> support::Result<std::shared_ptr<sdk::APIClient>> {
             if (throwing->at > 0 && store.DataIds(projectId).size() > throwing->before &&
                 ++throwing->calls == throwing->at) {
               throw std::bad_alloc();
             }
             return processClient(call);
           });
  const std::shared_ptr<sdk::APIClient> client = cmd::NewConsoleClientForFuse();
  ASSERT_NE(client, nullptr);
  sdk::Configuration& config = client->GetConfig();
  const std::shared_ptr<const support::http::Client> transport = config.HTTPClient;
  auto itemNamed = [&](const std::string& name) {
    for (const std::string& id : store.DataIds(projectId)) {
      if (store.DataJson(projectId, id)->find("\"name\":\"" + name + "\"") != std::string::npos) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waits.clear();
    throwing->before = store.DataIds(projectId).size();
    throwing->calls = 0;
    throwing->at = c.throwAt;
    if (c.replyLost) config.HTTPClient = std::make_shared<lostCreateReply>(transport);
    fk::Entry e;
    fk::FileHandle fh = 0;
    EXPECT_THROW(root->Create({fk::RootIno, ""}, c.name, O_WRONLY, 0600, e, fh), std::bad_alloc);
    config.HTTPClient = transport;
    throwing->at = 0;
    EXPECT_FALSE(itemNamed(c.name)) << "the item made is deleted";
    EXPECT_EQ(store.DataIds(projectId).size(), throwing->before);
    EXPECT_EQ(waits, (std::vector<int64_t>{3})) << "the deletion's pause";

    // (The new file is not written: its handle goes with the cache, storing nothing.)
    EXPECT_EQ(root->Create({fk::RootIno, ""}, c.name, O_WRONLY, 0600, e, fh), 0);
    EXPECT_TRUE(itemNamed(c.name));
  }
}

// A release whose file could not be stored deletes the new item within
// limits of its own, also when the release's request was interrupted.
TEST_F(VeskfsTest, AFailedReleaseDeletesTheItemWhateverBecameOfItsRequest) {
  Recreate(unheldEntries, testLimits(std::chrono::seconds(300), std::chrono::seconds(300)));
  // A store that refuses every object: the fake service knows no such route.
  testsupport::ScopedEnv endpoint("AWS_ENDPOINT_URL_S3", "http://" + rest.HostPort());
  const size_t before = store.DataIds(projectId).size();
  fk::Entry e;
  fk::FileHandle fh = 0;
  ASSERT_EQ(root->Create({fk::RootIno, ""}, "refused.txt", O_WRONLY, 0600, e, fh), 0);
  ASSERT_EQ(store.DataIds(projectId).size(), before + 1);
  size_t written = 0;
  ASSERT_EQ(root->Write({e.ino, "refused.txt"}, fh, std::span<const char>("0123456789", 10), 0, written), 0);
  Request release([&] { return root->Release({e.ino, "refused.txt"}, fh); }, true);
  EXPECT_EQ(release.Join(), 0);
  EXPECT_EQ(store.DataIds(projectId).size(), before) << "the item is deleted";
}

// The file system's session with a cached token that has expired, so that
// the first request fetches a new one; the test holds the service's answer
// to that token request back. Each request's deadline counts from its
// thread's servedStart (from its call when none).
constexpr std::chrono::seconds renewalTotal{60};

class TokenRenewalTest : public VeskfsTest {
 protected:
  void SetUp() override {
    VeskfsTest::SetUp();
    store.AddFile(projectId, "/a.txt", 5);
  }

  // A session and a cache on it; its first token request gets the held
  // answer, heldToken unless the body is given.
  void NewSession(std::optional<std::string> heldBody = std::nullopt) {
    cmd::SessionSettings settings;
    settings.baseUrl = rest.BaseURL();
    settings.userAgent = "VESK-Fuse/test";
    settings.apiKey = rest.ApiKey();
    settings.jwt = testsupport::MakeJwt(R"({"exp":1})");
    session = std::make_shared<cmd::RestSession>(std::move(settings));
    asked = 0;
    source = [this](const Call& call) {
      ++asked;
      return session->AuthorizedClient(call.rest);
    };
    Recreate(unheldEntries, Limits{std::chrono::seconds(600), renewalTotal, [] {
                                     return Served{servedStart, servedInterrupt};
                                   }});
    held = std::make_unique<HeldReply>(heldBody.value_or(R"({"token":")" + heldToken + R"("})"));
    rest.ClearRequests();
    rest.Script("POST", tokens, {held->Reply()});
  }

  // A lookup of a.txt as the kernel's request; with a deadline that is left,
  // a request whose time runs out that much after it starts.
  std::function<int()> Lookup(std::optional<std::chrono::seconds> left = std::nullopt) {
    return [this, left] {
      if (left) servedStart = std::chrono::steady_clock::now() - (renewalTotal - *left);
      fk::Entry e;
      return root->Lookup({fk::RootIno, ""}, "a.txt", e);
    };
  }
  // A lookup of a.txt whose request the kernel interrupted before it began.
  std::function<int()> InterruptedLookup() {
    return [this] {
      servedInterrupt = &raised;
      return Lookup()();
    };
  }
  size_t tokenRequests() const { return rest.RequestsTo("POST", tokens).size(); }
  // The bearer tokens of the lookups that reached the service.
  std::vector<std::string> lookupTokens() const {
    std::vector<std::string> out;
    for (const auto& r : lists()) out.push_back(r.Header("Authorization").value_or("<none>"));
    return out;
  }

  const std::string tokens = "/vesk/rest/api/tokens";
  const std::string heldToken = rest.IssueJwt();
  std::shared_ptr<cmd::RestSession> session;
  std::atomic<int> asked{0};  // requests that asked the session for the client
  const std::atomic<bool> raised{true};
  std::unique_ptr<HeldReply> held;
};

// Requests that need the token while it is fetched wait for that one fetch
// and take its outcome: its token, or its failure (EIO), without a fetch of
// their own.
TEST_F(TokenRenewalTest, OneFetchServesEveryRequestThatWaitsForIt) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "a token" : "a reply without a token");
    NewSession(good ? std::nullopt : std::optional<std::string>("{}"));
    Request first(Lookup());
    ASSERT_TRUE(WaitFor([&] { return tokenRequests() == 1; }));
    Request second(Lookup());
    ASSERT_TRUE(WaitFor([&] { return asked == 2; }));
    EXPECT_FALSE(first.Done());
    EXPECT_FALSE(second.Done());
    held->Open();
    EXPECT_EQ(first.Join(), good ? 0 : EIO);
    EXPECT_EQ(second.Join(), good ? 0 : EIO);
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_EQ(lookupTokens(), std::vector<std::string>(good ? lists().size() : 0, "Bearer " + heldToken));
    EXPECT_EQ(lists().empty(), !good);
  }
}

// The fetch is the request's own: its interrupt or deadline ends it there,
// while the service still holds the answer back, and sends no lookup. A
// request that waited for it then makes the next fetch itself.
TEST_F(TokenRenewalTest, TheFetchEndsWithItsRequestAndAWaiterFetchesNext) {
  struct Case {
    const char* what;
    bool interrupt;
    std::optional<std::chrono::seconds> left;
    int err;
  };
  const Case cases[] = {
      {"interrupted", true, std::nullopt, EINTR},
      {"out of time", false, std::chrono::seconds(1), EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewSession();
    Request fetching(Lookup(c.left));
    ASSERT_TRUE(WaitFor([&] { return tokenRequests() == 1; }));
    Request waiting(Lookup());
    ASSERT_TRUE(WaitFor([&] { return asked == 2; }));
    if (c.interrupt) fetching.Interrupt();
    EXPECT_TRUE(fetching.Answered());
    EXPECT_EQ(fetching.Join(), c.err);
    EXPECT_EQ(waiting.Join(), 0);
    EXPECT_EQ(tokenRequests(), 2u);
    // Only the waiter's lookup went out, with the token of its own fetch.
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_NE(lookupTokens()[0], "Bearer " + heldToken);
    EXPECT_EQ(lookupTokens()[0].rfind("Bearer ", 0), 0u);
    held->Open();
  }
}

// A request that waits for another's fetch ends at its own interrupt or
// deadline (an interrupted one at once), without a fetch of its own, while
// the fetch goes on.
TEST_F(TokenRenewalTest, AWaitingRequestEndsAtItsOwnInterruptOrDeadline) {
  NewSession();
  Request fetching(Lookup());
  ASSERT_TRUE(WaitFor([&] { return tokenRequests() == 1; }));

  Request outOfTime(Lookup(std::chrono::seconds(1)));
  EXPECT_TRUE(outOfTime.Answered());
  EXPECT_EQ(outOfTime.Join(), EIO);

  Request interruptedFirst(InterruptedLookup());
  EXPECT_TRUE(interruptedFirst.Answered());
  EXPECT_EQ(interruptedFirst.Join(), EINTR);

  Request interrupted(Lookup());
  ASSERT_TRUE(WaitFor([&] { return asked == 4; }));
  interrupted.Interrupt();
  EXPECT_TRUE(interrupted.Answered());
  EXPECT_EQ(interrupted.Join(), EINTR);

  EXPECT_FALSE(fetching.Done());
  EXPECT_EQ(tokenRequests(), 1u);
  EXPECT_TRUE(lists().empty());
  held->Open();
  EXPECT_EQ(fetching.Join(), 0);
  EXPECT_EQ(lookupTokens(), std::vector<std::string>{"Bearer " + heldToken});
}

// An interrupted request that needs a token sends no token request.
TEST_F(TokenRenewalTest, AnInterruptedRequestFetchesNothing) {
  NewSession();
  Request interrupted(InterruptedLookup());
  EXPECT_TRUE(interrupted.Answered());
  EXPECT_EQ(interrupted.Join(), EINTR);
  EXPECT_EQ(tokenRequests(), 0u);
  EXPECT_TRUE(lists().empty());
}

}  // namespace
}  // namespace veskv2::fuse::veskfs
