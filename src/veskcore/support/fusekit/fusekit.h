#pragma once
// A thin adapter from libfuse's low-level (inode) API to plain C++ node
// operations. The file system implements Operations; Serve mounts it and
// dispatches the kernel's requests to it on libfuse's worker threads until the
// mount point is unmounted. libfuse is loaded (dlopen) at the first Serve, so
// programs that never mount do not map it; its headers stay in fusekit's own
// sources.
//
// Nodes are named by their inode number, which is also the kernel's node id:
// a Lookup, Mkdir or Create reply with the same number is the same node. The
// root is RootIno. Every reply carries zero entry and attribute time-outs, so
// the kernel asks again at each lookup and stat; the reads of an open file are
// served from the kernel's page cache, which each open drops, without asking
// for attributes unless they run past the size the kernel knows. An operation
// answers 0 or a positive errno.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "support/common/error.h"

namespace support::fusekit {

inline constexpr uint64_t RootIno = 1;

// A node as the operations see it: its inode number and its path from the
// root (names joined by "/", no leading "/"; the root's path is empty).
struct Node {
  uint64_t ino = 0;
  std::string path;
};

// Attributes of a node. The mode holds permission bits only: the adapter adds
// the file type of the node; the inode number is the node's own.
struct Attr {
  uint32_t mode = 0;
  uint32_t nlink = 1;
  uint64_t size = 0;
  uint64_t atime = 0;  // whole seconds since the Unix epoch
  uint64_t mtime = 0;
  uint64_t ctime = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// The reply of Lookup, Mkdir and Create: the child's number, type and
// attributes. hold, when set, is kept with the node for as long as the kernel
// knows it, and let go (from the thread that sees the node leave) when the
// kernel forgets the node or the reply fails: what the file system keeps for
// a node can live exactly that long.
struct Entry {
  uint64_t ino = 0;
  bool dir = false;
  Attr attr;
  std::shared_ptr<void> hold;
};

struct StatFs {
  uint64_t blockSize = 0;
  uint64_t fragmentSize = 0;
  uint64_t blocks = 0;
  uint64_t blocksFree = 0;
  uint64_t blocksAvailable = 0;
  uint64_t files = 0;
  uint64_t filesFree = 0;
  uint64_t nameMax = 0;
};

// What a Setattr asks to change.
struct SetattrIn {
  std::optional<uint64_t> size;  // truncation
  bool other = false;            // mode, owner or times
};

struct DirEntry {
  std::string name;
  uint64_t ino = 0;
  bool dir = false;
};

// A listing in progress, drawn one entry at a time from one thread at a time.
class DirStream {
 public:
  virtual ~DirStream() = default;
  virtual bool HasNext() = 0;
  // The next entry, or an errno (the listing then fails with it).
  virtual int Next(DirEntry& out) = 0;
  virtual void Close() = 0;
};

// An open file's handle: a value the file system chooses (an id or a
// pointer), carried in the kernel's file info and handed back on every call
// for that open file. 0 is a valid value.
using FileHandle = uint64_t;

// The bytes of a read. done, when set, is called once the bytes have been
// sent (or the reply failed); data must stay valid until then.
struct ReadResult {
  std::span<const char> data;
  std::function<void()> done;
};

// The interrupt flag of the kernel request that the calling thread serves: it
// is raised when the kernel interrupts the request (the process that waits
// for it got a signal), and the operation should then end soon, answering
// EINTR. Reads are among such requests: the adapter has the kernel send them
// from the reading process rather than in the background. A read's flag is
// raised too once serving ends (a signal, an unmount), so that no read holds
// up the end. nullptr on a thread that serves no request.
const std::atomic<bool>* RequestInterrupt();
// The thread that made the calling thread's kernel request, as the kernel
// names it (a thread id in the mount's pid namespace; 0 when unknown or on a
// thread that serves no request).
int64_t RequestCaller();
// When the serving of the calling thread's kernel request began; nothing on a
// thread that serves no request.
std::optional<std::chrono::steady_clock::time_point> RequestStart();

// The node operations. The defaults answer ENOTSUP (never ENOSYS, which
// would make the kernel stop sending the operation); Fsync, Flush and Release
// succeed.
class Operations {
 public:
  virtual ~Operations() = default;

