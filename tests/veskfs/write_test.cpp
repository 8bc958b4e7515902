// Writing new files through a handle: the sequential rule and the release
// path over an in-memory writer, and the real writer against the fake REST
// service (credentials) and the signature-checking S3 server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_store.h"
#include "support/fault_proxy.h"
#include "support/process.h"
#include "support/s3/client.h"
#include "support/s3_server.h"
#include "transfer/upload.h"
#include "utils/logger/logger.h"
#include "vesk/client_fixture.h"
#include "veskfs/handle.h"
#include "veskfs/log_to_file.h"

namespace veskv2::fuse::veskfs {
namespace {

using testsupport::RecordedRequest;
using testsupport::RecordingProxy;
namespace logger = utils::logger;

using testsupport::MiB;

// What an in-memory writer was given; outlives the writer.
struct MemObject {
  std::string bytes;   // taken so far
  std::string stored;  // what the last flush or the close stored
  int flushes = 0;     // flushes that reached the writer
  bool closed = false;
  bool failWrites = false;
  bool failFlush = false;
  bool failClose = false;
  int throwingWrites = 0;  // writes that throw std::bad_alloc (no memory for a part)
  // A flush completes the object (a file larger than one part), which then takes no more bytes.
  bool completes = false;
  bool complete = false;
  // A held flush waits, as a stalled store does, until let go, until its
  // cancel flag is raised (it then stores nothing) or for at most heldFor.
  static constexpr auto heldFor = std::chrono::seconds(10);
  std::mutex mu;
  std::condition_variable cv;
  bool holdFlush = false;
  bool inFlush = false;  // a flush is waiting
  bool overlap = false;  // the writer was used by two at once
};

class memWriter final : public ObjectWriter {
 public:
  explicit memWriter(std::shared_ptr<MemObject> o) : o_(std::move(o)) {}
  support::Result<size_t> Write(std::string_view bytes) override {
    if (o_->complete) return support::Error("write to object k after its upload was completed");
    if (o_->failWrites) return support::Error("store unavailable");
    if (o_->throwingWrites > 0) {
      --o_->throwingWrites;
      throw std::bad_alloc();
    }
    {
      std::lock_guard<std::mutex> lk(o_->mu);
      if (o_->inFlush) o_->overlap = true;
    }
    o_->bytes += bytes;
    return bytes.size();
  }
  support::Err Flush(const std::atomic<bool>* cancel) override {
    ++o_->flushes;
    {
      std::unique_lock<std::mutex> lk(o_->mu);
      o_->inFlush = true;
      o_->cv.notify_all();
      const auto until = std::chrono::steady_clock::now() + MemObject::heldFor;
      while (o_->holdFlush && !(cancel != nullptr && cancel->load()) && std::chrono::steady_clock::now() < until) {
        o_->cv.wait_for(lk, std::chrono::milliseconds(5));
      }
      o_->inFlush = false;
      if (cancel != nullptr && cancel->load()) {
        return support::Error("PutObject k: the transfer was cancelled", std::make_shared<support::http::Cancelled>());
      }
    }
    if (o_->failFlush) return support::Error("PutObject k: AccessDenied: Access Denied (HTTP 403)");
    o_->stored = o_->bytes;
    o_->complete = o_->completes;
    return std::nullopt;
  }
  support::Err Close() override {
    o_->closed = true;
    if (o_->failClose) return support::Error("CompleteMultipartUpload: 500 Internal Error");
    o_->stored = o_->bytes;
    return std::nullopt;
  }
  bool Complete() const override { return o_->complete; }

 private:
  std::shared_ptr<MemObject> o_;
};

// What a flush or release reported as stored.
struct Stored {
  uint64_t size;
  uint64_t mtime;
  bool operator==(const Stored&) const = default;
};

class WriteHandleTest : public ::testing::Test {
 protected:
  std::unique_ptr<VeskFileHandle> create() {
    std::unique_ptr<VeskFileHandle> fh;
    int e = CreateHandle(
        ctx, [this] { return support::Result<std::unique_ptr<ObjectWriter>>(std::make_unique<memWriter>(obj)); },
        deleter(), fh, [this] { return wallClock; });
    EXPECT_EQ(e, 0);
    return fh;
  }
  DeleteItem deleter() {
    return [this]() -> support::Err {
      ++deletes;
      return std::nullopt;
    };
  }
  // Records each report, checking that it comes under the handle's lock.
  ContentsStored recorder(VeskFileHandle& fh) {
    return [this, &fh](uint64_t size, uint64_t mtime) {
      bool free = false;
      std::thread([&] {
        free = fh.lock.try_lock();
        if (free) fh.lock.unlock();
      }).join();
      EXPECT_FALSE(free) << "reported without the handle's lock";
      stored.push_back({size, mtime});
    };
  }
  int write(VeskFileHandle* fh, const std::string& data, int64_t offset, size_t* taken = nullptr) {
    size_t n = 99;
    int e = WriteFile(ctx, "node", fh, data, offset, n);
    if (taken) *taken = n;
    return e;
  }
  int flush(VeskFileHandle& fh, const std::atomic<bool>* interrupt = nullptr) {
    return FlushFile(ctx, "node", &fh, recorder(fh), interrupt);
  }
  // Holds the next flush until letFlushGo().
  void holdFlush() {
    std::lock_guard<std::mutex> lk(obj->mu);
    obj->holdFlush = true;
  }
  bool flushWaits() {
    std::unique_lock<std::mutex> lk(obj->mu);
    return obj->cv.wait_for(lk, std::chrono::seconds(30), [&] { return obj->inFlush; });
  }
  void letFlushGo() {
    std::lock_guard<std::mutex> lk(obj->mu);
    obj->holdFlush = false;
  }
  int release(VeskFileHandle& fh) { return ReleaseFile(ctx, "node", &fh, deleter(), recorder(fh)); }
  // A new object, nothing stored or deleted yet: for each case of a table.
  void startOver() {
    obj = std::make_shared<MemObject>();
    deletes = 0;
    stored.clear();
  }

