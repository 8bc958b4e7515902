// The low-level libfuse callbacks: each finds its node in the node table,
// calls the node operation and sends the reply. No exception leaves a
// callback (libfuse's C frames are above it): each runs behind one barrier
// (guarded), which reports the failure and answers EIO.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/fusekit/fuse_lib.h"
#include "support/fusekit/fusekit.h"
#include "support/fusekit/node_table.h"

namespace support::fusekit {
namespace {

// The largest extended-attribute value or list the kernel asks for.
constexpr size_t maxXattrSize = 64 * 1024;
// Offsets of "." and ".." in a listing; the entries of the stream follow.
constexpr off_t firstStreamOffset = 2;

const lib::Api* api = nullptr;  // set by Serve before any callback can run

struct Session {
  Operations* ops;
  NodeTable nodes;
};

Session& sessionOf(fuse_req_t req) { return *static_cast<Session*>(api->reqUserdata(req)); }

// Whether the request that the calling thread serves has been answered
// (libfuse frees a request with its answer).
thread_local bool answered = false;

// Sends an answer of the request.
template <class Reply, class... Args>
auto answer(Reply reply, fuse_req_t req, Args&&... args) {
  answered = true;
  return reply(req, std::forward<Args>(args)...);
}

// What a callback whose body failed says: EIO, or (forget) nothing.
enum class OnFailure { Eio, None };

// Reports why the callback's body failed and answers the request, unless it
// has its answer already.
void failed(fuse_req_t req, const char* operation, OnFailure onFailure, const char* why) noexcept {
  try {
    sessionOf(req).ops->Failed(operation, why);
  } catch (...) {
    // The report failed too: the answer still goes.
  }
  if (answered) return;
  if (onFailure == OnFailure::Eio) {
    answer(api->replyErr, req, EIO);
  } else {
    answer(api->replyNone, req);
  }
}

// The barrier of every callback: runs body; an exception that escapes it (no
// memory for a buffer, a thread that cannot start) is reported to the
// operations, and the request gets EIO (or, for a callback that answers
// nothing, its empty answer) unless it was answered already. The serving
// goes on.
template <class Body>
void guarded(fuse_req_t req, const char* operation, OnFailure onFailure, Body body) noexcept {
  const bool outer = answered;
  answered = false;
  try {
    body();
  } catch (const std::exception& e) {
    failed(req, operation, onFailure, e.what());
  } catch (...) {
    failed(req, operation, onFailure, "an unknown exception");
  }
  answered = outer;
}

// The interrupt state of one request being served. libfuse may call the
// interrupt function after the request was answered (it runs it outside the
// request's list lock), so the state it points at outlives the request: slots
// are kept for the process's life and reused, and a call for a request that
// no longer holds the slot does nothing.
struct InterruptSlot {
  std::mutex mu;
  fuse_req_t req = nullptr;      // under mu
  bool endsWithServing = false;  // under mu: a read, interrupted once serving ends
  std::atomic<bool> raised{false};
  std::chrono::steady_clock::time_point start;  // read only by the thread that serves the request
  int64_t caller = 0;                           // the same
};

std::mutex freeSlotsMu;
// Never destroyed, so that the slots stay reachable until the process has ended.
std::vector<InterruptSlot*>& freeSlots = *new std::vector<InterruptSlot*>();  // under freeSlotsMu
std::vector<InterruptSlot*>& allSlots = *new std::vector<InterruptSlot*>();   // under freeSlotsMu
// Serving has ended (a signal, an unmount): the reads still served, and those
// that come after, are interrupted, so that none holds up the end.
std::atomic<bool> servingEnded{false};

void interruptReads() {
  servingEnded.store(true);
  std::lock_guard<std::mutex> lock(freeSlotsMu);
  for (InterruptSlot* slot : allSlots) {
    std::lock_guard<std::mutex> held(slot->mu);
    if (slot->req != nullptr && slot->endsWithServing) slot->raised.store(true);
  }
}

thread_local InterruptSlot* servedSlot = nullptr;

void onInterrupt(fuse_req_t req, void* data) {
  auto* slot = static_cast<InterruptSlot*>(data);
  std::lock_guard<std::mutex> lock(slot->mu);
  if (slot->req == req) slot->raised.store(true);
}

// While a request is served on this thread: its interrupt flag is the
// thread's (RequestInterrupt), raised when the kernel interrupts it.
class Serving {
 public:
  explicit Serving(fuse_req_t req, bool endsWithServing = false) {
    {
      std::lock_guard<std::mutex> lock(freeSlotsMu);
      if (!freeSlots.empty()) {
        slot_ = freeSlots.back();
        freeSlots.pop_back();
      } else {
        allSlots.reserve(allSlots.size() + 1);  // may throw: before the slot is made
        slot_ = new InterruptSlot();            // kept for good: see InterruptSlot
        allSlots.push_back(slot_);
      }
    }
    {
      std::lock_guard<std::mutex> lock(slot_->mu);
      slot_->req = req;
      slot_->endsWithServing = endsWithServing;
      slot_->raised.store(endsWithServing && servingEnded.load());
    }
    slot_->start = std::chrono::steady_clock::now();
    const fuse_ctx* from = api->reqCtx != nullptr ? api->reqCtx(req) : nullptr;
    slot_->caller = from != nullptr ? from->pid : 0;
    outer_ = servedSlot;
    servedSlot = slot_;
    // Calls onInterrupt at once when the interrupt came first.
    api->reqInterruptFunc(req, onInterrupt, slot_);
  }
  ~Serving() {
    servedSlot = outer_;
    {
      std::lock_guard<std::mutex> lock(slot_->mu);
      slot_->req = nullptr;
    }
    std::lock_guard<std::mutex> lock(freeSlotsMu);
    try {
      freeSlots.push_back(slot_);
    } catch (const std::bad_alloc&) {
      // Not reused then; it is kept for good all the same.
    }
  }
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;

