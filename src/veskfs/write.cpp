// Writing new files: sequential writes into the handle's object writer; each
// flush from a process that wrote to the file stores what was written so far,
// so that a failure reaches its close(2), and the release stores whatever no
// flush did. The writer is used with the
// handle's lock let go, so that a stat of the file is not held behind a store.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>

#include "sdk/configuration.h"
#include "utils/helpers.h"
#include "veskfs/handle.h"

namespace veskv2::fuse::veskfs {
namespace {

using utils::logger::Debug;
using utils::logger::Warn;

uint64_t nowSeconds(const VeskFileHandle& fh) {
  if (fh.unixNow) return static_cast<uint64_t>(fh.unixNow());
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The process (thread group) of a thread as the kernel names it, read from
// /proc; the thread itself when that cannot be read (it has ended, or it is
// none of this pid namespace's: 0).
int64_t processOf(int64_t thread) {
  if (thread <= 0) return thread;
  const std::string path = "/proc/" + std::to_string(thread) + "/status";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return thread;
  // Tgid is among the first lines; the name before it is at most 64 bytes escaped.
  char buf[1024];
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buf) break;
  }
  ::close(fd);
  const std::string_view text(buf, got);
  const size_t at = text.find("\nTgid:");
  if (at == std::string_view::npos) return thread;
  size_t i = at + 6;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t process = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), process);
  return ec == std::errc() && end != text.data() + i && process > 0 ? process : thread;
}

// The kernel's serial number of a thread (thread set) or of a process: the
// inode number of its pid in pidfs (Linux 6.9 on), which no later task
// that takes the same id shares; 0 when there is none (it has ended, or the
// kernel has no pidfs). Read through a pidfd, not /proc/<id>/stat: that waits
// while the task is in execve, and an execve waits for the flush of each
// close-on-exec descriptor it closes, which would then wait on it.
uint64_t serialOf(int64_t id, bool thread) {
  if (id <= 0 || id > std::numeric_limits<pid_t>::max()) return 0;
  constexpr unsigned pidfdThread = O_EXCL;  // PIDFD_THREAD
  constexpr decltype(statfs::f_type) pidfsMagic = 0x50494446;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(id), thread ? pidfdThread : 0u);
  if (fd < 0) return 0;
  struct statfs fs {};
  struct stat st {};
  uint64_t serial = 0;
  if (::fstatfs(static_cast<int>(fd), &fs) == 0 && fs.f_type == pidfsMagic && ::fstat(static_cast<int>(fd), &st) == 0) {
    serial = st.st_ino;
  }
  ::close(static_cast<int>(fd));
  return serial;
}

// A thread as the kernel names it, with its process and their serial numbers.
WritingThread identify(int64_t thread) {
  WritingThread t{thread, serialOf(thread, true), processOf(thread), 0};
  t.processSerial = serialOf(t.process, false);
  return t;
}

// The same task: the same id and, when both are known, the same serial number.
bool sameTask(int64_t id, uint64_t serial, int64_t otherId, uint64_t otherSerial) {
  return id == otherId && (serial == 0 || otherSerial == 0 || serial == otherSerial);
}

// Notes that thread wrote to the file. Under the handle's lock. A thread
// noted already is not read again (the writes of one thread follow each other).
void noteWriter(VeskFileHandle& fh, int64_t thread) {
  for (const WritingThread& w : fh.writers) {
    if (w.thread == thread) return;
  }
  if (fh.writers.size() < writingThreadsKept) fh.writers.push_back(identify(thread));
}

// Whether thread belongs to a process that wrote to the file: a thread that
// wrote, or another of a writer's process (a program may close on another
// thread than the one that wrote). Under the handle's lock.
bool fromWriter(const VeskFileHandle& fh, int64_t thread) {
  if (fh.writers.empty()) return false;
  const WritingThread caller = identify(thread);
  for (const WritingThread& w : fh.writers) {
    if (sameTask(w.thread, w.threadSerial, caller.thread, caller.threadSerial)) return true;
  }
  for (const WritingThread& w : fh.writers) {
    if (sameTask(w.process, w.processSerial, caller.process, caller.processSerial)) return true;
  }
  return false;
}