  virtual int Statfs(const Node& node, StatFs& out);
  virtual int Access(const Node& node, int mask);
  // fh: the open file's handle when the kernel passes one (fstat).
  virtual int Getattr(const Node& node, std::optional<FileHandle> fh, Attr& out);
  virtual int Setattr(const Node& node, const SetattrIn& in, std::optional<FileHandle> fh, Attr& out);
  // Copies the value into buf and sets len to its length; a buf shorter than
  // the value: ERANGE with len the value's length (a size query has an empty buf).
  virtual int Getxattr(const Node& node, const std::string& name, std::span<char> buf, size_t& len);
  virtual int Setxattr(const Node& node, const std::string& name, std::span<const char> value, int flags);
  virtual int Removexattr(const Node& node, const std::string& name);
  // The zero-terminated names, as Getxattr.
  virtual int Listxattr(const Node& node, std::span<char> buf, size_t& len);
  virtual int Readlink(const Node& node, std::string& target);

  virtual int Open(const Node& node, int flags, FileHandle& fh);
  virtual int Read(const Node& node, FileHandle fh, size_t size, uint64_t offset, ReadResult& out);
  virtual int Write(const Node& node, FileHandle fh, std::span<const char> data, uint64_t offset, size_t& written);
  virtual int Fsync(const Node& node, FileHandle fh, bool dataOnly);
  virtual int Flush(const Node& node, FileHandle fh);
  virtual int Release(const Node& node, FileHandle fh);
  virtual int Allocate(const Node& node, FileHandle fh, uint64_t offset, uint64_t length, int mode);
  virtual int CopyFileRange(const Node& in, FileHandle fhIn, uint64_t offIn, const Node& out, FileHandle fhOut,
                            uint64_t offOut, size_t length, size_t& copied);
  virtual int Lseek(const Node& node, FileHandle fh, uint64_t offset, int whence, uint64_t& result);
  virtual int Getlk(const Node& node, FileHandle fh);
  virtual int Setlk(const Node& node, FileHandle fh, bool wait);

  virtual int Lookup(const Node& parent, const std::string& name, Entry& out);
  virtual int Opendir(const Node& node);
  virtual int Readdir(const Node& node, std::unique_ptr<DirStream>& out);
  virtual int Mkdir(const Node& parent, const std::string& name, uint32_t mode, Entry& out);
  virtual int Mknod(const Node& parent, const std::string& name, uint32_t mode, uint64_t rdev, Entry& out);
  virtual int Link(const Node& node, const Node& newParent, const std::string& newName, Entry& out);
  virtual int Symlink(const Node& parent, const std::string& name, const std::string& target, Entry& out);
  // The new file and its open handle.
  virtual int Create(const Node& parent, const std::string& name, int flags, uint32_t mode, Entry& out, FileHandle& fh);
  virtual int Unlink(const Node& parent, const std::string& name);
  virtual int Rmdir(const Node& parent, const std::string& name);
  virtual int Rename(const Node& parent, const std::string& name, const Node& newParent, const std::string& newName,
                     unsigned flags);

  // The work of a request for operation ("Read", "Forget", ...) ended in an
  // exception, why its what(): the request was answered EIO (a forget
  // nothing), and serving goes on. By default a line of the standard logger.
  virtual void Failed(const char* operation, const char* why);
};

struct MountOptions {
  std::string fsName;               // shown in the host's mount table
  bool allowOther = false;          // with default_permissions: the kernel checks the reported modes
  bool debug = false;               // libfuse's own debug output on standard error
  std::string libraryFile;          // empty: the standard libfuse3.so.3
  unsigned maxThreads = 0;          // requests served at once, one thread each; 0: libfuse's 10
  std::function<bool()> onMounted;  // once mounted, before serving; false: the mount is undone at once
};

// Mounts ops at mountPoint and serves until the file system is unmounted (or
// SIGINT/SIGTERM/SIGHUP arrive, which unmount it). Errors: libfuse cannot be
// loaded, the options are refused, the mount fails. No exception of ops
// leaves a request: each is reported (Operations::Failed) and answered EIO.
Err Serve(const std::string& mountPoint, const MountOptions& options, Operations& ops);

}  // namespace support::fusekit