  LogToFile log;
  logger::Context ctx;
  std::shared_ptr<MemObject> obj = std::make_shared<MemObject>();
  int deletes = 0;
  std::vector<Stored> stored;
  int64_t wallClock = 1700000000;  // the handles' Unix seconds
};

TEST_F(WriteHandleTest, SequentialWritesAndTheAttributesSeenMeanwhile) {
  auto fh = create();
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(fh->size, 0u);
  EXPECT_EQ(fh->written, 0u);
  EXPECT_TRUE(fh->url.empty());
  auto attrs = GetWriteAttributes(*fh);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->size, 0u);
  EXPECT_EQ(attrs->mtime, 1700000000u) << "the time of the create";

  size_t taken = 0;
  EXPECT_EQ(write(fh.get(), "0123456789", 0, &taken), 0);
  EXPECT_EQ(taken, 10u);
  wallClock += 5;
  EXPECT_EQ(write(fh.get(), "abcdefghij", 10, &taken), 0);
  EXPECT_EQ(taken, 10u);
  attrs = GetWriteAttributes(*fh);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->size, 20u);
  EXPECT_EQ(attrs->mtime, 1700000005u) << "the time of the last write";
  EXPECT_EQ(obj->bytes, "0123456789abcdefghij");

  // Reading through a write handle is refused.
  ReadResult r;
  EXPECT_EQ(ReadFile(ctx, "node", fh.get(), 10, 0, r), EACCES);
}

// A write refused (at another offset than the bytes taken so far, by the
// writer, or by the writer's exception: no memory for a part) takes nothing,
// and what came before it is not the file: its later writes are refused, its
// flushes fail, nothing more is stored (also what an earlier flush stored is
// not the file) and the release deletes the item. Also when the refusal is
// the first write, after a flush before it (a shell's redirection).
TEST_F(WriteHandleTest, AFileWhoseWriteWasRefusedIsNotKept) {
  enum class Refusal { offset, writer, exception };
  struct Case {
    const char* what;
    std::string before;  // written in order first
    bool flushBefore;    // a flush after those writes
    Refusal refusal;
    int64_t offset;  // of the refused write (Refusal::offset)
  };
  const Case cases[] = {
      {"out of order, the first write", "", false, Refusal::offset, 2048},
      {"out of order, the first write after a flush", "", true, Refusal::offset, 2048},
      {"refused by the writer, the first write", "", false, Refusal::writer, 0},
      {"past the bytes written", "0123456789", false, Refusal::offset, 20},
      {"over the bytes written", "0123456789", false, Refusal::offset, 9},
      {"at a negative offset", "0123456789", false, Refusal::offset, -1},
      {"past the bytes a flush stored", "0123456789", true, Refusal::offset, 20},
      {"refused by the writer after bytes were written", "0123456789", false, Refusal::writer, 10},
      {"no memory for a part after bytes were stored", "0123456789", true, Refusal::exception, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startOver();
    auto fh = create();
    if (!c.before.empty()) {
      ASSERT_EQ(write(fh.get(), c.before, 0), 0);
    }
    if (c.flushBefore) {
      ASSERT_EQ(flush(*fh), 0);
    }
    const std::vector<Stored> storedBefore = stored;
    const std::string objectBefore = obj->stored;
    size_t taken = 1;
    obj->failWrites = c.refusal == Refusal::writer;
    obj->throwingWrites = c.refusal == Refusal::exception ? 1 : 0;
    if (c.refusal == Refusal::exception) {
      EXPECT_THROW(write(fh.get(), "late", c.offset, &taken), std::bad_alloc);
    } else {
      EXPECT_EQ(write(fh.get(), "late", c.offset, &taken), EIO);
      EXPECT_EQ(taken, 0u);
    }
    obj->failWrites = false;
    EXPECT_EQ(fh->written, c.before.size());

    // The right offset, after the refusal.
    EXPECT_EQ(write(fh.get(), "more", static_cast<int64_t>(c.before.size()), &taken), EIO);
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(obj->bytes, c.before) << "nothing more was taken";
    const int flushes = obj->flushes;
    EXPECT_EQ(flush(*fh), EIO);
    EXPECT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, int64_t{1} << 23), EIO) << "another process";
    EXPECT_EQ(obj->flushes, flushes);
    EXPECT_EQ(release(*fh), 0);
    EXPECT_EQ(fh->writer, nullptr);
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(obj->closed) << "nothing is stored at the release";
    EXPECT_EQ(obj->stored, objectBefore);
    EXPECT_EQ(stored, storedBefore);
  }
  const std::string text = log.Text();
  EXPECT_NE(text.find("Write - non-sequential write operation - offset 20 - bytes written so far 10"),
            std::string::npos);
  EXPECT_NE(text.find("Write - a write of the file was refused: it takes nothing more - EIO"), std::string::npos);
  EXPECT_NE(text.find("Flush - a write was refused: the file is not stored - EIO"), std::string::npos);
}

// A file that a flush completed (larger than one part) stays as it was
// stored: the writes that follow are refused, and nothing else changes.
TEST_F(WriteHandleTest, AWriteAfterTheFileWasCompletedLeavesItStored) {
  obj->completes = true;
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  ASSERT_EQ(flush(*fh), 0);
  EXPECT_EQ(write(fh.get(), "more", 10), EIO);
  EXPECT_EQ(write(fh.get(), "more", 20), EIO);
  EXPECT_EQ(flush(*fh), 0);
  EXPECT_EQ(release(*fh), 0);
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(obj->stored, "0123456789");
  EXPECT_EQ(stored, (std::vector<Stored>{{10, 1700000000}}));
  EXPECT_NE(log.Text().find("after its upload was completed"), std::string::npos);
}