 private:
  InterruptSlot* slot_ = nullptr;
  InterruptSlot* outer_ = nullptr;
};

struct stat toStat(uint64_t ino, bool dir, const Attr& a) {
  struct stat st {};
  st.st_ino = ino;
  st.st_mode = (dir ? S_IFDIR : S_IFREG) | (a.mode & 07777);
  st.st_nlink = a.nlink;
  st.st_size = static_cast<off_t>(std::min<uint64_t>(a.size, INT64_MAX));
  st.st_blocks = static_cast<blkcnt_t>((std::min<uint64_t>(a.size, INT64_MAX - 511) + 511) / 512);
  st.st_blksize = 4096;
  st.st_atim.tv_sec = static_cast<time_t>(a.atime);
  st.st_mtim.tv_sec = static_cast<time_t>(a.mtime);
  st.st_ctim.tv_sec = static_cast<time_t>(a.ctime);
  st.st_uid = a.uid;
  st.st_gid = a.gid;
  return st;
}

fuse_entry_param toEntry(const Entry& e) {
  fuse_entry_param p{};
  p.ino = e.ino;
  p.generation = 1;
  p.attr = toStat(e.ino, e.dir, e.attr);
  p.attr_timeout = 0;
  p.entry_timeout = 0;
  return p;
}

std::optional<FileHandle> handleOf(const fuse_file_info* fi) {
  if (fi == nullptr) return std::nullopt;
  return fi->fh;
}

// Runs body behind the barrier, serving the request (RequestInterrupt); a
// read is interrupted too once serving ends.
template <class Body>
void serve(fuse_req_t req, const char* operation, Body body, bool endsWithServing = false) {
  guarded(req, operation, OnFailure::Eio, [&] {
    Serving serving(req, endsWithServing);
    body(sessionOf(req));
  });
}

// Serves the request with the known node of ino, or answers ENOENT.
template <class Body>
void withNode(fuse_req_t req, const char* operation, fuse_ino_t ino, Body body, bool endsWithServing = false) {
  serve(
      req, operation,
      [&](Session& s) {
        auto known = s.nodes.Find(ino);
        if (!known) {
          answer(api->replyErr, req, ENOENT);
          return;
        }
        body(s, *known);
      },
      endsWithServing);
}

// Replies with a new child entry and remembers it.
void replyNewEntry(fuse_req_t req, Session& s, const NodeTable::Known& parent, const char* name, int rc,
                   const Entry& e) {
  if (rc != 0) {
    answer(api->replyErr, req, rc);
    return;
  }
  fuse_entry_param p = toEntry(e);
  s.nodes.Remember(parent, name, e.ino, e.dir, e.hold);
  if (answer(api->replyEntry, req, &p) != 0) s.nodes.Forget(e.ino, 1);
}

// An open folder: its stream, made by the first read at offset 0 and made
// again when the listing starts over, and an entry that did not fit.
struct DirHandle {
  std::mutex mu;
  std::unique_ptr<DirStream> stream;
  off_t next = 0;  // offset of the next entry to give
  std::optional<DirEntry> pending;
  int failed = 0;  // errno of a failed stream, given at the next read

