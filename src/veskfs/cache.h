#pragma once
// The entry caches of the mounted file system (local path to inode number,
// inode number to VeskFile) and the service calls that fill and change them.
// One Cache per mount; every function may run on several of libfuse's
// threads at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/model_time.h"
#include "support/common/error.h"
#include "utils/logger/logger.h"
#include "veskfs/limits.h"

namespace veskv2::sdk {
class APIClient;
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
// How many entries that no node of the kernel holds (items a listing showed,
// or a lookup found beside the one asked for) stay cached; beyond it the
// oldest filed go first. A walk that reads a whole folder before it looks up
// its items (find, du) finds up to this many of them cached.
inline constexpr size_t unheldEntries = 65536;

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
    ++generation;
  }

  // Over the fields below; held only for short steps, never across a call
  // to the service, and never taken by a thread that holds a map lock.
  mutable std::mutex mu;
  Changing changing;
  uint64_t generation = 0;            // raised by every write of changing
  bool refreshing = false;            // a refresh waits for the service's answer
  bool gone = false;                  // a refresh found the item no longer on the service
  std::condition_variable refreshed;  // a refresh ended
};
using VeskFilePtr = std::shared_ptr<VeskFile>;

// An entry, or the errno that says why there is none: ENOENT (the service
// has no such item, or the number is unknown), EIO (the service gave no
// answer), EINTR (the kernel interrupted the request).
struct Found {
  VeskFilePtr file;
  int err = 0;

  explicit operator bool() const { return file != nullptr; }
  VeskFile* operator->() const { return file.get(); }
  VeskFile& operator*() const { return *file; }
};

// Time sources and the wait after a deletion (which ends early at the call's
// interrupt or deadline); tests inject their own.
struct Clock {
  std::function<SteadyTime()> now;
  std::function<int64_t()> unixNow;  // whole seconds
  std::function<void(std::chrono::seconds, const Call&)> sleep;
};
Clock RealClock();

// The REST client of the file system, asked for at each call with the call's
// limits: the API session renews an expired token within them before it hands
// the client out, and gives an error when it cannot (a Cancelled detail, or
// the call's interrupt raised, makes it EINTR; anything else EIO).
using ClientSource = std::function<support::Result<std::shared_ptr<sdk::APIClient>>(const Call&)>;

// Which entries stay: the root; every entry that a node of the kernel holds
// (Hold, kept by the node until the kernel forgets it); an entry whose
// uploaded contents the service has not reported yet; and up to unheldLimit
// other entries, the most recently filed. An entry that its last node lets
// go leaves at once, with its key: a key found again later gets a new number.
class Cache {
 public:
  // Files the root (under rootInode and under rootNodeIno) and takes the
  // owner from the process. Every service call goes through client, within limits.
  Cache(ClientSource client, std::string projectId, uint32_t accessMode, uint64_t rootNodeIno,
        Clock clock = RealClock(), size_t unheldLimit = unheldEntries, Limits limits = {});

  support::Result<std::shared_ptr<sdk::APIClient>> Client(const Call& call) const { return client_(call); }
  // op's reply on the client for call, or, without a client, a reply that
  // holds the error of getting none.
  template <class Op>
  auto WithClient(const Call& call, const Op& op) const {
    auto client = Client(call);
    if (!client) {
      decltype(op(**client)) reply;
      reply.err = client.error();
      return reply;
    }
    return op(**client);
  }
  // The limits of the service calls made now for the calling thread's request.
  Call NewCall() const { return veskfs::NewCall(limits_); }
  // The limits of a clean-up call made now (see CleanupCall).
  Call NewCleanupCall() const { return veskfs::CleanupCall(limits_); }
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

  // The entry of a number, refreshed when due (a refresh that gets no answer
  // keeps the cached values); ENOENT when the number is unknown or the
  // refresh finds that the service no longer has the item, EINTR.
  Found GetVeskFileForInode(const Context& ctx, uint64_t ino);
  // The entry of a path (a file first, then a folder), from the cache or else
  // the service: ENOENT only when the service answered without it.
  Found GetVeskFileForName(const Context& ctx, const std::string& path);
  // Asks the service for one path and caches what it returns (the match of
  // the name): ENOENT when the answer holds none, EIO without an answer
  // (nothing is cached then), EINTR.
  Found GetVeskFileFromServer(const Context& ctx, const std::string& path);

