// The entry caches, directory streams and node operations of the mounted
// file system in process, against the fake REST service, with an injected
// clock and deletion wait.
#include <gtest/gtest.h>

#include <cerrno>

#include "fuse/veskfs/cache.h"
#include "fuse/veskfs/dirstream.h"
#include "fuse/veskfs/node.h"
#include "sdk/model_data.h"
#include "support/fake_store.h"
#include "vesk/client_fixture.h"

namespace veskv2::fuse::veskfs {
namespace {

using testsupport::FakeReply;

class VeskfsTest : public cmd::vesk::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    projectId = rest.AddProject("p1");
    cache = std::make_unique<Cache>(projectId, privateMode, support::fusekit::RootIno, clock());
    root = std::make_unique<VeskRoot>(*cache);
  }

  Clock clock() {
    return Clock{[this] { return now; }, [] { return int64_t{1700000000}; },
                 [this](std::chrono::seconds s) { waits.push_back(s.count()); }};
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

  std::string projectId;
  testsupport::FakeStore store{rest};
  SteadyTime now{};
  std::vector<int64_t> waits;
  std::unique_ptr<Cache> cache;
  std::unique_ptr<VeskRoot> root;
  Context ctx;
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

}  // namespace
}  // namespace veskv2::fuse::veskfs