  void reset() {
    if (stream) stream->Close();
    stream.reset();
    pending.reset();
    next = 0;
    failed = 0;
  }
  ~DirHandle() {
    if (stream) stream->Close();
  }
};

// The entry at offset next: ".", "..", then the stream's; false at the end.
int drawEntry(DirHandle& h, const NodeTable::Known& dir, DirEntry& out, bool& have) {
  have = false;
  if (h.pending) {
    out = std::move(*h.pending);
    h.pending.reset();
    have = true;
    return 0;
  }
  if (h.next == 0) {
    out = DirEntry{".", dir.node.ino, true};
    have = true;
    return 0;
  }
  if (h.next == 1) {
    out = DirEntry{"..", dir.parent, true};
    have = true;
    return 0;
  }
  if (!h.stream || !h.stream->HasNext()) return 0;
  int rc = h.stream->Next(out);
  if (rc != 0) return rc;
  have = true;
  return 0;
}

// Reads are sent by the reading process and waited for by it, not queued as
// background requests (which the kernel never interrupts): a signal to a
// reader reaches the read being served (RequestInterrupt). Without
// AUTO_INVAL_DATA the kernel serves a read of an open file from its page
// cache without asking for the file's attributes first (with zero attribute
// time-outs it would ask at every read); it still asks for a read past the
// size it knows, and drops the cache at each open and when a size changes.
void opInit(void*, fuse_conn_info* conn) {
  conn->want &= ~(FUSE_CAP_ASYNC_READ | FUSE_CAP_ASYNC_DIO | FUSE_CAP_AUTO_INVAL_DATA);
}

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  withNode(req, "Lookup", parent, [&](Session& s, const NodeTable::Known& p) {
    Entry e;
    int rc = s.ops->Lookup(p.node, name, e);
    replyNewEntry(req, s, p, name, rc, e);
  });
}

void opForget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  guarded(req, "Forget", OnFailure::None, [&] {
    sessionOf(req).nodes.Forget(ino, nlookup);
    answer(api->replyNone, req);
  });
}

void opForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  guarded(req, "Forget", OnFailure::None, [&] {
    Session& s = sessionOf(req);
    for (size_t i = 0; i < count; ++i) s.nodes.Forget(forgets[i].ino, forgets[i].nlookup);
    answer(api->replyNone, req);
  });
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  withNode(req, "Getattr", ino, [&](Session& s, const NodeTable::Known& n) {
    Attr a;
    int rc = s.ops->Getattr(n.node, handleOf(fi), a);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    struct stat st = toStat(n.node.ino, n.dir, a);
    answer(api->replyAttr, req, &st, 0);
  });
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
  withNode(req, "Setattr", ino, [&](Session& s, const NodeTable::Known& n) {
    SetattrIn in;
    if ((toSet & FUSE_SET_ATTR_SIZE) != 0) in.size = static_cast<uint64_t>(std::max<off_t>(attr->st_size, 0));
    in.other = (toSet & ~FUSE_SET_ATTR_SIZE) != 0;
    Attr a;
    int rc = s.ops->Setattr(n.node, in, handleOf(fi), a);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    struct stat st = toStat(n.node.ino, n.dir, a);
    answer(api->replyAttr, req, &st, 0);
  });
}

void opReadlink(fuse_req_t req, fuse_ino_t ino) {
  withNode(req, "Readlink", ino, [&](Session& s, const NodeTable::Known& n) {
    std::string target;
    int rc = s.ops->Readlink(n.node, target);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
    } else {
      answer(api->replyReadlink, req, target.c_str());
    }
  });
}

void opMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev) {
  withNode(req, "Mknod", parent, [&](Session& s, const NodeTable::Known& p) {
    Entry e;
    int rc = s.ops->Mknod(p.node, name, mode, rdev, e);
    replyNewEntry(req, s, p, name, rc, e);
  });
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  withNode(req, "Mkdir", parent, [&](Session& s, const NodeTable::Known& p) {
    Entry e;
    int rc = s.ops->Mkdir(p.node, name, mode, e);
    replyNewEntry(req, s, p, name, rc, e);
  });
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  withNode(req, "Unlink", parent,
           [&](Session& s, const NodeTable::Known& p) { answer(api->replyErr, req, s.ops->Unlink(p.node, name)); });
}

void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  withNode(req, "Rmdir", parent,
           [&](Session& s, const NodeTable::Known& p) { answer(api->replyErr, req, s.ops->Rmdir(p.node, name)); });
}

void opSymlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name) {
  withNode(req, "Symlink", parent, [&](Session& s, const NodeTable::Known& p) {
    Entry e;
    int rc = s.ops->Symlink(p.node, name, link, e);
    replyNewEntry(req, s, p, name, rc, e);
  });
}

void opRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
              unsigned flags) {
  withNode(req, "Rename", parent, [&](Session& s, const NodeTable::Known& p) {
    auto np = s.nodes.Find(newParent);
    if (!np) {
      answer(api->replyErr, req, ENOENT);
      return;
    }
    answer(api->replyErr, req, s.ops->Rename(p.node, name, np->node, newName, flags));
  });
}

void opLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName) {
  withNode(req, "Link", ino, [&](Session& s, const NodeTable::Known& n) {
    auto np = s.nodes.Find(newParent);
    if (!np) {
      answer(api->replyErr, req, ENOENT);
      return;
    }
    Entry e;
    int rc = s.ops->Link(n.node, np->node, newName, e);
    replyNewEntry(req, s, *np, newName, rc, e);
  });
}

void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  withNode(req, "Open", ino, [&](Session& s, const NodeTable::Known& n) {
    FileHandle fh = 0;
    int rc = s.ops->Open(n.node, fi->flags, fh);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    fi->fh = fh;
    if (answer(api->replyOpen, req, fi) != 0) s.ops->Release(n.node, fh);
  });
}

void opRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  withNode(
      req, "Read", ino,
      [&](Session& s, const NodeTable::Known& n) {
        ReadResult r;
        int rc = s.ops->Read(n.node, fi->fh, size, static_cast<uint64_t>(std::max<off_t>(off, 0)), r);
        if (rc != 0) {
          if (r.done) r.done();
          answer(api->replyErr, req, rc);
          return;
        }
        answer(api->replyBuf, req, r.data.data(), std::min(r.data.size(), size));
        if (r.done) r.done();
      },
      true);
}

void opWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  withNode(req, "Write", ino, [&](Session& s, const NodeTable::Known& n) {
    size_t written = 0;
    int rc = s.ops->Write(n.node, fi->fh, std::span<const char>(buf, size),
                          static_cast<uint64_t>(std::max<off_t>(off, 0)), written);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
    } else {
      answer(api->replyWrite, req, std::min(written, size));
    }
  });
}

void opFlush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  withNode(req, "Flush", ino,
           [&](Session& s, const NodeTable::Known& n) { answer(api->replyErr, req, s.ops->Flush(n.node, fi->fh)); });
}

void opRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  serve(req, "Release", [&](Session& s) {
    // The handle is released even when the node is gone from the table.
    auto known = s.nodes.Find(ino);
    Node node = known ? known->node : Node{ino, ""};
    answer(api->replyErr, req, s.ops->Release(node, fi->fh));
  });
}

void opFsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info* fi) {
  withNode(req, "Fsync", ino, [&](Session& s, const NodeTable::Known& n) {
    answer(api->replyErr, req, s.ops->Fsync(n.node, fi->fh, datasync != 0));
  });
}

void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  withNode(req, "Opendir", ino, [&](Session& s, const NodeTable::Known& n) {
    int rc = s.ops->Opendir(n.node);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    auto* h = new DirHandle();
    fi->fh = reinterpret_cast<uint64_t>(h);
    if (answer(api->replyOpen, req, fi) != 0) delete h;
  });
}

