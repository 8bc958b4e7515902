/*
 * Answers the kernel's metadata, folder and removal requests from the entries of one shared cache.
 * Operations on a known node find the entry by inode number, while Lookup and the removals go by
 * path. The entry then becomes attributes, attribute values or an errno. Lookup and Mkdir return
 * the inode number that later requests come back with, together with a hold taken from the cache.
 * A file that is still being written takes its size and time from its open write handle, not from
 * the entry. Operations outside this model are refused without a cache lookup.
 */
#include "veskfs/node.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "support/fusekit/node_table.h"
#include "veskfs/dirstream.h"

namespace veskv2::fuse::veskfs {

using utils::logger::CallContext;
using utils::logger::Debug;
using utils::logger::Warn;

namespace {

constexpr std::string_view xattrPrefix = "veskfs.";
constexpr std::string_view xattrDataId = "veskfs.dataid";
constexpr std::string_view xattrTech = "veskfs.tech";
constexpr std::string_view xattrUser = "veskfs.user";

// Called once at the start of an operation; the context is then passed to the cache and the log
// calls, so that they work under the same one.
Context newCall() { return CallContext(Context{}); }

std::string describe(const fk::Attr& a) {
  return "{mode:" + std::to_string(a.mode) + " size:" + std::to_string(a.size) + " mtime:" + std::to_string(a.mtime) +
         " ctime:" + std::to_string(a.ctime) + "}";
}

// Copies value into buf; ERANGE (with the length) when buf is too short.
int copyOut(const Context& ctx, const char* what, const std::string& value, std::span<char> buf, size_t& len) {
  // Set before the size check, so the caller learns the needed length even on failure: a 36-byte
  // value and a 10-byte buffer give len 36, ERANGE and nothing copied.
  len = value.size();
  if (buf.size() < value.size()) {
    Debug(ctx, std::string("Leave ") + what + " - buffer too small %d %d", buf.size(), value.size());
    return ERANGE;
  }
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!value.empty()) std::memcpy(buf.data(), value.data(), value.size());
  return 0;
}

// The name of an errno that an entry lookup gives, for log lines.
const char* errName(int err) {
  switch (err) {
    case ENOENT:
      return "ENOENT";
    case EINTR:
      return "EINTR";
    default:
      return "EIO";
  }
}

// The common refusal. It looks nothing up, so the answer is ENOTSUP whether or not the node still
// exists.
int notSupported(const char* line) {
  Context ctx = newCall();
  Debug(ctx, line);
  return ENOTSUP;
}

}  // namespace

std::string describe(const fk::Node& node) { return "{ino:" + std::to_string(node.ino) + " path:" + node.path + "}"; }

void VeskRoot::Failed(const char* operation, const char* why) {
  // The exception has already unwound the operation and its context, so this line is logged under
  // a new one.
  utils::logger::Error(newCall(), "%s failed - %s - EIO", operation, why);
}

fk::Attr VeskRoot::AttrOf(const VeskFile& file) const {
  // Size and mtime are taken from a single Read: with two, an update in between could pair the old
  // size with the new time.
  VeskFile::Changing c = file.Read();
  fk::Attr a;
  // Files and folders get the same permission bits, set for the whole mount. Whether an entry is a
  // folder is told separately, by the dir field of the entry reply.
  a.mode = cache_.AccessMode();
  a.nlink = 1;
  a.size = c.size;
  a.mtime = c.mtime;
  a.atime = c.mtime;
  a.ctime = file.ctime;
  a.uid = cache_.Uid();
  a.gid = cache_.Gid();
  return a;
}

int VeskRoot::Statfs(const fk::Node&, fk::StatFs& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Statfs");
  // Fixed figures, not asked of the service: 2^20 blocks of 2^20 bytes make 1 TiB, all of it
  // reported free, with room for 2^32 files. Programs that check for free space before they write
  // thus find some.
  out.blockSize = 1 << 20;
  out.fragmentSize = 1 << 20;
  out.blocks = 1 << 20;
  out.blocksFree = 1 << 20;
  out.blocksAvailable = 1 << 20;
  out.files = uint64_t{1} << 32;
  out.filesFree = uint64_t{1} << 32;
  out.nameMax = 0;
  Debug(ctx, "Leave Statfs");
  return 0;
}