  // A hold on the entry's number for a node that the kernel is given: the
  // entry stays cached while the hold lives (filed again when it had just
  // left). The reply of the node carries it (fusekit::Entry::hold).
  std::shared_ptr<void> Hold(const VeskFilePtr& file);

  // Re-reads the item when due: 0, ENOENT when the service answered 404 (the
  // entry has then left the caches), EINTR. The service is asked without the
  // entry's lock; a request that finds another's refresh under way waits for
  // its outcome. A refresh that gets no answer keeps the cached values.
  int refreshIfNeeded(const Context& ctx, VeskFile& file);

  // Deletes the item on the service and, with everything cached under a
  // folder's key, from the caches; then waits deleteWait (less when the
  // request is interrupted meanwhile). 0, EIO or EINTR. Within the calling
  // thread's request's limits, or within call's.
  int Delete(const Context& ctx, const VeskFile& file, const std::string& fullName);
  int Delete(const Context& ctx, const VeskFile& file, const std::string& fullName, const Call& call);

  // Whether the service holds anything in the folder of path (one request for
  // one item); an error is EIO or EINTR.
  std::pair<bool, int> HasChildren(const Context& ctx, const std::string& folderPath);

  // A new folder or file under the parent's entry: the record and 0, or
  // nullptr and EEXIST (the name is taken: found by a lookup first, or refused
  // by the service with 409), EPERM ("VESK_DATA_115" refusals), EIO or EINTR.
  std::pair<VeskFilePtr, int> MakeDirectory(const Context& ctx, const VeskFile& parent, const std::string& name,
                                            const std::string& parentFullPath);
  std::pair<VeskFilePtr, int> MakeFile(const Context& ctx, const VeskFile& parent, const std::string& name,
                                       const std::string& parentFullPath);

  // A completed upload through the mount: the entry of ino (when cached) takes
  // its size and time and counts as fresh. The service records an upload's
  // size some time after it, so until it reports the item AVAILABLE with a
  // size and a modification time not before the upload's, no listing or
  // refresh undoes them, and the entry stays cached.
  void SetContents(const Context& ctx, uint64_t ino, uint64_t size, uint64_t mtime);

  // The item's presigned download URL and 0, or an empty URL and EIO or EINTR.
  // cancel, when set, ends the call in place of the request's interrupt (a
  // fill on the read pool, which serves no request, gives its own flag).
  std::pair<std::string, int> GetPreSignedURL(const Context& ctx, const VeskFile& file,
                                              const std::atomic<bool>* cancel = nullptr);

  size_t NameCount() const;
  size_t InodeCount() const;

 private:
  class HoldToken;
  using Unheld = std::list<uint64_t>;
  // Contents that a completed upload through the mount gave the entry.
  struct Upload {
    uint64_t size = 0;
    uint64_t mtime = 0;  // Unix seconds
  };
  struct Slot {
    VeskFilePtr file;
    uint64_t holds = 0;  // Hold tokens alive
    bool root = false;
    std::optional<Unheld::iterator> unheld;  // its place in unheld_
    // Set while the service has not yet reported those contents (see SetContents).
    std::optional<Upload> upload;
  };
  // A key and the number it should still name, to take out of nameToInode_.
  using Leaving = std::vector<std::pair<std::string, uint64_t>>;

