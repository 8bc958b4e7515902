// Opening, reading, creating and writing files. Contents are not served yet:
// an open or a create is refused with ENOTSUP, so no handle of this file
// system exists and reads and writes find none.
#include <fcntl.h>

#include <cerrno>

#include "fuse/veskfs/node.h"

namespace veskv2::fuse::veskfs {

using utils::logger::CallContext;
using utils::logger::Debug;
using utils::logger::Warn;

int VeskRoot::Open(const fk::Node& node, int flags, fk::FileHandle&) {
  Context ctx = CallContext(Context{});
  Debug(ctx, "Enter Open %v", node.path);
  if (!cache_.GetVeskFileForInode(ctx, node.ino)) {
    Warn(ctx, "Open - ENOENT");
    return ENOENT;
  }
  if ((flags & O_ACCMODE) != O_RDONLY) {
    Debug(ctx, "Leave Open - write not supported for now - flags %x - trunc %x - append %x", flags, O_TRUNC, O_APPEND);
    return ENOTSUP;
  }
  Debug(ctx, "Leave Open - reading not supported");
  return ENOTSUP;
}

int VeskRoot::Read(const fk::Node&, fk::FileHandle, size_t, uint64_t, fk::ReadResult&) {
  Warn(CallContext(Context{}), "Read - Not an VESK file - EBADF");
  return EBADF;
}

int VeskRoot::Write(const fk::Node&, fk::FileHandle, std::span<const char>, uint64_t, size_t& written) {
  written = 0;
  Warn(CallContext(Context{}), "Write - Not an VESK file - EBADF");
  return EBADF;
}

int VeskRoot::Flush(const fk::Node&, fk::FileHandle) { return 0; }

int VeskRoot::Release(const fk::Node&, fk::FileHandle) { return 0; }

int VeskRoot::Create(const fk::Node& parent, const std::string& name, int, uint32_t, fk::Entry&, fk::FileHandle&) {
  Context ctx = CallContext(Context{});
  Debug(ctx, "Enter Create %v - name %s", parent.path, name);
  Debug(ctx, "Leave Create - new files not supported");
  return ENOTSUP;
}

bool VeskRoot::writeHandleAttr(fk::FileHandle, uint64_t&, uint64_t&) { return false; }

}  // namespace veskv2::fuse::veskfs
