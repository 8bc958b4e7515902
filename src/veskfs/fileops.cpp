// Opening, reading, creating and writing files: the node operations over the
// read and write handles of handle.h. The kernel names an open file by a
// number that this file system hands out; the table of open files maps it
// back to the handle.
#include <cerrno>
#include <cstring>
#include <exception>

#include "support/fusekit/node_table.h"
#include "veskfs/node.h"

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

std::shared_ptr<VeskFileHandle> VeskRoot::findHandle(fk::FileHandle fh) const { return findOpen(fh).handle; }

VeskRoot::OpenHandle VeskRoot::findOpen(fk::FileHandle fh) const {
  std::shared_lock<std::shared_mutex> lock(handlesMutex_);
  auto it = handles_.find(fh);
  return it == handles_.end() ? OpenHandle{} : it->second;
}

VeskRoot::OpenHandle VeskRoot::takeHandle(fk::FileHandle fh) {
  std::unique_lock<std::shared_mutex> lock(handlesMutex_);
  auto it = handles_.find(fh);
  if (it == handles_.end()) return {};
  OpenHandle open = std::move(it->second);
  handles_.erase(it);
  return open;
}

// Deletes the platform item of a new file and drops its entry, within limits
// of its own: the request that failed may be interrupted or out of time.
DeleteItem VeskRoot::deleteItem(const Context& ctx, VeskFilePtr item, std::string path) {
  return [this, ctx, item = std::move(item), path = std::move(path)]() -> support::Err {
    if (int err = cache_.Delete(ctx, *item, path, cache_.NewCleanupCall())) {
      return support::Error("deleting data id " + item->dataId + ": " + std::strerror(err));
    }
    return std::nullopt;
  };
}

int VeskRoot::Open(const fk::Node& node, int flags, fk::FileHandle& fh) {
  Context ctx = CallContext(Context{});
  // A new file closed through the mount shows what its flush stored.
  Found found = cache_.GetVeskFileForInode(ctx, node.ino);
  if (!found) {
    if (found.err == ENOENT) {
      Warn(ctx, "Open - ENOENT");
    } else {
      Warn(ctx, "Open - %v", std::strerror(found.err));
    }
    return found.err;
  }
  VeskFilePtr file = std::move(found.file);
  std::unique_ptr<VeskFileHandle> handle;
  // The handle keeps the source, to renew an expired URL.
  UrlSource urls = [this, file](const Context& c, const std::atomic<bool>* cancel) {
    return cache_.GetPreSignedURL(c, *file, cancel);
  };
  int err = OpenFile(ctx, describe(node), flags, file->Read().size, urls, handle);
  if (err != 0) return err;
  handle->readAhead = &readAhead_;
  fh = addHandle({std::shared_ptr<VeskFileHandle>(std::move(handle)), nullptr, ""});
  return 0;
}

int VeskRoot::Read(const fk::Node& node, fk::FileHandle fh, size_t size, uint64_t offset, fk::ReadResult& out) {
  Context ctx = CallContext(Context{});
  std::shared_ptr<VeskFileHandle> handle = findHandle(fh);
  auto result = std::make_shared<ReadResult>();
  int err =
      ReadFile(ctx, describe(node), handle.get(), size, static_cast<int64_t>(offset), *result, fk::RequestInterrupt());
  if (err != 0) return err;
  // The bytes are a window's, which the result holds until the adapter has sent them.
  const std::string_view bytes = result->Bytes();
  out.data = std::span<const char>(bytes.data(), bytes.size());
  out.done = [result] { result->Done(); };
  return 0;
}

int VeskRoot::Write(const fk::Node& node, fk::FileHandle fh, std::span<const char> data, uint64_t offset,
                    size_t& written) {
  Context ctx = CallContext(Context{});
  std::shared_ptr<VeskFileHandle> handle = findHandle(fh);
  return WriteFile(ctx, describe(node), handle.get(), std::string_view(data.data(), data.size()),
                   static_cast<int64_t>(offset), written, fk::RequestInterrupt(), fk::RequestCaller());
}

ContentsStored VeskRoot::setContents(const Context& ctx, const VeskFilePtr& item) {
  if (!item) return {};
  // Until the service is asked again, the entry shows what the store holds.
  return [this, ctx, ino = item->inode](uint64_t size, uint64_t mtime) { cache_.SetContents(ctx, ino, size, mtime); };
}

