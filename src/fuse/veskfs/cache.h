#pragma once
// The entry caches of the mounted file system (local path to inode number,
// inode number to VeskFile) and the service calls that fill and change them.
// One Cache per mount; every function may run on several of libfuse's
// threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "utils/logger/logger.h"

namespace veskv2::sdk {
class DataDetails;
template <class T>
class List;
}  // namespace veskv2::sdk

namespace veskv2::fuse::veskfs {

using Context = utils::logger::Context;
using SteadyTime = std::chrono::steady_clock::time_point;

// The inode number of the root's entry; the root node's own number files it too.
inline constexpr uint64_t rootInode = 2;
// An entry this old (or older) is read again at its next use.
inline constexpr std::chrono::seconds refreshAge{10};
// How long a deletion holds its request.
inline constexpr std::chrono::seconds deleteWait{3};

// One cached project item.
class VeskFile {
 public:
  // Fixed once filed.
  uint64_t inode = 0;
  bool folder = false;
  uint64_t ctime = 0;  // Unix seconds
  std::string dataId;  // empty only for the root
  std::string key;     // its path key ("/a/b/" for a folder)
  std::string serverPathPrefix;

  // The fields that change after filing, read together under the entry's lock.
  struct Changing {
    uint64_t size = 0;
    uint64_t mtime = 0;
    std::string usertags;
    std::string techtags;
    SteadyTime ts{};
  };
  Changing Read() const {
    std::lock_guard<std::mutex> lock(mu);
    return changing;
  }
  void SetTags(std::string user, std::string tech) {
    std::lock_guard<std::mutex> lock(mu);
    if (!user.empty()) changing.usertags = std::move(user);
    if (!tech.empty()) changing.techtags = std::move(tech);
  }

  mutable std::mutex mu;  // over changing; held through a refresh
  Changing changing;
};
using VeskFilePtr = std::shared_ptr<VeskFile>;

// Time sources and the wait after a deletion; tests inject their own.
struct Clock {
  std::function<SteadyTime()> now;
  std::function<int64_t()> unixNow;  // whole seconds
  std::function<void(std::chrono::seconds)> sleep;
};
Clock RealClock();

class Cache {
 public:
  // Files the root (under rootInode and under rootNodeIno) and takes the
  // owner from the process.
  Cache(std::string projectId, uint32_t accessMode, uint64_t rootNodeIno, Clock clock = RealClock());

  const std::string& ProjectId() const { return projectId_; }
  uint32_t AccessMode() const { return accessMode_; }
  uint32_t Uid() const { return uid_; }
  uint32_t Gid() const { return gid_; }
  const Clock& Time() const { return clock_; }

  // File an item under its local path (a leading "/" is added; AddFolder
  // appends "/") and return the fresh record, which keeps the key's number.
  VeskFilePtr AddFolder(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                        const std::string& fullName);
  VeskFilePtr AddFile(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                      const std::string& fullName);

  // The service's folder path of a path's parent folder (of the folder itself
  // for a path ending in "/"), with that folder's prefix in front.
  std::string GetServerPath(const std::string& path) const;

  // The entry of a number, refreshed when due; nullptr when unknown, or when
  // the refresh finds that the service no longer has the item.
  VeskFilePtr GetVeskFileForInode(const Context& ctx, uint64_t ino);
  // The entry of a path (a file first, then a folder), from the cache or else the service.
  VeskFilePtr GetVeskFileForName(const Context& ctx, const std::string& path);
  // Asks the service for one path and caches what it returns (the last match).
  VeskFilePtr GetVeskFileFromServer(const Context& ctx, const std::string& path);

  // Re-reads the item when due. False when the service answered 404: the
  // entry has then left the caches.
  bool refreshIfNeeded(const Context& ctx, VeskFile& file);

  // Deletes the item on the service and, with everything cached under a
  // folder's key, from the caches; then waits deleteWait. 0 or EIO.
  int Delete(const Context& ctx, const VeskFile& file, const std::string& fullName);

  // Whether the service holds anything in the folder of path (one request for
  // one item); an error is EIO.
  std::pair<bool, int> HasChildren(const Context& ctx, const std::string& folderPath);

  // A new folder or file under the parent's entry: the record and 0, or
  // nullptr and EPERM ("VESK_DATA_115" refusals) or EIO.
  std::pair<VeskFilePtr, int> MakeDirectory(const Context& ctx, const VeskFile& parent, const std::string& name,
                                            const std::string& parentFullPath);
  std::pair<VeskFilePtr, int> MakeFile(const Context& ctx, const VeskFile& parent, const std::string& name,
                                       const std::string& parentFullPath);

  // New contents written through the mount: the entry of ino (when cached)
  // takes their size and time and counts as fresh.
  void SetContents(const Context& ctx, uint64_t ino, uint64_t size, uint64_t mtime);

  // The item's presigned download URL and 0, or an empty URL and EIO.
  std::pair<std::string, int> GetPreSignedURL(const Context& ctx, const VeskFile& file);

  size_t NameCount() const;
  size_t InodeCount() const;

 private:
  VeskFilePtr add(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                  const std::string& fullName, bool folder);
  std::pair<VeskFilePtr, int> make(const Context& ctx, const VeskFile& parent, const std::string& name,
                                   const std::string& parentFullPath, bool folder);
  void forget(const Context& ctx, const std::string& key, uint64_t ino, bool withChildren);

  std::string projectId_;
  uint32_t accessMode_;
  uint32_t uid_;
  uint32_t gid_;
  Clock clock_;

  mutable std::shared_mutex nameToInodeMutex_;
  std::map<std::string, uint64_t> nameToInode_;  // ordered, so a folder's keys are one range
  uint64_t inode_ = rootInode;
  mutable std::shared_mutex inodeToFileMutex_;
  std::unordered_map<uint64_t, VeskFilePtr> inodeToFile_;
};

// The record's fields as one text, for log lines.
std::string describe(const VeskFile& file);

// "/" in front of a path that lacks one.
std::string Absolute(const std::string& path);

// Whether an item's name can stand in a folder: one path element, not "." or "..".
bool IsEntryName(const std::string& name);

// Tags as an entry keeps them: joined by ",".
std::string JoinTags(const sdk::List<std::string>& tags);

}  // namespace veskv2::fuse::veskfs
