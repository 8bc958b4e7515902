#pragma once
// The node operations of the mounted project file system. VeskRoot answers
// for every node of one mount; nodes are named by their inode number (the
// VeskFile's) and their path from the root.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "support/fusekit/fusekit.h"
#include "veskfs/cache.h"
#include "veskfs/handle.h"

namespace veskv2::fuse::veskfs {

namespace fk = support::fusekit;

inline constexpr uint32_t privateMode = 0700;
inline constexpr uint32_t sharedMode = 0755;  // other users allowed

class VeskRoot final : public fk::Operations {
 public:
  explicit VeskRoot(Cache& cache) : cache_(cache) {}

  int Statfs(const fk::Node& node, fk::StatFs& out) override;
  int Access(const fk::Node& node, int mask) override;
  int Getattr(const fk::Node& node, std::optional<fk::FileHandle> fh, fk::Attr& out) override;
  int Setattr(const fk::Node& node, const fk::SetattrIn& in, std::optional<fk::FileHandle> fh, fk::Attr& out) override;
  int Getxattr(const fk::Node& node, const std::string& name, std::span<char> buf, size_t& len) override;
  int Setxattr(const fk::Node& node, const std::string& name, std::span<const char> value, int flags) override;
  int Removexattr(const fk::Node& node, const std::string& name) override;
  int Listxattr(const fk::Node& node, std::span<char> buf, size_t& len) override;
  int Readlink(const fk::Node& node, std::string& target) override;

  // Contents of files (fileops.cpp).
  int Open(const fk::Node& node, int flags, fk::FileHandle& fh) override;
  int Read(const fk::Node& node, fk::FileHandle fh, size_t size, uint64_t offset, fk::ReadResult& out) override;
  int Write(const fk::Node& node, fk::FileHandle fh, std::span<const char> data, uint64_t offset,
            size_t& written) override;
  int Flush(const fk::Node& node, fk::FileHandle fh) override;
  int Release(const fk::Node& node, fk::FileHandle fh) override;
  int Create(const fk::Node& parent, const std::string& name, int flags, uint32_t mode, fk::Entry& out,
             fk::FileHandle& fh) override;

  int Fsync(const fk::Node& node, fk::FileHandle fh, bool dataOnly) override;
  int Allocate(const fk::Node& node, fk::FileHandle fh, uint64_t offset, uint64_t length, int mode) override;
  int CopyFileRange(const fk::Node& in, fk::FileHandle fhIn, uint64_t offIn, const fk::Node& out, fk::FileHandle fhOut,
                    uint64_t offOut, size_t length, size_t& copied) override;
  int Lseek(const fk::Node& node, fk::FileHandle fh, uint64_t offset, int whence, uint64_t& result) override;
  int Getlk(const fk::Node& node, fk::FileHandle fh) override;
  int Setlk(const fk::Node& node, fk::FileHandle fh, bool wait) override;

  int Lookup(const fk::Node& parent, const std::string& name, fk::Entry& out) override;
  int Opendir(const fk::Node& node) override;
  int Readdir(const fk::Node& node, std::unique_ptr<fk::DirStream>& out) override;
  int Mkdir(const fk::Node& parent, const std::string& name, uint32_t mode, fk::Entry& out) override;
  int Mknod(const fk::Node& parent, const std::string& name, uint32_t mode, uint64_t rdev, fk::Entry& out) override;
  int Link(const fk::Node& node, const fk::Node& newParent, const std::string& newName, fk::Entry& out) override;
  int Symlink(const fk::Node& parent, const std::string& name, const std::string& target, fk::Entry& out) override;
  int Unlink(const fk::Node& parent, const std::string& name) override;
  int Rmdir(const fk::Node& parent, const std::string& name) override;
  int Rename(const fk::Node& parent, const std::string& name, const fk::Node& newParent, const std::string& newName,
             unsigned flags) override;

  // A request's work ended in an exception: logged at error level (the
  // request was answered EIO).
  void Failed(const char* operation, const char* why) override;

  // The attributes of an entry.
  fk::Attr AttrOf(const VeskFile& file) const;

  // Releases every file still open, as the kernel's release would: a new
  // file's bytes written in order are stored, or its item is deleted. Once
  // serving has ended (fileops.cpp).
  void ReleaseOpenFiles();

 private:
  int remove(const fk::Node& parent, const std::string& name, bool folder);
  // The rest of Create once the item file is made at path: its write handle
  // and the entry reply (fileops.cpp). dropItem deletes the item; a failure
  // calls it, but for a throw.
  int createFile(const Context& ctx, VeskFilePtr file, std::string path, uint32_t mode, const DeleteItem& dropItem,
                 fk::Entry& out, fk::FileHandle& fh);
  // The size and modification time of a handle open for writing (fileops.cpp):
  // fh, or without one (Linux passes none to stat) the node's own new file
  // while it is being written; false for any other handle.
  bool writeHandleAttr(std::optional<fk::FileHandle> fh, uint64_t ino, uint64_t& size, uint64_t& mtime);
  // The attributes of the entry file (numbered ino): those of its write
  // handle while it is written, else the entry's (which a flush that stored
  // the file has set).
  fk::Attr currentAttr(const Context& ctx, const VeskFile& file, uint64_t ino, std::optional<fk::FileHandle> fh);

  // An open file: its handle and, for a new file, its entry and path.
  struct OpenHandle {
    std::shared_ptr<VeskFileHandle> handle;
    VeskFilePtr item;
    std::string path;
  };
  // The table of open files (fileops.cpp). Numbers start at 1 and are never reused.
  fk::FileHandle addHandle(OpenHandle open);
  std::shared_ptr<VeskFileHandle> findHandle(fk::FileHandle fh) const;
  OpenHandle findOpen(fk::FileHandle fh) const;
  OpenHandle takeHandle(fk::FileHandle fh);
  DeleteItem deleteItem(const Context& ctx, VeskFilePtr item, std::string path);
  // Gives the entry of a new file the contents that a flush or release stored.
  ContentsStored setContents(const Context& ctx, const VeskFilePtr& item);

  Cache& cache_;
  // The background fills of the read handles' windows; it outlives every handle.
  ReadAhead readAhead_;
  mutable std::shared_mutex handlesMutex_;
  std::unordered_map<fk::FileHandle, OpenHandle> handles_;
  fk::FileHandle nextHandle_ = 1;
};

// The node's number and path, for log lines.
std::string describe(const fk::Node& node);

}  // namespace veskv2::fuse::veskfs