TEST_F(WriteHandleTest, WriterErrorIsEioAndTakesNothing) {
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  obj->failWrites = true;
  EXPECT_EQ(write(fh.get(), "abc", 10), EIO);
  EXPECT_EQ(fh->written, 10u);
  EXPECT_EQ(fh->size, 10u);
  EXPECT_NE(log.Text().find("Write - Writer returned error store unavailable"), std::string::npos);
}

// A write whose writer throws (no memory for a part) takes nothing and
// leaves the writer free: the next write does not wait for a turn that
// nobody holds (with the request's interrupt raised, such a wait would end
// it with EINTR at once), and the release finds the writer free.
TEST_F(WriteHandleTest, AWriterThatThrowsLeavesTheHandleToTheNextWrite) {
  auto fh = create();
  obj->throwingWrites = 1;
  EXPECT_THROW(write(fh.get(), "0123456789", 0), std::bad_alloc);
  EXPECT_EQ(fh->written, 0u);
  const std::atomic<bool> interrupted{true};
  size_t taken = 0;
  // (Stops here when the writer stays taken: the release would wait for it.)
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "0123456789", 0, taken, &interrupted), EIO) << "the file was refused";
  EXPECT_EQ(release(*fh), 0);
  EXPECT_EQ(deletes, 1);
}

TEST_F(WriteHandleTest, HandlesWithoutWriter) {
  VeskFileHandle readHandle;
  readHandle.url = "http://127.0.0.1:1/f";
  readHandle.size = 10;
  EXPECT_EQ(write(nullptr, "x", 0), EBADF);
  EXPECT_EQ(write(&readHandle, "x", 0), EBADF);
  EXPECT_FALSE(GetWriteAttributes(readHandle));
  EXPECT_EQ(FlushFile(ctx, "node", nullptr), EBADF);
  EXPECT_EQ(flush(readHandle), 0);
  EXPECT_EQ(ReleaseFile(ctx, "node", nullptr, deleter()), EBADF);

  // Released: the windows are dropped and nothing is stored or deleted.
  readHandle.windows.push_back(std::make_shared<WindowSlot>());
  readHandle.windows.back()->filled = std::make_shared<VeskBuffer>(16);
  EXPECT_EQ(release(readHandle), 0);
  EXPECT_TRUE(readHandle.windows.empty());
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(deletes, 0);

  const std::string text = log.Text();
  EXPECT_NE(text.find("Write - Not an VESK file - EBADF"), std::string::npos);
  EXPECT_NE(text.find("Write - file not open; no Writer - EBADF"), std::string::npos);
  EXPECT_NE(text.find("\"Not an VESK file - EBADF\""), std::string::npos);
}

// Each flush that follows writes (every close of a descriptor) stores what
// was written so far; the release stores only what no flush did. A flush
// before the first write (dd's and a shell's redirection's close of the
// descriptor they opened) stores nothing: an empty object there would stand
// for the file until the real close.
TEST_F(WriteHandleTest, FlushStoresWhatWasWrittenSoFar) {
  auto fh = create();
  ASSERT_EQ(flush(*fh), 0);
  EXPECT_EQ(obj->flushes, 0);
  EXPECT_TRUE(stored.empty());

  ASSERT_EQ(write(fh.get(), "a\n", 0), 0);
  ASSERT_EQ(flush(*fh), 0);
  EXPECT_EQ(obj->stored, "a\n");
  ASSERT_EQ(flush(*fh), 0);  // nothing new: nothing sent
  EXPECT_EQ(obj->flushes, 1);
  wallClock += 1;
  ASSERT_EQ(write(fh.get(), "b\n", 2), 0);
  ASSERT_EQ(flush(*fh), 0);
  EXPECT_EQ(obj->stored, "a\nb\n");
  EXPECT_EQ(obj->flushes, 2);
  EXPECT_EQ(stored, (std::vector<Stored>{{2, 1700000000}, {4, 1700000001}}));

  ASSERT_EQ(release(*fh), 0);
  EXPECT_TRUE(obj->closed);
  EXPECT_EQ(stored.size(), 2u) << "the release had nothing left to store";
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(fh->writer, nullptr);
  EXPECT_FALSE(GetWriteAttributes(*fh));
  EXPECT_EQ(write(fh.get(), "x", 4), EBADF);
}

// A file closed without a write: its flushes store nothing, its release the empty file.
TEST_F(WriteHandleTest, AFileClosedUnwrittenIsStoredEmptyByItsRelease) {
  auto fh = create();
  ASSERT_EQ(flush(*fh), 0);
  ASSERT_EQ(flush(*fh), 0);
  EXPECT_EQ(obj->flushes, 0);
  ASSERT_EQ(release(*fh), 0);
  EXPECT_TRUE(obj->closed);
  EXPECT_EQ(stored, (std::vector<Stored>{{0, fh->mtime}}));
  EXPECT_EQ(deletes, 0);
}

// Threads as the kernel names the callers; none is a thread of this system
// (above any pid_max), so that each stands for a process of its own.
constexpr int64_t writingProcess = int64_t{1} << 23;
constexpr int64_t childProcess = writingProcess + 1;

// Only a flush from a process that wrote stores the file: one from another
// (a child that closes its copy of the descriptor at its exec or exit) stores
// nothing, which would complete a large file that its writer goes on writing,
// and reports only what failed so far. Another thread of a writing process
// counts as the writer.
TEST_F(WriteHandleTest, OnlyAFlushFromAProcessThatWroteStoresTheFile) {
  auto fh = create();
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "0123456789", 0, taken, nullptr, writingProcess), 0);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, childProcess), 0);
  EXPECT_EQ(obj->flushes, 0);
  EXPECT_TRUE(stored.empty());
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "abc", 10, taken, nullptr, writingProcess), 0);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, writingProcess), 0);
  EXPECT_EQ(obj->stored, "0123456789abc");
  EXPECT_EQ(stored, (std::vector<Stored>{{13, fh->mtime}}));

  // A write on another thread of this process; the flush on this one.
  int64_t otherThread = 0;
  std::thread([&] {
    otherThread = ::gettid();
    EXPECT_EQ(WriteFile(ctx, "node", fh.get(), "d", 13, taken, nullptr, otherThread), 0);
  }).join();
  ASSERT_NE(otherThread, ::gettid());
  ASSERT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, ::gettid()), 0);
  EXPECT_EQ(obj->stored, "0123456789abcd");

  // Once storing failed, every flush reports it.
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "e", 14, taken, nullptr, writingProcess), 0);
  obj->failFlush = true;
  EXPECT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, writingProcess), EIO);
  EXPECT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, childProcess), EIO);
  ASSERT_EQ(release(*fh), 0);
  EXPECT_EQ(deletes, 1);
}