// Waits (under lk) until no write, flush or release uses the writer; false
// when interrupt is raised first.
bool awaitWriter(std::unique_lock<std::mutex>& lk, VeskFileHandle& fh, const std::atomic<bool>* interrupt) {
  auto free = [&] { return !fh.busy; };
  return WaitTurn(lk, fh.turn, free, interrupt) == WaitEnd::Ready;
}

// The writer's turn of one write, flush or release, taken with lk held: the
// handle's lock is let go meanwhile, and however the turn ends (an exception
// included) it is taken again and the writer is free for the next.
class writerTurn {
 public:
  writerTurn(std::unique_lock<std::mutex>& lk, VeskFileHandle& fh) : lk_(lk), fh_(fh) {
    fh_.busy = true;
    lk_.unlock();
  }
  ~writerTurn() {
    lk_.lock();
    fh_.busy = false;
    fh_.turn.notify_all();
  }
  writerTurn(const writerTurn&) = delete;
  writerTurn& operator=(const writerTurn&) = delete;

 private:
  std::unique_lock<std::mutex>& lk_;
  VeskFileHandle& fh_;
};

// Runs use on the writer with the handle's lock let go (the writer is the
// caller's alone meanwhile: the others wait their turn).
template <class Use>
auto withWriter(std::unique_lock<std::mutex>& lk, VeskFileHandle& fh, Use use) {
  writerTurn turn(lk, fh);
  return use(*fh.writer);
}

// A write of the file was refused. What came before it is not what the
// program meant to write, unless an earlier flush completed the file: that
// stays as it was stored. Under the handle's lock.
void refuse(VeskFileHandle& fh) {
  if (!fh.complete) fh.refused = true;
}

// What failed so far: EIO once storing failed or a write was refused, else 0.
// Under the handle's lock.
int failedSoFar(const utils::logger::Context& ctx, const VeskFileHandle& fh) {
  if (fh.lost) {
    Warn(ctx, "Flush - the file could not be stored - EIO");
    return EIO;
  }
  if (fh.refused) {
    Warn(ctx, "Flush - a write was refused: the file is not stored - EIO");
    return EIO;
  }
  return 0;
}

// Stores the bytes taken so far unless they are; called with lk held, the
// writer free.
int store(const utils::logger::Context& ctx, std::unique_lock<std::mutex>& lk, VeskFileHandle& fh,
          const ContentsStored& stored, const std::atomic<bool>* interrupt) {
  if (int err = failedSoFar(ctx, fh)) return err;
  if (fh.stored) return 0;
  if (support::Err e = withWriter(lk, fh, [&](ObjectWriter& w) { return w.Flush(interrupt); })) {
    if (e->As<support::http::Cancelled>() != nullptr && interrupt != nullptr && interrupt->load()) {
      // The writer keeps the bytes: the next flush or the release stores them.
      Warn(ctx, "Flush - interrupted - EINTR");
      return EINTR;
    }
    fh.lost = true;
    utils::logger::Error(ctx, "Flush - storing the file returned an error %v", e->Text());
    return EIO;
  }
  fh.stored = true;
  fh.complete = fh.writer->Complete();
  if (stored) stored(fh.size, fh.mtime);
  return 0;
}

// Deletes the item of a new file that gets no handle.
void dropNewItem(const utils::logger::Context& ctx, const DeleteItem& deleteItem) {
  if (!deleteItem) return;
  if (support::Err e = deleteItem()) Warn(ctx, "Deleting the item of the new file returned an error %v", e->Text());
}

