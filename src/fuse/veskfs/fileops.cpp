// Opening, reading, creating and writing files: the node operations over the
// read and write handles of handle.h. The kernel names an open file by a
// number that this file system hands out; the table of open files maps it
// back to the handle.
#include <cerrno>
#include <cstring>

#include "fuse/veskfs/node.h"
#include "support/fusekit/node_table.h"

namespace veskv2::fuse::veskfs {

using utils::logger::CallContext;
using utils::logger::Debug;
using utils::logger::Warn;

fk::FileHandle VeskRoot::addHandle(OpenHandle open) {
  std::unique_lock<std::shared_mutex> lock(handlesMutex_);
  const fk::FileHandle number = nextHandle_++;
  handles_.emplace(number, std::move(open));
  return number;
}

std::shared_ptr<VeskFileHandle> VeskRoot::findHandle(fk::FileHandle fh) const {
  std::shared_lock<std::shared_mutex> lock(handlesMutex_);
  auto it = handles_.find(fh);
  return it == handles_.end() ? nullptr : it->second.handle;
}

VeskRoot::OpenHandle VeskRoot::takeHandle(fk::FileHandle fh) {
  std::unique_lock<std::shared_mutex> lock(handlesMutex_);
  auto it = handles_.find(fh);
  if (it == handles_.end()) return {};
  OpenHandle open = std::move(it->second);
  handles_.erase(it);
  return open;
}

// Deletes the platform item of a new file and drops its entry.
DeleteItem VeskRoot::deleteItem(const Context& ctx, VeskFilePtr item, std::string path) {
  return [this, ctx, item = std::move(item), path = std::move(path)]() -> support::Err {
    if (int err = cache_.Delete(ctx, *item, path)) {
      return support::Error("deleting data id " + item->dataId + ": " + std::strerror(err));
    }
    return std::nullopt;
  };
}

int VeskRoot::Open(const fk::Node& node, int flags, fk::FileHandle& fh) {
  Context ctx = CallContext(Context{});
  // A file just written through the mount is read as stored, not as the empty item it was.
  awaitRelease(ctx, node.ino);
  VeskFilePtr file = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!file) {
    Warn(ctx, "Open - ENOENT");
    return ENOENT;
  }
  std::unique_ptr<VeskFileHandle> handle;
  int err = OpenFile(
      ctx, describe(node), flags, file->Read().size, [&] { return cache_.GetPreSignedURL(ctx, *file); }, handle);
  if (err != 0) return err;
  fh = addHandle({std::shared_ptr<VeskFileHandle>(std::move(handle)), nullptr, ""});
  return 0;
}

int VeskRoot::Read(const fk::Node& node, fk::FileHandle fh, size_t size, uint64_t offset, fk::ReadResult& out) {
  Context ctx = CallContext(Context{});
  std::shared_ptr<VeskFileHandle> handle = findHandle(fh);
  auto result = std::make_shared<ReadResult>();
  int err = ReadFile(ctx, describe(node), handle.get(), size, static_cast<int64_t>(offset), *result);
  if (err != 0) return err;
  // The bytes are the handle's window: the handle stays alive and locked
  // until the adapter has sent them.
  const std::string_view bytes = result->Bytes();
  out.data = std::span<const char>(bytes.data(), bytes.size());
  out.done = [handle, result] { result->Done(); };
  return 0;
}

int VeskRoot::Write(const fk::Node& node, fk::FileHandle fh, std::span<const char> data, uint64_t offset,
                    size_t& written) {
  Context ctx = CallContext(Context{});
  std::shared_ptr<VeskFileHandle> handle = findHandle(fh);
  int err = WriteFile(ctx, describe(node), handle.get(), std::string_view(data.data(), data.size()),
                      static_cast<int64_t>(offset), written);
  // Written again after a close of another descriptor: still open.
  if (err == 0) setClosed(fh, false);
  return err;
}

int VeskRoot::Flush(const fk::Node& node, fk::FileHandle fh) {
  Context ctx = CallContext(Context{});
  // A close: the release, and with it the upload, follows unless the file is written again.
  setClosed(fh, true);
  return FlushFile(ctx, describe(node), findHandle(fh).get());
}

void VeskRoot::setClosed(fk::FileHandle fh, bool closed) {
  {
    std::shared_lock<std::shared_mutex> lock(handlesMutex_);
    auto it = handles_.find(fh);
    if (it == handles_.end() || !it->second.item || it->second.closed == closed) return;
  }
  std::unique_lock<std::shared_mutex> lock(handlesMutex_);
  auto it = handles_.find(fh);
  if (it != handles_.end() && it->second.item) it->second.closed = closed;
}