// clone3's arguments up to set_tid (Linux 5.5).
struct cloneArgsWithTid {
  uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls, setTid, setTidSize;
};

// A process whose pid is id, paused until it is killed, or -errno when none
// can be made (clone3's set_tid takes CAP_SYS_ADMIN in the pid namespace).
// An ended thread's id may stay taken for a moment: it is tried again.
pid_t processWithId(pid_t id) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pid_t tid[1] = {id};
    cloneArgsWithTid args{};
    args.exitSignal = SIGCHLD;
    args.setTid = reinterpret_cast<uintptr_t>(tid);
    args.setTidSize = 1;
    const long r = ::syscall(SYS_clone3, &args, sizeof args);
    if (r == 0) {
      // The child of a process with threads: raw system calls only.
      for (;;) ::syscall(SYS_pause);
    }
    if (r > 0) return static_cast<pid_t>(r);
    if (errno != EEXIST || std::chrono::steady_clock::now() > until) return -errno;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Whether the kernel numbers its tasks in pidfs (Linux 6.9 on), which tells
// a task from a later one of the same id.
bool pidfsSerials() {
  const long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0u);
  if (fd < 0) return false;
  struct statfs fs {};
  const bool pidfs = ::fstatfs(static_cast<int>(fd), &fs) == 0 && fs.f_type == 0x50494446;
  ::close(static_cast<int>(fd));
  return pidfs;
}

// A writer's id that ends and is taken by a process that did not write (a
// child forked after the open) is no writer: its flush (a close at its exit)
// stores nothing, where it would complete a large file under its writer;
// the writer's own flush stored. The id is a writing thread's, or the id of
// the process that a writing thread belonged to.
TEST_F(WriteHandleTest, AWritersIdTakenByAnotherProcessIsNoWriter) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  if (!pidfsSerials()) GTEST_SKIP() << "the kernel gives its tasks no serial numbers (pidfs, Linux 6.9)";
  // A process of two threads; the second prints its id.
  const std::string twoThreads =
      "import threading, time\n"
      "def run():\n"
      "    print(threading.get_native_id(), flush=True)\n"
      "    time.sleep(600)\n"
      "threading.Thread(target=run, daemon=True).start()\n"
      "time.sleep(600)\n";
  for (bool ofProcess : {false, true}) {
    SCOPED_TRACE(ofProcess ? "the process of a writing thread" : "a writing thread");
    startOver();
    auto fh = create();
    size_t taken = 0;
    auto writeAndFlush = [&](int64_t thread) {
      EXPECT_EQ(WriteFile(ctx, "node", fh.get(), "01234", 0, taken, nullptr, thread), 0);
      EXPECT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, thread), 0);
      EXPECT_EQ(WriteFile(ctx, "node", fh.get(), "56789", 5, taken, nullptr, thread), 0);
    };
    pid_t ended = 0;  // the id that the other process takes
    if (!ofProcess) {
      std::thread([&] {
        ended = static_cast<pid_t>(::gettid());
        writeAndFlush(ended);
      }).join();
    } else {
      testsupport::Running writer("/usr/bin/python3", {"-c", twoThreads}, {});
      ASSERT_TRUE(writer.WaitForOut([](const std::string& out) { return out.find('\n') != std::string::npos; }));
      const int64_t thread = std::stoll(writer.Out());
      ASSERT_NE(thread, writer.pid());
      writeAndFlush(thread);
      ended = writer.pid();
      writer.Signal(SIGKILL);
      writer.Wait();
    }
    ASSERT_EQ(obj->flushes, 1) << "the writer's flush";
    const pid_t other = processWithId(ended);
    if (other < 0) GTEST_SKIP() << "no process can be made with a chosen id here: " << std::strerror(-other);
    ASSERT_EQ(other, ended);
    EXPECT_EQ(FlushFile(ctx, "node", fh.get(), recorder(*fh), nullptr, other), 0);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(obj->flushes, 1) << "the other process's flush stored nothing";
    EXPECT_EQ(obj->stored, "01234");
    ASSERT_EQ(release(*fh), 0);
    EXPECT_EQ(obj->stored, "0123456789");
    EXPECT_EQ(deletes, 0);
  }
}

TEST_F(WriteHandleTest, ReleaseStoresWhatNoFlushDid) {
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  ASSERT_EQ(release(*fh), 0);
  EXPECT_TRUE(obj->closed);
  EXPECT_EQ(obj->flushes, 0);
  EXPECT_EQ(obj->stored, "0123456789");
  EXPECT_EQ(stored, (std::vector<Stored>{{10, fh->mtime}}));
  EXPECT_EQ(deletes, 0);
  EXPECT_FALSE(GetWriteAttributes(*fh));
}