// Fills buf with the entries from offset off on; used is the byte count. An
// errno when nothing could be given. Runs under the handle's lock.
int fillListing(Session& s, const NodeTable::Known& n, DirHandle& h, off_t off, std::vector<char>& buf, size_t& used,
                fuse_req_t req) {
  if (off < 0) off = 0;
  if (off == 0 || off < h.next) h.reset();
  if (h.failed != 0) return h.failed;
  auto ensureStream = [&]() -> int {
    if (h.stream || h.next < firstStreamOffset) return 0;
    return s.ops->Readdir(n.node, h.stream);
  };
  // A read past where this handle stands (a seek forward) skips entries.
  while (h.next < off) {
    if (int rc = ensureStream()) return rc;
    DirEntry skipped;
    bool have = false;
    if (int rc = drawEntry(h, n, skipped, have)) return rc;
    if (!have) break;
    ++h.next;
  }
  const size_t size = buf.size();
  used = 0;
  while (true) {
    if (int rc = ensureStream()) {
      if (used == 0) return rc;
      h.failed = rc;
      break;
    }
    DirEntry e;
    bool have = false;
    if (int rc = drawEntry(h, n, e, have)) {
      if (used == 0) {
        h.failed = 0;
        return rc;
      }
      h.failed = rc;
      break;
    }
    if (!have) break;
    struct stat st {};
    st.st_ino = e.ino;
    st.st_mode = e.dir ? S_IFDIR : S_IFREG;
    size_t need = api->addDirentry(req, nullptr, 0, e.name.c_str(), nullptr, 0);
    if (used + need > size) {
      h.pending = std::move(e);
      break;
    }
    api->addDirentry(req, buf.data() + used, size - used, e.name.c_str(), &st, h.next + 1);
    used += need;
    ++h.next;
  }
  return 0;
}

void opReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  withNode(req, "Readdir", ino, [&](Session& s, const NodeTable::Known& n) {
    auto* h = reinterpret_cast<DirHandle*>(fi->fh);
    std::vector<char> buf(size);
    size_t used = 0;
    int rc = 0;
    {
      std::lock_guard<std::mutex> lock(h->mu);
      rc = fillListing(s, n, *h, off, buf, used, req);
    }
    // Replied only once the handle is let go: the reply lets the kernel
    // release the folder, which frees the handle on another thread.
    if (rc != 0) {
      answer(api->replyErr, req, rc);
    } else {
      answer(api->replyBuf, req, buf.data(), used);
    }
  });
}

void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  guarded(req, "Releasedir", OnFailure::Eio, [&] {
    delete reinterpret_cast<DirHandle*>(fi->fh);
    answer(api->replyErr, req, 0);
  });
}

void opStatfs(fuse_req_t req, fuse_ino_t ino) {
  withNode(req, "Statfs", ino, [&](Session& s, const NodeTable::Known& n) {
    StatFs f;
    int rc = s.ops->Statfs(n.node, f);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    struct statvfs v {};
    v.f_bsize = f.blockSize;
    v.f_frsize = f.fragmentSize;
    v.f_blocks = f.blocks;
    v.f_bfree = f.blocksFree;
    v.f_bavail = f.blocksAvailable;
    v.f_files = f.files;
    v.f_ffree = f.filesFree;
    v.f_favail = f.filesFree;
    v.f_namemax = f.nameMax;
    answer(api->replyStatfs, req, &v);
  });
}

void opSetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size, int flags) {
  withNode(req, "Setxattr", ino, [&](Session& s, const NodeTable::Known& n) {
    answer(api->replyErr, req, s.ops->Setxattr(n.node, name, std::span<const char>(value, size), flags));
  });
}

// Answers a Getxattr or Listxattr: a size query (size 0) with the length, a
// short buffer with ERANGE, otherwise the bytes.
template <class Call>
void replyXattr(fuse_req_t req, size_t size, Call call) {
  std::vector<char> buf(std::min(size, maxXattrSize));
  size_t len = 0;
  int rc = call(std::span<char>(buf.data(), buf.size()), len);
  if (size == 0 && (rc == 0 || rc == ERANGE)) {
    answer(api->replyXattr, req, len);
  } else if (rc != 0) {
    answer(api->replyErr, req, rc);
  } else {
    answer(api->replyBuf, req, buf.data(), std::min(len, buf.size()));
  }
}

void opGetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
  withNode(req, "Getxattr", ino, [&](Session& s, const NodeTable::Known& n) {
    replyXattr(req, size, [&](std::span<char> buf, size_t& len) { return s.ops->Getxattr(n.node, name, buf, len); });
  });
}

void opListxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  withNode(req, "Listxattr", ino, [&](Session& s, const NodeTable::Known& n) {
    replyXattr(req, size, [&](std::span<char> buf, size_t& len) { return s.ops->Listxattr(n.node, buf, len); });
  });
}

void opRemovexattr(fuse_req_t req, fuse_ino_t ino, const char* name) {
  withNode(req, "Removexattr", ino, [&](Session& s, const NodeTable::Known& n) {
    answer(api->replyErr, req, s.ops->Removexattr(n.node, name));
  });
}

void opAccess(fuse_req_t req, fuse_ino_t ino, int mask) {
  withNode(req, "Access", ino,
           [&](Session& s, const NodeTable::Known& n) { answer(api->replyErr, req, s.ops->Access(n.node, mask)); });
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  withNode(req, "Create", parent, [&](Session& s, const NodeTable::Known& p) {
    Entry e;
    FileHandle fh = 0;
    int rc = s.ops->Create(p.node, name, fi->flags, mode & 07777, e, fh);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
      return;
    }
    fuse_entry_param ep = toEntry(e);
    fi->fh = fh;
    s.nodes.Remember(p, name, e.ino, e.dir, e.hold);
    if (answer(api->replyCreate, req, &ep, fi) != 0) {
      s.nodes.Forget(e.ino, 1);
      s.ops->Release(Node{e.ino, ChildPath(p.node.path, name)}, fh);
    }
  });
}

void opGetlk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock*) {
  withNode(req, "Getlk", ino,
           [&](Session& s, const NodeTable::Known& n) { answer(api->replyErr, req, s.ops->Getlk(n.node, fi->fh)); });
}

void opSetlk(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock*, int sleep) {
  withNode(req, "Setlk", ino, [&](Session& s, const NodeTable::Known& n) {
    answer(api->replyErr, req, s.ops->Setlk(n.node, fi->fh, sleep != 0));
  });
}

void opFallocate(fuse_req_t req, fuse_ino_t ino, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  withNode(req, "Fallocate", ino, [&](Session& s, const NodeTable::Known& n) {
    answer(api->replyErr, req,
           s.ops->Allocate(n.node, fi->fh, static_cast<uint64_t>(std::max<off_t>(offset, 0)),
                           static_cast<uint64_t>(std::max<off_t>(length, 0)), mode));
  });
}

void opCopyFileRange(fuse_req_t req, fuse_ino_t inoIn, off_t offIn, fuse_file_info* fiIn, fuse_ino_t inoOut,
                     off_t offOut, fuse_file_info* fiOut, size_t len, int) {
  withNode(req, "CopyFileRange", inoIn, [&](Session& s, const NodeTable::Known& in) {
    auto out = s.nodes.Find(inoOut);
    if (!out) {
      answer(api->replyErr, req, ENOENT);
      return;
    }
    size_t copied = 0;
    int rc = s.ops->CopyFileRange(in.node, fiIn->fh, static_cast<uint64_t>(std::max<off_t>(offIn, 0)), out->node,
                                  fiOut->fh, static_cast<uint64_t>(std::max<off_t>(offOut, 0)), len, copied);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
    } else {
      answer(api->replyWrite, req, copied);
    }
  });
}

void opLseek(fuse_req_t req, fuse_ino_t ino, off_t off, int whence, fuse_file_info* fi) {
  withNode(req, "Lseek", ino, [&](Session& s, const NodeTable::Known& n) {
    uint64_t result = 0;
    int rc = s.ops->Lseek(n.node, fi->fh, static_cast<uint64_t>(std::max<off_t>(off, 0)), whence, result);
    if (rc != 0) {
      answer(api->replyErr, req, rc);
    } else {
      answer(api->replyLseek, req, static_cast<off_t>(std::min<uint64_t>(result, INT64_MAX)));
    }
  });
}