// The mask is not looked at: access is granted when the entry exists, and the permission bits play
// no part here.
int VeskRoot::Access(const fk::Node& node, int) {
  Context ctx = newCall();
  Debug(ctx, "Enter Access %v", describe(node));
  Found file = cache_.GetVeskFileForInode(ctx, node.ino);
  // The path is tried only when the inode number is unknown. Another error, such as EINTR, is
  // returned as it is, since it does not say that the entry is missing.
  if (!file && file.err == ENOENT) file = cache_.GetVeskFileForName(ctx, node.path);
  if (!file) {
    Warn(ctx, std::string("Leave Access - ") + errName(file.err));
    return file.err;
  }
  Debug(ctx, "Leave Access");
  return 0;
}

int VeskRoot::Getattr(const fk::Node& node, std::optional<fk::FileHandle> fh, fk::Attr& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Getattr %v", describe(node));
  Found file = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!file) {
    Warn(ctx, std::string("Getattr - ") + errName(file.err));
    return file.err;
  }
  // The entry of a new file gets its size when a flush stores it; until then the write handle
  // knows how much has been written.
  out = currentAttr(ctx, *file, node.ino, fh);
  out.atime = out.mtime;
  Debug(ctx, "Leave Getattr - %v", describe(out));
  return 0;
}

// Changes nothing. A request without a size, or with the current one, succeeds and gets the
// current attributes back. For a file of 4096 bytes, a size of 4096 is accepted and a size of 0
// gives EPERM.
int VeskRoot::Setattr(const fk::Node& node, const fk::SetattrIn& in, std::optional<fk::FileHandle> fh, fk::Attr& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Setattr %v", describe(node));
  Found file = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!file) return file.err;
  out = currentAttr(ctx, *file, node.ino, fh);
  out.atime = out.mtime;
  // A file's contents cannot be cut or extended in place.
  if (in.size && *in.size != out.size) {
    Warn(ctx, "Setattr - size change to %d not supported - EPERM", *in.size);
    return EPERM;
  }
  Debug(ctx, "Leave Setattr");
  return 0;
}

int VeskRoot::Getxattr(const fk::Node& node, const std::string& name, std::span<char> buf, size_t& len) {
  Context ctx = newCall();
  Debug(ctx, "Enter Getxattr %v - attribute %s", describe(node), name);
  len = 0;
  // The prefix must stand at position 0. Other names, such as security.capability, are answered
  // here and cost no cache lookup.
  if (name.rfind(xattrPrefix, 0) != 0) {
    Debug(ctx, "Getxattr unknown attribute");
    return ENODATA;
  }
  Found file = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!file) {
    Debug(ctx, std::string("Leave Getxattr - ") + (file.err == ENOENT ? "ENOATTR" : errName(file.err)));
    // A missing entry is answered like a missing attribute. Only a lookup that failed for another
    // reason passes its own errno on.
    return file.err == ENOENT ? ENODATA : file.err;
  }
  std::string value;
  if (name == xattrDataId) {
    value = file->dataId;
  } else if (name == xattrTech || name == xattrUser) {
    VeskFile::Changing c = file->Read();
    value = name == xattrTech ? c.techtags : c.usertags;
    // Empty tags count as an absent attribute, in step with Listxattr, which leaves them out of
    // its list. Change both together, or a listed name could not be read.
    if (value.empty()) {
      Debug(ctx, "Leave Getxattr - ENOATTR");
      return ENODATA;
    }
  } else {
    Debug(ctx, "Leave Getxattr - ENOATTR - %s not found", name);
    return ENODATA;
  }
  int rc = copyOut(ctx, "Getxattr", value, buf, len);
  if (rc == 0) Debug(ctx, "Leave Getxattr %s", value);
  return rc;
}