// A failed flush reaches close(2) as EIO, is logged as an error even without
// VESK_DEBUG, and loses the file for good: later writes and flushes fail, and
// the release deletes the item without trying again.
TEST_F(WriteHandleTest, FailedFlushIsEioAndLosesTheFile) {
  LogToFile errorsOnly(false);
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  obj->failFlush = true;
  EXPECT_EQ(flush(*fh), EIO);
  obj->failFlush = false;
  size_t taken = 1;
  EXPECT_EQ(write(fh.get(), "abc", 10, &taken), EIO);
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(fh->written, 10u);
  EXPECT_EQ(flush(*fh), EIO);
  EXPECT_EQ(obj->flushes, 1);
  ASSERT_EQ(release(*fh), 0);
  EXPECT_FALSE(obj->closed) << "a lost file is not stored at release";
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(fh->writer, nullptr);

  const std::string text = errorsOnly.Text();
  EXPECT_NE(text.find(R"("level":"error")"), std::string::npos) << text;
  EXPECT_NE(text.find("Flush - storing the file returned an error PutObject k: AccessDenied: Access Denied (HTTP 403)"),
            std::string::npos)
      << text;
}

TEST_F(WriteHandleTest, FailedCloseIsAnErrorAndDeletesTheItem) {
  LogToFile errorsOnly(false);
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  obj->failClose = true;
  EXPECT_EQ(release(*fh), 0);
  EXPECT_TRUE(obj->closed);
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(fh->writer, nullptr);
  const std::string text = errorsOnly.Text();
  EXPECT_NE(text.find(R"("level":"error")"), std::string::npos) << text;
  EXPECT_NE(text.find("Closing writer returned an error CompleteMultipartUpload: 500 Internal Error"),
            std::string::npos)
      << text;
}

// A flush that waits on the store holds neither a stat of the file nor the
// handle's lock; a write that comes meanwhile waits its turn, so that the
// writer is never used by two at once, and is taken after the flush.
TEST_F(WriteHandleTest, StatIsAnsweredWhileAFlushWaitsOnTheStore) {
  auto fh = create();
  ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
  holdFlush();
  auto flushing = std::async(std::launch::async, [&] { return flush(*fh); });
  ASSERT_TRUE(flushWaits());
  auto writing = std::async(std::launch::async, [&] { return write(fh.get(), "abc", 10); });
  auto attrs = GetWriteAttributes(*fh);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->size, 10u);
  EXPECT_EQ(flushing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  letFlushGo();
  EXPECT_EQ(flushing.get(), 0);
  EXPECT_EQ(writing.get(), 0);
  EXPECT_FALSE(obj->overlap);
  EXPECT_EQ(obj->stored, "0123456789");
  EXPECT_EQ(obj->bytes, "0123456789abc");
  EXPECT_EQ(GetWriteAttributes(*fh)->size, 13u);
}

// An interrupted flush answers EINTR and loses nothing: what was written is
// stored by the next flush, or by the release.
TEST_F(WriteHandleTest, InterruptedFlushLeavesTheBytesToBeStoredLater) {
  for (bool thenFlush : {true, false}) {
    SCOPED_TRACE(thenFlush ? "stored by the next flush" : "stored by the release");
    startOver();
    auto fh = create();
    ASSERT_EQ(write(fh.get(), "0123456789", 0), 0);
    holdFlush();
    std::atomic<bool> interrupt{false};
    auto flushing = std::async(std::launch::async, [&] { return flush(*fh, &interrupt); });
    ASSERT_TRUE(flushWaits());
    interrupt = true;
    EXPECT_EQ(flushing.get(), EINTR);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(obj->stored, "");
    letFlushGo();
    if (thenFlush) {
      ASSERT_EQ(flush(*fh), 0);
      EXPECT_EQ(obj->stored, "0123456789");
      EXPECT_EQ(obj->flushes, 2);
    }
    ASSERT_EQ(release(*fh), 0);
    EXPECT_EQ(obj->stored, "0123456789");
    EXPECT_EQ(stored, (std::vector<Stored>{{10, fh->mtime}}));
    EXPECT_EQ(deletes, 0);
  }
  EXPECT_NE(log.Text().find("Flush - interrupted - EINTR"), std::string::npos);
}

TEST_F(WriteHandleTest, CreateWithoutWriterIsReadOnlyAndDeletesTheItem) {
  std::unique_ptr<VeskFileHandle> fh;
  WriterSource none = [] { return support::Result<std::unique_ptr<ObjectWriter>>(support::Error("no bucket")); };
  EXPECT_EQ(CreateHandle(ctx, none, deleter(), fh), EROFS);
  EXPECT_EQ(fh, nullptr);
  EXPECT_EQ(deletes, 1);
  EXPECT_NE(log.Text().find("Create failed with error no bucket - error getting blob writer"), std::string::npos);
}

// A create whose writer cannot be made inside the serving process (no
// memory for its first part) fails with that exception, which the adapter
// answers EIO, and deletes the item as a refused writer does.
TEST_F(WriteHandleTest, CreateWhoseWriterThrowsDeletesTheItem) {
  std::unique_ptr<VeskFileHandle> fh;
  WriterSource throwing = []() -> support::Result<std::unique_ptr<ObjectWriter>> { throw std::bad_alloc(); };
  EXPECT_THROW(CreateHandle(ctx, throwing, deleter(), fh), std::bad_alloc);
  EXPECT_EQ(fh, nullptr);
  EXPECT_EQ(deletes, 1);
}