int createHandle(const utils::logger::Context& ctx, const WriterSource& getWriter, const DeleteItem& deleteItem,
                 std::unique_ptr<VeskFileHandle>& out, const UnixClock& clock) {
  auto writer = getWriter();
  if (!writer) {
    Warn(ctx, "Create failed with error %v - error getting blob writer", writer.error().Text());
    // The item would otherwise stay on the platform as a file without contents.
    dropNewItem(ctx, deleteItem);
    return writer.error().As<support::http::Cancelled>() != nullptr ? EINTR : EROFS;
  }
  auto fh = std::make_unique<VeskFileHandle>();
  fh->writer = std::move(*writer);
  fh->unixNow = clock;
  fh->mtime = nowSeconds(*fh);
  out = std::move(fh);
  return 0;
}

}  // namespace

int CreateHandle(const utils::logger::Context& ctx0, const WriterSource& getWriter, const DeleteItem& deleteItem,
                 std::unique_ptr<VeskFileHandle>& out, const UnixClock& clock) {
  const auto ctx = utils::logger::CallContext(ctx0);
  int err = 0;
  try {
    err = createHandle(ctx, getWriter, deleteItem, out, clock);
  } catch (...) {
    // No memory for the writer's part, say: the request fails, and the item
    // would block the name.
    dropNewItem(ctx, deleteItem);
    throw;
  }
  if (err == 0) Debug(ctx, "Leave Create");
  return err;
}

int CreateHandle(const utils::logger::Context& ctx0, const sdk::APIClient& client,
                 const std::shared_ptr<const sdk::Context>& limits, const std::string& projectId,
                 const std::string& dataId, const DeleteItem& deleteItem, std::unique_ptr<VeskFileHandle>& out,
                 const UnixClock& clock) {
  const auto ctx = utils::logger::CallContext(ctx0);
  bool late = false;
  auto writer = [&] {
    auto w = GetWriter(ctx, client, limits, projectId, dataId);
    late = !w && limits && limits->Deadline && std::chrono::steady_clock::now() >= *limits->Deadline;
    return w;
  };
  const int err = CreateHandle(ctx, writer, deleteItem, out, clock);
  // No answer within the request's time says nothing of the file system.
  return err == EROFS && late ? EIO : err;
}

int WriteFile(const utils::logger::Context& ctx0, std::string_view node, VeskFileHandle* fh, std::string_view data,
              int64_t offset, size_t& taken, const std::atomic<bool>* interrupt, int64_t caller) {
  const auto ctx = utils::logger::CallContext(ctx0);
  taken = 0;
  if (utils::logger::DebugEnabled()) {
    Debug(ctx, "Enter Write %v - size %d offset %d - MD5 %s", node, data.size(), offset, utils::CalculateMD5(data));
  }
  if (fh == nullptr) {
    Warn(ctx, "Write - Not an VESK file - EBADF");
    return EBADF;
  }
  std::unique_lock<std::mutex> lk(fh->lock);
  if (!awaitWriter(lk, *fh, interrupt)) {
    Warn(ctx, "Write - interrupted - EINTR");
    return EINTR;
  }
  if (!fh->writer) {
    Warn(ctx, "Write - file not open; no Writer - EBADF");
    return EBADF;
  }
  if (fh->lost) {
    Warn(ctx, "Write - the file could not be stored - EIO");
    return EIO;
  }
  if (fh->refused) {
    Warn(ctx, "Write - a write of the file was refused: it takes nothing more - EIO");
    return EIO;
  }
  if (offset < 0 || static_cast<uint64_t>(offset) != fh->written) {
    Warn(ctx, "Write - non-sequential write operation - offset %d - bytes written so far %d", offset, fh->written);
    refuse(*fh);
    return EIO;
  }
  auto n = [&] {
    try {
      return withWriter(lk, *fh, [&](ObjectWriter& w) { return w.Write(data); });
    } catch (...) {
      // (The writer's turn is over and lk held again.) The request fails.
      refuse(*fh);
      throw;
    }
  }();
  if (!n) {
    Warn(ctx, "Write - Writer returned error %v", n.error().Text());
    refuse(*fh);
    return EIO;
  }
  fh->written += data.size();
  fh->size += *n;
  fh->mtime = nowSeconds(*fh);
  fh->stored = false;
  noteWriter(*fh, caller);
  if (utils::logger::DebugEnabled()) {
    Debug(ctx, "Leave Write written %d (%d) bytes - file size now %d", fh->written, *n, fh->size);
  }
  taken = data.size();
  return 0;
}