int VeskRoot::Listxattr(const fk::Node& node, std::span<char> buf, size_t& len) {
  Context ctx = newCall();
  Debug(ctx, "Enter Listxattr %v", describe(node));
  len = 0;
  Found file = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!file) {
    // A missing entry has an empty list, which is a success with len 0; other lookup errors are
    // returned.
    if (file.err != ENOENT) return file.err;
    Debug(ctx, "Leave Listxattr 0");
    return 0;
  }
  VeskFile::Changing c = file->Read();
  // Names stand one after the other, each closed by a NUL that counts in the length: with tech
  // tags but no user tags the list is 14 + 12 = 26 bytes. The data id is listed for each entry
  // found.
  std::string list(xattrDataId);
  list += '\0';
  if (!c.techtags.empty()) list.append(xattrTech).push_back('\0');
  if (!c.usertags.empty()) list.append(xattrUser).push_back('\0');
  int rc = copyOut(ctx, "Listxattr", list, buf, len);
  if (rc == 0) Debug(ctx, "Leave Listxattr - attribute list size %d", list.size());
  return rc;
}

int VeskRoot::Setxattr(const fk::Node&, const std::string&, std::span<const char>, int) {
  return notSupported("Setxattr - not supported operation");
}
int VeskRoot::Removexattr(const fk::Node&, const std::string&) {
  return notSupported("Removexattr - not supported operation");
}
int VeskRoot::Readlink(const fk::Node&, std::string&) { return notSupported("Readlink - not supported operation"); }
// Answers 0, unlike the refusals around it, so a program that syncs its file does not see an
// error. The call itself stores nothing.
int VeskRoot::Fsync(const fk::Node&, fk::FileHandle, bool) {
  Context ctx = newCall();
  Debug(ctx, "Fsync - not supported operation");
  return 0;
}
int VeskRoot::Allocate(const fk::Node&, fk::FileHandle, uint64_t, uint64_t, int) {
  return notSupported("Allocate - not supported operation");
}
int VeskRoot::CopyFileRange(const fk::Node&, fk::FileHandle, uint64_t, const fk::Node&, fk::FileHandle, uint64_t,
                            size_t, size_t& copied) {
  // Cleared before the refusal, so the caller finds no stale count in it.
  copied = 0;
  return notSupported("CopyFileRange - not supported operation");
}
int VeskRoot::Lseek(const fk::Node&, fk::FileHandle, uint64_t, int, uint64_t& result) {
  result = 0;
  return notSupported("Lseek - not supported operation");
}
int VeskRoot::Getlk(const fk::Node&, fk::FileHandle) { return notSupported("Getlk - not supported operation"); }
int VeskRoot::Setlk(const fk::Node&, fk::FileHandle, bool wait) {
  return notSupported(wait ? "Setlkw - not supported operation" : "Setlk - not supported operation");
}
int VeskRoot::Mknod(const fk::Node&, const std::string&, uint32_t, uint64_t, fk::Entry&) {
  return notSupported("Mknod - not supported operation");
}
int VeskRoot::Link(const fk::Node&, const fk::Node&, const std::string&, fk::Entry&) {
  return notSupported("Link - not supported operation");
}
int VeskRoot::Symlink(const fk::Node&, const std::string&, const std::string&, fk::Entry&) {
  return notSupported("Symlink - not supported operation");
}
int VeskRoot::Rename(const fk::Node&, const std::string&, const fk::Node&, const std::string&, unsigned) {
  return notSupported("Rename - not supported operation");
}

int VeskRoot::Lookup(const fk::Node& parent, const std::string& name, fk::Entry& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Lookup %s - name %s", parent.path, name);
  // Only the service's answer without the name is ENOENT: without an answer
  // the lookup fails (EIO), so that nobody takes an existing file for a missing one.
  Found file = cache_.GetVeskFileForName(ctx, fk::ChildPath(parent.path, name));
  if (!file) {
    Warn(ctx, file.err == ENOENT ? std::string("Lookup not found") : std::string("Lookup - ") + errName(file.err));
    return file.err;
  }
  out.ino = file->inode;
  out.dir = file->folder;
  // Folders have no write handle to ask. A file may be open for writing at this moment, and no
  // handle comes with a lookup, so it is searched for by inode number.
  out.attr = file->folder ? AttrOf(*file) : currentAttr(ctx, *file, file->inode, std::nullopt);
  out.hold = cache_.Hold(file.file);
  Debug(ctx, file->folder ? "Leave Lookup folder" : "Leave Lookup file");
  return 0;
}