// The real writer: credentials from the fake service, the object in the S3 server.
class WriterStoreTest : public cmd::vesk::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    std::string why;
    server = testsupport::S3Server::Get(&why);
    if (!server) GTEST_SKIP() << why;
    projectId = rest.AddProject("p");
    dataId = store.AddFile(projectId, "/in/new.bin");
    proxy = std::make_unique<RecordingProxy>(server->port());
    endpoint = std::make_unique<testsupport::ScopedEnv>("AWS_ENDPOINT_URL_S3", proxy->endpoint());
  }
  void credentials(const std::string& key, const std::string& secret) {
    store.SetTempCredentials(server->TempCredentials(key, secret));
  }
  DeleteItem deleter() {
    return [this]() -> support::Err {
      ++deletes;
      return std::nullopt;
    };
  }
  // The handle of the new file of item id, with the real writer.
  int create(const std::string& id, std::unique_ptr<VeskFileHandle>& fh) {
    return CreateHandle(ctx, *cmd::NewConsoleClientForFuse(), nullptr, projectId, id, deleter(), fh);
  }
  // The S3 server's own credentials, on its bucket.
  transfer::upload::StorageCredentials serverCredentials() const {
    transfer::upload::StorageCredentials c;
    c.AccessKey = server->accessKey();
    c.SecretKey = server->secretKey();
    c.SessionToken = server->sessionToken();
    c.Region = server->region();
    c.BucketName = server->bucket();
    return c;
  }
  // Counts in sizes what a flush or release reports as stored.
  ContentsStored reportTo(std::vector<uint64_t>& sizes) {
    return [&sizes](uint64_t size, uint64_t) { sizes.push_back(size); };
  }
  std::string readBack(const std::string& key) {
    auto b = transfer::upload::OpenBucket(serverCredentials(), nullptr);
    if (!b) return "<" + b.error().Text() + ">";
    auto got = (*b)->ReadAll(key);
    return got ? *got : "<" + got.error().Text() + ">";
  }
  // The requests that reached the store with a body (PUTs of objects and parts).
  std::vector<RecordedRequest> puts() const {
    std::vector<RecordedRequest> out;
    for (const auto& r : proxy->Requests()) {
      if (r.method == "PUT") out.push_back(r);
    }
    return out;
  }

  LogToFile log;
  testsupport::FakeStore store{rest};
  testsupport::S3Server* server = nullptr;
  std::unique_ptr<RecordingProxy> proxy;
  std::unique_ptr<testsupport::ScopedEnv> endpoint;
  logger::Context ctx;
  std::string projectId, dataId;
  int deletes = 0;
};

TEST_F(WriterStoreTest, NewFileGoesToTheItemsKeyInOnePutAtTheFlush) {
  credentials("proj/in/new.txt", server->secretKey());
  ::testing::internal::CaptureStderr();
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(create(dataId, fh), 0);
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "hello, mou", 0, taken), 0);
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "nted world", 10, taken), 0);
  EXPECT_TRUE(puts().empty());  // below one part nothing is sent while written
  ASSERT_EQ(FlushFile(ctx, "node", fh.get()), 0);
  EXPECT_EQ(readBack("proj/in/new.txt"), "hello, mounted world") << "stored by the flush";
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(readBack("proj/in/new.txt"), "hello, mounted world");
  auto rs = puts();
  ASSERT_EQ(rs.size(), 1u) << "the release had nothing left to send";
  EXPECT_EQ(rs[0].target.find("uploadId"), std::string::npos);
  EXPECT_EQ(rs[0].header("content-type"), "text/plain; charset=utf-8");
  // The service was asked for the item's credentials; none of them is logged.
  EXPECT_EQ(rest.RequestsTo("POST",
                            "/vesk/rest/api/projects/" + projectId + "/data/" + dataId + ":createTemporaryCredentials")
                .size(),
            1u);
  const std::string text = log.Text() + err;
  EXPECT_NE(text.find("Leave GetWriter"), std::string::npos);
  EXPECT_EQ(text.find(server->secretKey()), std::string::npos);
  EXPECT_EQ(text.find(server->sessionToken()), std::string::npos);
}

// Writes after a flush (a command group's next command) make the next flush
// send the whole file again.
TEST_F(WriterStoreTest, WritesAfterAFlushSendTheWholeFileAgain) {
  credentials("proj/in/group.txt", server->secretKey());
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(create(dataId, fh), 0);
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "a\n", 0, taken), 0);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get()), 0);
  EXPECT_EQ(readBack("proj/in/group.txt"), "a\n");
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "b\n", 2, taken), 0);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get()), 0);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get()), 0);
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  EXPECT_EQ(readBack("proj/in/group.txt"), "a\nb\n");
  std::vector<uint64_t> bodies;
  for (const auto& r : puts()) bodies.push_back(r.bodySize);
  EXPECT_EQ(bodies, (std::vector<uint64_t>{2, 4}));
}

TEST_F(WriterStoreTest, EmptyFileUploadsAnEmptyObject) {
  credentials("proj/in/empty.txt", server->secretKey());
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(create(dataId, fh), 0);
  std::vector<uint64_t> reported;
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter(), reportTo(reported)), 0);
  EXPECT_EQ(reported, std::vector<uint64_t>{0});
  EXPECT_EQ(readBack("proj/in/empty.txt"), "");
  EXPECT_EQ(puts().size(), 1u);
}

TEST_F(WriterStoreTest, ItemWriterKeepsTwelveMebibytesInOnePart) {
  // Parts of 50 MiB: 12 MiB go in one PUT at the close (5 MiB parts would not).
  credentials("proj/in/twelve.bin", server->secretKey());
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(create(dataId, fh), 0);
  const std::string bytes = testsupport::RandomBytes(12 * MiB, 9);
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), bytes, 0, taken), 0);
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  auto rs = puts();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].bodySize, 12 * MiB);
  EXPECT_EQ(rs[0].header("content-type"), "application/octet-stream");
  EXPECT_TRUE(readBack("proj/in/twelve.bin") == bytes);
}