int VeskRoot::Flush(const fk::Node& node, fk::FileHandle fh) {
  Context ctx = CallContext(Context{});
  // A close: a new file's bytes so far are stored before close(2) returns,
  // when the closing process wrote them.
  OpenHandle open = findOpen(fh);
  return FlushFile(ctx, describe(node), open.handle.get(), setContents(ctx, open.item), fk::RequestInterrupt(),
                   fk::RequestCaller());
}

int VeskRoot::Release(const fk::Node& node, fk::FileHandle fh) {
  Context ctx = CallContext(Context{});
  // The handle leaves the table once released: until then a stat of a new
  // file shows the bytes written.
  OpenHandle open = findOpen(fh);
  const DeleteItem onFailure = open.item ? deleteItem(ctx, open.item, open.path) : DeleteItem{};
  int err = ReleaseFile(ctx, describe(node), open.handle.get(), onFailure, setContents(ctx, open.item));
  // Its fills in the background end with it.
  if (open.handle) open.handle->EndReadAhead();
  (void)takeHandle(fh);
  return err;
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
  return AttrOf(file);
}

int VeskRoot::Create(const fk::Node& parent, const std::string& name, int, uint32_t mode, fk::Entry& out,
                     fk::FileHandle& fh) {
  Context ctx = CallContext(Context{});
  Debug(ctx, "Enter Create %v - name %s", describe(parent), name);
  Found dir = cache_.GetVeskFileForInode(ctx, parent.ino);
  if (!dir) {
    if (dir.err == ENOENT) Warn(ctx, "Create failed - ENOENT, parent folder not found");
    return dir.err;
  }
  // A name that the service holds, or that it cannot be asked about, makes no item.
  auto made = cache_.MakeFile(ctx, *dir, name, Absolute(parent.path));
  const VeskFilePtr file = std::move(made.first);
  int err = made.second;
  if (err == 0 && !file) err = ENOENT;
  if (err != 0) {
    Warn(ctx, "Create failed with error %d", err);
    return err;
  }
  // From here every way out but success deletes the item, what throws (no
  // memory for the writer's part, say) included: it would block the name.
  bool deleted = false;
  const DeleteItem dropItem = [&]() -> support::Err {
    deleted = true;
    return deleteItem(ctx, file, fk::ChildPath(parent.path, name))();
  };
  try {
    return createFile(ctx, file, fk::ChildPath(parent.path, name), mode, dropItem, out, fh);
  } catch (...) {
    if (!deleted) {
      if (support::Err e = dropItem()) Warn(ctx, "Deleting the item of the new file returned an error %v", e->Text());
    }
    throw;
  }
}

int VeskRoot::createFile(const Context& ctx, VeskFilePtr file, std::string path, uint32_t mode,
                         const DeleteItem& dropItem, fk::Entry& out, fk::FileHandle& fh) {
  std::unique_ptr<VeskFileHandle> handle;
  const Call call = cache_.NewCall();
  auto client = cache_.Client(call);
  if (!client) {
    Warn(ctx, "Create failed with error %v - error getting the client", client.error().Text());
    if (support::Err e = dropItem()) Warn(ctx, "Deleting the item of the new file returned an error %v", e->Text());
    return call.Errno(client.error());
  }
  // A refused writer deletes the new item: it would otherwise stay as a file without contents.
  int err =
      CreateHandle(ctx, **client, call.rest, cache_.ProjectId(), file->dataId, dropItem, handle, cache_.Time().unixNow);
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

void VeskRoot::ReleaseOpenFiles() {
  std::unordered_map<fk::FileHandle, OpenHandle> open;
  {
    std::unique_lock<std::shared_mutex> lock(handlesMutex_);
    open.swap(handles_);
  }
  for (auto& [number, file] : open) {
    Context ctx = CallContext(Context{});
    const fk::Node node{file.item ? file.item->inode : 0, file.path};
    if (file.item) Warn(ctx, "Release - %s was still open when serving ended", file.path);
    // One that fails (no memory) keeps none of the others from being stored.
    try {
      const DeleteItem onFailure = file.item ? deleteItem(ctx, file.item, file.path) : DeleteItem{};
      (void)ReleaseFile(ctx, describe(node), file.handle.get(), onFailure, setContents(ctx, file.item));
      if (file.handle) file.handle->EndReadAhead();
    } catch (const std::exception& e) {
      Failed("Release", e.what());
    }
  }
}

}  // namespace veskv2::fuse::veskfs