int VeskRoot::Opendir(const fk::Node& node) {
  Context ctx = newCall();
  Debug(ctx, "Enter Opendir %v", describe(node));
  // Only checks that the entry can be found. No state is kept for the open folder: Readdir builds
  // its stream from the path.
  if (Found file = cache_.GetVeskFileForInode(ctx, node.ino); !file) return file.err;
  Debug(ctx, "Leave Opendir");
  return 0;
}

int VeskRoot::Readdir(const fk::Node& node, std::unique_ptr<fk::DirStream>& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Readdir %v", describe(node));
  int err = 0;
  // The error comes back through err, so the caller has to go by the returned status and not by
  // the stream.
  out = NewVeskDirStream(ctx, cache_, node.path, err);
  Debug(ctx, "Leave Readdir status %d", err);
  return err;
}

// The requested mode is dropped: the new folder shows the mount's permission bits, which AttrOf
// fills in.
int VeskRoot::Mkdir(const fk::Node& parent, const std::string& name, uint32_t, fk::Entry& out) {
  Context ctx = newCall();
  Debug(ctx, "Enter Mkdir %v, name %s", describe(parent), name);
  Found dir = cache_.GetVeskFileForInode(ctx, parent.ino);
  if (!dir) {
    Warn(ctx, dir.err == ENOENT ? "Mkdir failed, parent node not found - err %v" : "Mkdir failed - err %v",
         std::strerror(dir.err));
    return dir.err;
  }
  // Needs both the parent's entry, found by inode number above, and its absolute path. On an error
  // the file pointer is not used.
  auto [file, err] = cache_.MakeDirectory(ctx, *dir, name, Absolute(parent.path));
  if (err != 0) {
    Warn(ctx, "Mkdir failed - err %v", std::strerror(err));
    return err;
  }
  out.ino = file->inode;
  out.dir = true;
  out.attr = AttrOf(*file);
  out.hold = cache_.Hold(file);
  Debug(ctx, "Leave Mkdir");
  return 0;
}

// Unlink and Rmdir share this path. The order matters: find the entry, check its kind, check that
// a folder is empty, and only then delete.
int VeskRoot::remove(const fk::Node& parent, const std::string& name, bool folder) {
  Context ctx = newCall();
  const std::string path = fk::ChildPath(parent.path, name);
  Debug(ctx, folder ? "Enter Rmdir %s" : "Enter Unlink %s", name);
  Found file = cache_.GetVeskFileForName(ctx, folder ? Absolute(path) + "/" : path);
  if (!file) {
    if (file.err == ENOENT) {
      Warn(ctx, "Unlink %s not found", name);
    } else {
      Warn(ctx, "Unlink failed %v", std::strerror(file.err));
    }
    return file.err;
  }
  // The kind is checked against the entry itself before anything is deleted. Without the EISDIR
  // check, an unlink of a folder would get past the test for contents below and take them along.
  if (folder && !file->folder) return ENOTDIR;
  if (!folder && file->folder) return EISDIR;
  if (folder) {
    // Deleting a folder on the service takes its contents along: only an empty one goes.
    auto [children, err] = cache_.HasChildren(ctx, path);
    // When the contents cannot be listed the folder stays, because a failed listing does not prove
    // it empty.
    if (err != 0) return err;
    if (children) {
      Warn(ctx, "Rmdir %s - folder not empty", name);
      return ENOTEMPTY;
    }
  }
  if (int err = cache_.Delete(ctx, *file, path)) {
    Warn(ctx, "Unlink failed %v", std::strerror(err));
    return err;
  }
  Debug(ctx, "Leave Unlink");
  return 0;
}

int VeskRoot::Unlink(const fk::Node& parent, const std::string& name) { return remove(parent, name, false); }
int VeskRoot::Rmdir(const fk::Node& parent, const std::string& name) { return remove(parent, name, true); }

}  // namespace veskv2::fuse::veskfs