// A file larger than one part goes up part by part while it is written; the
// flush of its writer completes it, after which it takes no more bytes. A
// flush from another process (a child's close) completes nothing.
TEST_F(WriterStoreTest, LargerFileGoesPartByPartAndTheFlushCompletesIt) {
  // The 50/50/20 MiB shape of a 120 MiB file, scaled to 5 MiB parts.
  auto bucket = openBucket(ctx, serverCredentials());
  ASSERT_TRUE(bucket) << bucket.error().Text();
  std::unique_ptr<VeskFileHandle> fh;
  ASSERT_EQ(CreateHandle(
                ctx, [&] { return NewObjectWriter(*bucket, "proj/in/big.bin", 5 * MiB); }, deleter(), fh),
            0);
  const std::string chunk = testsupport::RandomBytes(1 * MiB, 10);
  for (size_t i = 0; i < 12; ++i) {
    size_t taken = 0;
    ASSERT_EQ(WriteFile(ctx, "node", fh.get(), chunk, static_cast<int64_t>(i * MiB), taken), 0) << i;
    // Handing over the second part waited for the first, sent while the file is written.
    if (i == 10) {
      EXPECT_GE(puts().size(), 1u);
    }
    if (i == 6) {
      ASSERT_EQ(FlushFile(ctx, "node", fh.get(), {}, nullptr, childProcess), 0);
      EXPECT_EQ(server->Object("proj/in/big.bin"), "<missing>");
      EXPECT_EQ(server->OpenUploads("proj/in/big.bin").size(), 1u);
    }
  }
  std::vector<Stored> reported;
  ASSERT_EQ(FlushFile(ctx, "node", fh.get(),
                      [&](uint64_t size, uint64_t mtime) {
                        reported.push_back({size, mtime});
                      }),
            0);
  EXPECT_EQ(reported, (std::vector<Stored>{{12 * MiB, fh->mtime}}));
  std::string back = readBack("proj/in/big.bin");
  ASSERT_EQ(back.size(), 12 * MiB) << "completed by the flush";
  for (size_t i = 0; i < 12; ++i) ASSERT_TRUE(back.compare(i * MiB, MiB, chunk) == 0) << i;

  size_t taken = 1;
  EXPECT_EQ(WriteFile(ctx, "node", fh.get(), "more", static_cast<int64_t>(12 * MiB), taken), EIO);
  EXPECT_EQ(taken, 0u);
  EXPECT_NE(log.Text().find("after its upload was completed"), std::string::npos);
  ASSERT_EQ(FlushFile(ctx, "node", fh.get()), 0) << "the refused write took nothing";
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  EXPECT_EQ(deletes, 0);
  std::vector<uint64_t> parts;
  for (const auto& r : puts()) parts.push_back(r.bodySize);
  EXPECT_EQ(parts, (std::vector<uint64_t>{5 * MiB, 5 * MiB, 2 * MiB}));
  EXPECT_EQ(readBack("proj/in/big.bin").size(), 12 * MiB);
}

// A store that refuses the object: the flush reports EIO, and the release
// deletes the item; without a flush, the release's close fails the same way.
TEST_F(WriterStoreTest, RefusedUploadDeletesTheItem) {
  for (bool flushFirst : {true, false}) {
    SCOPED_TRACE(flushFirst ? "at the flush" : "at the release");
    deletes = 0;
    credentials("proj/in/refused.txt", "not-the-secret");
    std::unique_ptr<VeskFileHandle> fh;
    ASSERT_EQ(create(dataId, fh), 0);
    size_t taken = 0;
    ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "0123456789", 0, taken), 0);
    if (flushFirst) {
      EXPECT_EQ(FlushFile(ctx, "node", fh.get()), EIO);
    }
    int reported = 0;
    EXPECT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter(), [&](uint64_t, uint64_t) { ++reported; }), 0);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(server->Object("proj/in/refused.txt"), "<missing>");
    const std::string text = log.Text();
    EXPECT_NE(text.find(flushFirst ? "Flush - storing the file returned an error" : "Closing writer returned an error"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("not-the-secret"), std::string::npos);
    EXPECT_EQ(text.find(server->sessionToken()), std::string::npos);
  }
}

// The object store of a new file, through a fault proxy, on a session whose
// transfers fail after stall without a byte.
class StalledStoreTest : public WriterStoreTest {
 protected:
  std::unique_ptr<VeskFileHandle> createThroughProxy(const std::string& key, std::chrono::seconds stall,
                                                     int64_t partSize = writerBufferSize,
                                                     CompletionLimits completion = CompletionLimit) {
    auto bucket = openBucket(ctx, serverCredentials(), stall);
    EXPECT_TRUE(bucket) << bucket.error().Text();
    std::unique_ptr<VeskFileHandle> fh;
    EXPECT_EQ(CreateHandle(
                  ctx, [&] { return NewObjectWriter(*bucket, key, partSize, completion); }, deleter(), fh),
              0);
    return fh;
  }
  // Writes 6 MiB through fh (two parts of 5 MiB); the bytes.
  std::string writeTwoParts(VeskFileHandle& fh) {
    const std::string bytes = testsupport::RandomBytes(6 * MiB, 11);
    size_t taken = 0;
    EXPECT_EQ(WriteFile(ctx, "node", &fh, bytes, 0, taken), 0);
    return bytes;
  }
  // Holds back the reply to the completion of key's multipart upload for delay.
  void stallCompletion(const std::string& key, std::chrono::milliseconds delay) {
    faults->AddRule(
        {"POST", "/" + server->bucket() + "/" + key + "?uploadId=", 0, 0, testsupport::Fault::Stall, 0, delay});
  }
  void SetUp() override {
    WriterStoreTest::SetUp();
    if (IsSkipped()) return;
    faults = std::make_unique<testsupport::FaultProxy>(server->port());
    throughFaults = std::make_unique<testsupport::ScopedEnv>("AWS_ENDPOINT_URL_S3", faults->endpoint());
  }
  // Far beyond the stall limit under test: a PUT that ignores it ends rather than hangs.
  static constexpr auto stallFor = std::chrono::seconds(20);
  std::unique_ptr<testsupport::FaultProxy> faults;
  std::unique_ptr<testsupport::ScopedEnv> throughFaults;
};

TEST_F(StalledStoreTest, TheMountsStoreSessionHasTheStallLimit) {
  auto bucket = openBucket(ctx, serverCredentials());
  ASSERT_TRUE(bucket) << bucket.error().Text();
  EXPECT_EQ((*bucket)->session().stallSeconds(), storeStallLimit.count());
}