int VeskRoot::Release(const fk::Node& node, fk::FileHandle fh) {
  Context ctx = CallContext(Context{});
  // The handle stays in the table until its upload is done and the entry
  // shows the new contents: reads and stats of the file wait for that.
  OpenHandle open;
  {
    std::unique_lock<std::shared_mutex> lock(handlesMutex_);
    auto it = handles_.find(fh);
    if (it != handles_.end()) {
      it->second.releasing = true;
      open = it->second;
    }
  }
  const DeleteItem onFailure = open.item ? deleteItem(ctx, open.item, open.path) : DeleteItem{};
  ReleaseOutcome outcome;
  int err = ReleaseFile(ctx, describe(node), open.handle.get(), onFailure, &outcome);
  // The new contents are what the entry shows until the service is asked again.
  if (outcome.uploaded && open.item) cache_.SetContents(ctx, open.item->inode, outcome.size, outcome.mtime);
  (void)takeHandle(fh);
  released_.notify_all();
  return err;
}

VeskRoot::UploadState VeskRoot::uploadState(uint64_t ino) const {
  UploadState state;
  for (const auto& [number, open] : handles_) {
    if (!open.item || open.item->inode != ino) continue;
    state.releasing = state.releasing || open.releasing;
    state.closed = state.closed || open.closed;
  }
  return state;
}

void VeskRoot::awaitRelease(const Context& ctx, uint64_t ino) {
  {
    // Every stat and open passes here: most find nothing to wait for under the shared lock.
    std::shared_lock<std::shared_mutex> lock(handlesMutex_);
    UploadState state = uploadState(ino);
    if (!state.releasing && !state.closed) return;
  }
  std::unique_lock<std::shared_mutex> lock(handlesMutex_);
  const auto arrivalDeadline = std::chrono::steady_clock::now() + releaseArrival;
  bool arrivalPassed = false;
  Debug(ctx, "Waiting for the upload of the new contents of inode %d", ino);
  while (true) {
    UploadState state = uploadState(ino);
    if (!state.releasing && (!state.closed || arrivalPassed)) return;
    // An upload under way ends on its own (the transfers have their stall limits).
    if (state.releasing) {
      released_.wait(lock);
    } else if (released_.wait_until(lock, arrivalDeadline) == std::cv_status::timeout) {
      arrivalPassed = true;
    }
  }
}

fk::Attr VeskRoot::currentAttr(const Context& ctx, const VeskFile& file, uint64_t ino,
                               std::optional<fk::FileHandle> fh) {
  fk::Attr a;
  uint64_t size = 0;
  uint64_t mtime = 0;
  if (writeHandleAttr(fh, ino, size, mtime)) {
    Debug(ctx, "GetAttr with VESK Filehandle open for writing - override size to be %d", size);
    a = AttrOf(file);
    a.size = size;
    a.mtime = a.atime = mtime;
    return a;
  }
  // A writer just closed: its release sets the entry's size and time.
  awaitRelease(ctx, ino);
  return AttrOf(file);
}

int VeskRoot::Create(const fk::Node& parent, const std::string& name, int, uint32_t mode, fk::Entry& out,
                     fk::FileHandle& fh) {
  Context ctx = CallContext(Context{});
  Debug(ctx, "Enter Create %v - name %s", describe(parent), name);
  VeskFilePtr dir = cache_.GetVeskFileForInode(ctx, parent.ino);
  if (!dir) {
    Warn(ctx, "Create failed - ENOENT, parent folder not found");
    return ENOENT;
  }
  auto [file, err] = cache_.MakeFile(ctx, *dir, name, Absolute(parent.path));
  if (err == 0 && !file) err = ENOENT;
  if (err != 0) {
    Warn(ctx, "Create failed with error %d", err);
    return err;
  }
  std::string path = fk::ChildPath(parent.path, name);
  std::unique_ptr<VeskFileHandle> handle;
  // A refused writer deletes the new item: it would otherwise stay as a file without contents.
  err = CreateHandle(ctx, cache_.ProjectId(), file->dataId, deleteItem(ctx, file, path), handle);
  if (err != 0) return err;

  const auto now = static_cast<uint64_t>(cache_.Time().unixNow());
  out.ino = file->inode;
  out.dir = false;
  out.attr.mode = mode;
  out.attr.nlink = 1;
  out.attr.size = 0;
  out.attr.atime = out.attr.mtime = out.attr.ctime = now;
  out.attr.uid = cache_.Uid();
  out.attr.gid = cache_.Gid();
  out.hold = cache_.Hold(file);
  fh = addHandle({std::shared_ptr<VeskFileHandle>(std::move(handle)), std::move(file), std::move(path)});
  return 0;
}

bool VeskRoot::writeHandleAttr(std::optional<fk::FileHandle> fh, uint64_t ino, uint64_t& size, uint64_t& mtime) {
  std::shared_ptr<VeskFileHandle> handle;
  if (fh) {
    handle = findHandle(*fh);
  } else {
    std::shared_lock<std::shared_mutex> lock(handlesMutex_);
    for (const auto& [number, open] : handles_) {
      if (open.item && open.item->inode == ino) {
        handle = open.handle;
        break;
      }
    }
  }
  if (!handle) return false;
  std::optional<WriteAttributes> attr = GetWriteAttributes(*handle);
  if (!attr) return false;
  size = attr->size;
  mtime = attr->mtime;
  return true;
}

}  // namespace veskv2::fuse::veskfs