  // listing: filed by a listing, which keeps the unheld entries within their
  // limit; a lookup's entry (held at once, as a rule) pushes out none.
  VeskFilePtr add(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                  const std::string& fullName, bool folder, bool listing);
  std::pair<VeskFilePtr, int> make(const Context& ctx, const VeskFile& parent, const std::string& name,
                                   const std::string& parentFullPath, bool folder);
  // The listing of the items named base in the service folder, within call.
  auto listNamed(const Call& call, const std::string& base, const std::string& serverFolder) const;
  // A file item that a listing of its name shows.
  struct Named {
    std::string id;
    sdk::Time created;
    bool stored = false;  // AVAILABLE with a size
  };
  // The files named as the path's last element in its service folder: one
  // request within call, nothing cached.
  support::Result<std::vector<Named>> filesNamed(const std::string& path, const Call& call) const;
  // After the create of mine (made at created) at local: when another file
  // holds that path too (made by another mount at the same moment), mine is
  // deleted (EEXIST) unless it is the older of the two; when the service
  // cannot be asked, it is deleted too (EIO, EINTR). 0 when it stays.
  int keepOneOf(const Context& ctx, const VeskFile& mine, const sdk::Time& created, const std::string& local);
  // After a create of a file at local whose reply was lost: deletes the item
  // it made (one file without contents at that path), with clean-up limits.
  void removeLostFile(const Context& ctx, const std::string& local);
  // Deletes the item id made at local by a create that then failed, and its
  // entry filed, when it was (filed), with clean-up limits.
  void removeMadeFile(const Context& ctx, const VeskFile* filed, const std::string& id, const std::string& local);
  // The entry numbered ino, or nullptr.
  VeskFilePtr cached(uint64_t ino) const;
  // Whether ino files a record other than file.
  bool filesOther(uint64_t ino, const VeskFile& file) const;
  // The cached entry of file, refreshed when due.
  Found fresh(const Context& ctx, VeskFilePtr file);

  // The three steps of refreshIfNeeded.
  class RefreshClaim;
  struct Refreshed;
  // Claims the refresh of a due entry; nothing when it is not due or when
  // another request's refresh, waited for, served this one (result: 0, or
  // ENOENT, EINTR).
  std::unique_ptr<RefreshClaim> claimRefresh(VeskFile& file, int& result);
  // Asks the service for the item, without any lock.
  Refreshed fetchRefresh(const Context& ctx, const VeskFile& file, const Call& call);
  // Applies the answer unless the entry was written since the claim, lets
  // the waiting requests go, and drops the entry of an item that the service
  // no longer has; the refresh's result.
  int applyRefresh(const Context& ctx, RefreshClaim& claim, const Refreshed& answer);

  // Takes key (while it names ino) and the record numbered ino out of the
  // caches, with everything cached under a folder's key when withChildren;
  // with only, nothing when ino files another record than that one.
  void forget(const Context& ctx, const std::string& key, uint64_t ino, bool withChildren,
              const VeskFile* only = nullptr);
  void release(uint64_t ino);
  // After a refresh took the service's values over an upload's: an entry
  // that no node holds joins the unheld ones.
  void settle(uint64_t ino);
  // Under the inode lock: slot (numbered ino) joins the unheld entries, as
  // the most recent; then, with trim, trimUnheld.
  void listUnheld(uint64_t ino, Slot& slot, Leaving& leaving, bool trim);
  // Under the inode lock: the oldest unheld entries beyond the limit leave
  // (their keys into leaving).
  void trimUnheld(Leaving& leaving);
  void unlist(Slot& slot);
  // Under the name lock: the keys that still name their leaving numbers go.
  void dropKeys(const Leaving& leaving);

  ClientSource client_;
  std::string projectId_;
  uint32_t accessMode_;
  uint32_t uid_;
  uint32_t gid_;
  Clock clock_;
  size_t unheldLimit_;
  Limits limits_;

  // Held by every change that touches both maps, across its two steps (it
  // holds one map lock at a time), so that such changes never interleave.
  std::mutex changeMutex_;
  mutable std::shared_mutex nameToInodeMutex_;
  std::map<std::string, uint64_t> nameToInode_;  // ordered, so a folder's keys are one range
  uint64_t inode_ = rootInode;
  mutable std::shared_mutex inodeToFileMutex_;
  std::unordered_map<uint64_t, Slot> inodeToFile_;
  Unheld unheld_;  // numbers of the unheld entries, oldest filed first; under inodeToFileMutex_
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