// A flush whose PUT stalls fails once no byte moved for the stall limit, as
// a refused one does: EIO, and the release deletes the item.
TEST_F(StalledStoreTest, StalledFlushFailsWithinTheStallLimit) {
  auto fh = createThroughProxy("proj/in/stalled.txt", std::chrono::seconds(1));
  ASSERT_NE(fh, nullptr);
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "0123456789", 0, taken), 0);
  faults->AddRule({"PUT", "/", 0, 0, testsupport::Fault::Stall, 0, stallFor});
  EXPECT_EQ(FlushFile(ctx, "node", fh.get()), EIO);
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  EXPECT_EQ(deletes, 1);
  EXPECT_NE(log.Text().find("Flush - storing the file returned an error"), std::string::npos);
}

// An interrupted flush stops its PUT and answers EINTR; the writer keeps the
// bytes, and the release stores them.
TEST_F(StalledStoreTest, InterruptedFlushIsStoredByTheRelease) {
  auto fh = createThroughProxy("proj/in/interrupted.txt", storeStallLimit);
  ASSERT_NE(fh, nullptr);
  size_t taken = 0;
  ASSERT_EQ(WriteFile(ctx, "node", fh.get(), "0123456789", 0, taken), 0);
  faults->AddRule({"PUT", "/", 0, 1, testsupport::Fault::Stall, 0, stallFor});
  std::atomic<bool> interrupt{false};
  auto flushing = std::async(std::launch::async, [&] { return FlushFile(ctx, "node", fh.get(), {}, &interrupt); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return faults->Requests().size() == 1; }));
  interrupt = true;
  EXPECT_EQ(flushing.get(), EINTR);
  std::vector<uint64_t> reported;
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter(), reportTo(reported)), 0);
  EXPECT_EQ(reported, std::vector<uint64_t>{10});
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(readBack("proj/in/interrupted.txt"), "0123456789");
}

// A store may send nothing while it joins the parts of a large object: a
// completion silent for seconds is no failure within its own limit. (The
// parts keep the mount's stall limit, which a loaded store's answers to
// them stay within.)
TEST_F(StalledStoreTest, ACompletionSilentForSecondsStoresTheFileWithinItsOwnLimit) {
  const CompletionLimits limit = [](uint64_t) { return std::chrono::milliseconds(20000); };
  auto fh = createThroughProxy("proj/in/slow.bin", storeStallLimit, 5 * MiB, limit);
  ASSERT_NE(fh, nullptr);
  const std::string bytes = writeTwoParts(*fh);
  stallCompletion("proj/in/slow.bin", std::chrono::seconds(3));
  EXPECT_EQ(FlushFile(ctx, "node", fh.get()), 0);
  ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
  EXPECT_EQ(deletes, 0);
  EXPECT_TRUE(readBack("proj/in/slow.bin") == bytes);
}

// The completion ends at its own limit, whether the flush's interrupt is
// raised meanwhile or not: the file is lost (EIO) and the release deletes its item.
TEST_F(StalledStoreTest, ACompletionEndsAtItsOwnLimitInterruptedOrNot) {
  for (bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "interrupted" : "past its limit");
    deletes = 0;
    const std::string key = interrupted ? "proj/in/interrupted.bin" : "proj/in/late.bin";
    const CompletionLimits limit = [](uint64_t) { return std::chrono::milliseconds(1000); };
    auto fh = createThroughProxy(key, storeStallLimit, 5 * MiB, limit);
    ASSERT_NE(fh, nullptr);
    writeTwoParts(*fh);
    stallCompletion(key, stallFor);
    std::atomic<bool> interrupt{false};
    auto flushing = std::async(std::launch::async, [&] { return FlushFile(ctx, "node", fh.get(), {}, &interrupt); });
    if (interrupted) {
      ASSERT_TRUE(testsupport::WaitFor([&] {
        for (const auto& r : faults->Requests()) {
          if (r.method == "POST" && r.target.find("uploadId=") != std::string::npos) return true;
        }
        return false;
      }));
      interrupt = true;
    }
    EXPECT_EQ(flushing.get(), EIO);
    ASSERT_EQ(ReleaseFile(ctx, "node", fh.get(), deleter()), 0);
    EXPECT_EQ(deletes, 1);
  }
}

TEST(CompletionLimitTest, SixtySecondsAndOneForEachGibibyte) {
  constexpr uint64_t gib = uint64_t{1} << 30;
  EXPECT_EQ(CompletionLimit(0), std::chrono::seconds(60));
  EXPECT_EQ(CompletionLimit(gib), std::chrono::seconds(61));
  EXPECT_EQ(CompletionLimit(2 * gib + gib / 4), std::chrono::milliseconds(62250));
  EXPECT_EQ(CompletionLimit(UINT64_MAX), std::chrono::milliseconds(60000 + 17179869183999));
}

TEST_F(WriterStoreTest, CredentialsNotObtainedFailTheCreate) {
  struct Case {
    const char* what;
    std::string credentialsJson;  // empty: the data id is unknown to the service
    std::string warning;
  } cases[] = {
      {"unknown item", "",
       "Error from CreateTemporaryCredentialsForData call - Error in get temporary credentials service : 404 Not "
       "Found"},
      {"no AWS credentials", R"({})", "Error opening bucket The AWS credentials have not been set."},
      {"null AWS credentials", R"({"awsTempCredentials":null})",
       "Error opening bucket The AWS credentials have not been set."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deletes = 0;
    if (!c.credentialsJson.empty()) store.SetTempCredentials(c.credentialsJson);
    std::unique_ptr<VeskFileHandle> fh;
    EXPECT_EQ(create(c.credentialsJson.empty() ? "no-such-item" : dataId, fh), EROFS);
    EXPECT_EQ(fh, nullptr);
    EXPECT_EQ(deletes, 1);
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    EXPECT_NE(text.find("- error getting blob writer"), std::string::npos);
  }
}

}  // namespace
}  // namespace veskv2::fuse::veskfs