fuse_lowlevel_ops lowlevelOps() {
  fuse_lowlevel_ops o{};
  o.init = opInit;
  o.lookup = opLookup;
  o.forget = opForget;
  o.forget_multi = opForgetMulti;
  o.getattr = opGetattr;
  o.setattr = opSetattr;
  o.readlink = opReadlink;
  o.mknod = opMknod;
  o.mkdir = opMkdir;
  o.unlink = opUnlink;
  o.rmdir = opRmdir;
  o.symlink = opSymlink;
  o.rename = opRename;
  o.link = opLink;
  o.open = opOpen;
  o.read = opRead;
  o.write = opWrite;
  o.flush = opFlush;
  o.release = opRelease;
  o.fsync = opFsync;
  o.opendir = opOpendir;
  o.readdir = opReaddir;
  o.releasedir = opReleasedir;
  o.statfs = opStatfs;
  o.setxattr = opSetxattr;
  o.getxattr = opGetxattr;
  o.listxattr = opListxattr;
  o.removexattr = opRemovexattr;
  o.access = opAccess;
  o.create = opCreate;
  o.getlk = opGetlk;
  o.setlk = opSetlk;
  o.fallocate = opFallocate;
  o.copy_file_range = opCopyFileRange;
  o.lseek = opLseek;
  return o;
}

}  // namespace

const std::atomic<bool>* RequestInterrupt() { return servedSlot == nullptr ? nullptr : &servedSlot->raised; }

int64_t RequestCaller() { return servedSlot == nullptr ? 0 : servedSlot->caller; }

std::optional<std::chrono::steady_clock::time_point> RequestStart() {
  if (servedSlot == nullptr) return std::nullopt;
  return servedSlot->start;
}

Err Serve(const std::string& mountPoint, const MountOptions& options, Operations& ops) {
  std::string why;
  const lib::Api* loaded = lib::Load(options.libraryFile, &why);
  if (loaded == nullptr) return Error(why);
  return lib::ServeWith(*loaded, mountPoint, options, ops);
}

namespace {

// Watches a session while it is served: once it has ended (by a signal, or an
// unmount), the reads still served are interrupted, so that the loop, which
// waits for the requests in flight, ends promptly.
class EndWatch {
 public:
  explicit EndWatch(fuse_session* se) {
    servingEnded.store(false);
    if (api->sessionExited == nullptr) return;
    try {
      thread_ = std::thread([this, se] { watch(se); });
    } catch (const std::system_error&) {
      // Without a watch, reads in flight end by their own limits.
    }
  }
  ~EndWatch() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;

 private:
  void watch(fuse_session* se) {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      if (api->sessionExited(se) != 0) {
        interruptReads();
        return;
      }
      cv_.wait_for(lock, endPoll);
    }
  }

  static constexpr std::chrono::milliseconds endPoll{100};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

Err lib::ServeWith(const Api& entryPoints, const std::string& mountPoint, const MountOptions& options,
                   Operations& ops) {
  api = &entryPoints;

  std::string mountOpts = "fsname=" + options.fsName;
  if (options.allowOther) mountOpts += ",allow_other,default_permissions";
  std::vector<std::string> words = {options.fsName, "-o", mountOpts};
  if (options.debug) words.emplace_back("-d");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  fuse_args args{static_cast<int>(words.size()), argv.data(), 0};

  Session session{&ops, {}};
  const fuse_lowlevel_ops llops = lowlevelOps();
  fuse_session* se = api->sessionNew(&args, &llops, sizeof(llops), &session);
  if (se == nullptr) {
    api->optFreeArgs(&args);
    return Error("the FUSE options were refused");
  }
  Err result;
  std::unique_ptr<fuse_loop_config, void (*)(fuse_loop_config*)> loop(api->loopConfigCreate(), api->loopConfigDestroy);
  if (!loop) {
    result = Error("the FUSE serving loop could not be set up");
  } else if (api->setSignalHandlers(se) != 0) {
    result = Error("the signal handlers could not be set");
  } else {
    if (options.maxThreads > 0) api->loopConfigSetMaxThreads(loop.get(), options.maxThreads);
    if (api->sessionMount(se, mountPoint.c_str()) != 0) {
      result = Error("cannot mount " + mountPoint);
    } else {
      if (!options.onMounted || options.onMounted()) {
        EndWatch watch(se);
        api->sessionLoopMt(se, loop.get());
      }
      api->sessionUnmount(se);
    }
    api->removeSignalHandlers(se);
  }
  api->sessionDestroy(se);
  api->optFreeArgs(&args);
  return result;
}

}  // namespace support::fusekit
