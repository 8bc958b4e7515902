/*
 * Gives the Operations interface its default answers, so that a file system need supply only what
 * it supports. These bodies look at none of their arguments and leave output parameters as they
 * were; the answer is 0 for success or a positive errno value. The usual one is ENOTSUP, but a
 * lookup finds nothing and the calls that sync, flush or release a handle succeed. Failed stands
 * apart: it answers nothing and only writes a log line.
 */
#include <cerrno>

#include "support/fusekit/fusekit.h"
#include "support/term/term.h"

namespace support::fusekit {

int Operations::Statfs(const Node&, StatFs&) { return ENOTSUP; }
int Operations::Access(const Node&, int) { return ENOTSUP; }
int Operations::Getattr(const Node&, std::optional<FileHandle>, Attr&) { return ENOTSUP; }
int Operations::Setattr(const Node&, const SetattrIn&, std::optional<FileHandle>, Attr&) { return ENOTSUP; }
int Operations::Getxattr(const Node&, const std::string&, std::span<char>, size_t&) { return ENOTSUP; }
int Operations::Setxattr(const Node&, const std::string&, std::span<const char>, int) { return ENOTSUP; }
int Operations::Removexattr(const Node&, const std::string&) { return ENOTSUP; }
int Operations::Listxattr(const Node&, std::span<char>, size_t&) { return ENOTSUP; }
int Operations::Readlink(const Node&, std::string&) { return ENOTSUP; }
int Operations::Open(const Node&, int, FileHandle&) { return ENOTSUP; }
int Operations::Read(const Node&, FileHandle, size_t, uint64_t, ReadResult&) { return ENOTSUP; }
int Operations::Write(const Node&, FileHandle, std::span<const char>, uint64_t, size_t&) { return ENOTSUP; }
// Success, not ENOTSUP, fits a file system that holds nothing back: there is no pending data to
// lose. One that buffers its writes needs its own Fsync and Flush, or data not yet stored is
// reported as synced.
int Operations::Fsync(const Node&, FileHandle, bool) { return 0; }
int Operations::Flush(const Node&, FileHandle) { return 0; }
int Operations::Release(const Node&, FileHandle) { return 0; }
int Operations::Allocate(const Node&, FileHandle, uint64_t, uint64_t, int) { return ENOTSUP; }
// On Linux ENOTSUP has the same value as EOPNOTSUPP. The count of bytes copied is not set, so it
// means nothing after this answer.
int Operations::CopyFileRange(const Node&, FileHandle, uint64_t, const Node&, FileHandle, uint64_t, size_t, size_t&) {
  return ENOTSUP;
}
int Operations::Lseek(const Node&, FileHandle, uint64_t, int, uint64_t&) { return ENOTSUP; }
int Operations::Getlk(const Node&, FileHandle) { return ENOTSUP; }
int Operations::Setlk(const Node&, FileHandle, bool) { return ENOTSUP; }
// ENOENT says that the name is absent, whatever the parent; ENOTSUP would say that looking up
// itself is impossible. The Entry stays unfilled.
int Operations::Lookup(const Node&, const std::string&, Entry&) { return ENOENT; }
int Operations::Opendir(const Node&) { return ENOTSUP; }
int Operations::Readdir(const Node&, std::unique_ptr<DirStream>&) { return ENOTSUP; }
int Operations::Mkdir(const Node&, const std::string&, uint32_t, Entry&) { return ENOTSUP; }
int Operations::Mknod(const Node&, const std::string&, uint32_t, uint64_t, Entry&) { return ENOTSUP; }
int Operations::Link(const Node&, const Node&, const std::string&, Entry&) { return ENOTSUP; }
int Operations::Symlink(const Node&, const std::string&, const std::string&, Entry&) { return ENOTSUP; }
int Operations::Create(const Node&, const std::string&, int, uint32_t, Entry&, FileHandle&) { return ENOTSUP; }
int Operations::Unlink(const Node&, const std::string&) { return ENOTSUP; }
int Operations::Rmdir(const Node&, const std::string&) { return ENOTSUP; }
int Operations::Rename(const Node&, const std::string&, const Node&, const std::string&, unsigned) { return ENOTSUP; }
// Only logs: the EIO in the text is fixed, and the caller has to return that error itself. Both
// strings go to %s and must not be null. For example, "read" and "disk gone" give "read failed:
// disk gone - EIO".
void Operations::Failed(const char* operation, const char* why) {
  support::term::LogPrintf("%s failed: %s - EIO", operation, why);
}

}  // namespace support::fusekit