int FlushFile(const utils::logger::Context& ctx0, std::string_view node, VeskFileHandle* fh,
              const ContentsStored& stored, const std::atomic<bool>* interrupt, int64_t caller) {
  const auto ctx = utils::logger::CallContext(ctx0);
  Debug(ctx, "Enter Flush %v", node);
  if (fh == nullptr) {
    Warn(ctx, "Not an VESK file - EBADF");
    return EBADF;
  }
  std::unique_lock<std::mutex> lk(fh->lock);
  if (!awaitWriter(lk, *fh, interrupt)) {
    Warn(ctx, "Flush - interrupted - EINTR");
    return EINTR;
  }
  if (fh->writer) {
    if (fromWriter(*fh, caller)) {
      if (int err = store(ctx, lk, *fh, stored, interrupt)) return err;
    } else {
      // Storing now would complete a large file that its writer goes on
      // writing, or store an empty one before its first write: the last
      // close stores it.
      if (int err = failedSoFar(ctx, *fh)) return err;
      Debug(ctx, "Flush - not from a process that wrote to the file: nothing stored");
    }
  }
  Debug(ctx, "Leave Flush %v", node);
  return 0;
}

int ReleaseFile(const utils::logger::Context& ctx0, std::string_view node, VeskFileHandle* fh,
                const DeleteItem& deleteItem, const ContentsStored& stored) {
  const auto ctx = utils::logger::CallContext(ctx0);
  Debug(ctx, "Enter Release %v", node);
  if (fh == nullptr) {
    Warn(ctx, "Not an VESK file - EBADF");
    return EBADF;
  }
  bool lost = false;
  {
    // Under the lock, so that a concurrent Getattr never sees the writer half gone.
    std::unique_lock<std::mutex> lk(fh->lock);
    fh->DropWindows();
    (void)awaitWriter(lk, *fh, nullptr);
    if (fh->writer) {
      Debug(ctx, "Release -- closing writer");
      // A writer whose storing failed, or whose write was refused, is dropped
      // unclosed: it commits nothing more.
      if (!fh->lost && fh->refused) {
        Warn(ctx, "Release - a write was refused: the file is not stored");
        fh->lost = true;
      } else if (!fh->lost) {
        if (support::Err err = withWriter(lk, *fh, [](ObjectWriter& w) { return w.Close(); })) {
          fh->lost = true;
          utils::logger::Error(ctx, "Closing writer returned an error %v", err->Text());
        } else if (!fh->stored) {
          fh->stored = true;
          if (stored) stored(fh->size, fh->mtime);
        }
      }
      fh->writer.reset();
      lost = fh->lost;
    }
  }
  // A file that was not stored must not linger as a complete-looking item.
  if (lost && deleteItem) {
    if (support::Err e = deleteItem()) {
      Warn(ctx, "Deleting the item of the failed upload returned an error %v", e->Text());
    }
  }
  Debug(ctx, "Leave Release");
  return 0;
}

std::optional<WriteAttributes> GetWriteAttributes(VeskFileHandle& fh) {
  std::lock_guard<std::mutex> lk(fh.lock);
  if (!fh.writer) return std::nullopt;
  return WriteAttributes{fh.size, fh.mtime};
}

}  // namespace veskv2::fuse::veskfs
