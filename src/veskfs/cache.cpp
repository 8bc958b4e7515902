#include "veskfs/cache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "sdk/model_problem.h"
#include "support/http/url.h"
#include "utils/api_error.h"

namespace veskv2::fuse::veskfs {

using utils::logger::Debug;
using utils::logger::Warn;

namespace {

uint64_t unixSeconds(const sdk::Time& t) {
  int64_t s = t.UnixSeconds();
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

// The parent folder of an absolute path, ending in "/": /a/b/c -> /a/b/, /a/b/ -> /a/b/, /x -> /.
std::string folderKeyOf(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') return p;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "/" : p.substr(0, slash + 1);
}

// The last element of an absolute path without a trailing "/".
std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

support::Err apiError(const std::shared_ptr<const support::http::Response>& response, const support::Err& err) {
  return utils::HandleApiErr(response.get(), err);
}

// Whether the service refused the call (a reply with status 300 or more)
// with a message that says text: the title or detail of the Problem the
// operation decoded from the reply (or that its body holds).
bool refusedWith(const std::shared_ptr<const support::http::Response>& response, const support::Err& err,
                 std::string_view text) {
  if (!response || response->statusCode < 300) return false;
  const sdk::Problem* problem = nullptr;
  if (err) {
    if (const auto* failure = err->As<sdk::GenericOpenAPIError>()) {
      problem = dynamic_cast<const sdk::Problem*>(failure->GetModel().get());
    }
  }
  sdk::Problem reread;
  if (problem == nullptr) {
    (void)reread.UnmarshalJSON(response->body);
    problem = &reread;
  }
  return problem->GetTitle().find(text) != std::string::npos || problem->GetDetail().find(text) != std::string::npos;
}

// Whether the service's report of an item leaves the contents of an upload
// completed at uploadMtime standing: it says nothing of the size, still
// counts the item as PARTIAL, or was modified before the upload. Only
// AVAILABLE with a size from the upload on replaces them.
bool keepsUpload(const sdk::DataDetails& details, uint64_t uploadMtime) {
  return details.GetFileSizeInBytesOk().first == nullptr || details.GetStatus() != "AVAILABLE" ||
         unixSeconds(details.GetTimeModified()) < uploadMtime;
}

}  // namespace

// Held by a node of the kernel: the entry stays while it lives.
class Cache::HoldToken {
 public:
  HoldToken(Cache& cache, uint64_t ino) : cache_(cache), ino_(ino) {}
  ~HoldToken() {
    try {
      cache_.release(ino_);
    } catch (...) {
      // Only its log lines, written once the entry has left, can fail (no
      // memory for them); the forget that let go of the hold goes on.
    }
  }
  HoldToken(const HoldToken&) = delete;
  HoldToken& operator=(const HoldToken&) = delete;

 private:
  Cache& cache_;
  uint64_t ino_;
};

std::string describeFile(const VeskFile& f) {
  VeskFile::Changing c = f.Read();
  return "{inode:" + std::to_string(f.inode) + " folder:" + (f.folder ? "true" : "false") +
         " size:" + std::to_string(c.size) + " ctime:" + std::to_string(f.ctime) + " mtime:" + std::to_string(c.mtime) +
         " dataId:" + f.dataId + " usertags:" + c.usertags + " techtags:" + c.techtags +
         " serverPathPrefix:" + f.serverPathPrefix + "}";
}

std::string Absolute(const std::string& path) { return !path.empty() && path.front() == '/' ? path : "/" + path; }

std::string JoinTags(const sdk::List<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Clock RealClock() {
  return Clock{[] { return std::chrono::steady_clock::now(); },
               [] {
                 return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
               },
               [](std::chrono::seconds s, const Call& call) { (void)call.Pause(s); }};
}

Cache::Cache(ClientSource client, std::string projectId, uint32_t accessMode, uint64_t rootNodeIno, Clock clock,
             size_t unheldLimit, Limits limits)
    : client_(std::move(client)),
      projectId_(std::move(projectId)),
      accessMode_(accessMode),
      uid_(static_cast<uint32_t>(::getuid())),
      gid_(static_cast<uint32_t>(::getgid())),
      clock_(std::move(clock)),
      unheldLimit_(std::max<size_t>(unheldLimit, 1)),
      limits_(std::move(limits)) {
  nameToInode_["/"] = rootInode;
  const uint64_t start = static_cast<uint64_t>(std::max<int64_t>(clock_.unixNow(), 0));
  std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
  for (uint64_t number : {rootInode, rootNodeIno}) {
    auto root = std::make_shared<VeskFile>();
    root->inode = rootInode;
    root->folder = true;
    root->ctime = start;
    root->key = "/";
    root->changing.mtime = start;
    root->changing.ts = clock_.now();
    Slot& slot = inodeToFile_[number];
    slot.file = std::move(root);
    slot.root = true;
  }
}

VeskFilePtr Cache::AddFolder(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                             const std::string& fullName) {
  return add(ctx, details, dataId, fullName, true, true);
}

VeskFilePtr Cache::AddFile(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                           const std::string& fullName) {
  return add(ctx, details, dataId, fullName, false, true);
}

VeskFilePtr Cache::add(const Context& ctx, const sdk::DataDetails& details, const std::string& dataId,
                       const std::string& fullName, bool folder, bool listing) {
  const char* what = folder ? "AddFolder" : "AddFile";
  std::string key = Absolute(fullName);
  if (folder && key.back() != '/') key += '/';
  Debug(ctx, std::string("Enter ") + what + " %s to cache - key %s", dataId, key);

  auto file = std::make_shared<VeskFile>();
  file->folder = folder;
  file->ctime = unixSeconds(details.GetTimeCreated());
  file->dataId = dataId;
  file->key = key;
  file->changing.size = folder ? 0 : static_cast<uint64_t>(std::max<int64_t>(details.GetFileSizeInBytes(), 0));
  file->changing.mtime = unixSeconds(details.GetTimeModified());
  file->changing.ts = clock_.now();
  const std::string& path = details.GetPath();
  if (path != key) {
    size_t at = path.find(key);
    file->serverPathPrefix = at == std::string::npos ? path : path.substr(0, at) + path.substr(at + key.size());
  }

  uint64_t number = 0;
  bool allocated = false;
  size_t names = 0;
  size_t records = 0;
  std::optional<Upload> kept;
  {
    std::lock_guard<std::mutex> change(changeMutex_);
    {
      std::unique_lock<std::shared_mutex> lock(nameToInodeMutex_);
      auto [it, inserted] = nameToInode_.try_emplace(key, 0);
      if (inserted) it->second = ++inode_;
      allocated = inserted;
      number = it->second;
      names = nameToInode_.size();
    }
    file->inode = number;
    Leaving leaving;
    {
      std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
      Slot& slot = inodeToFile_[number];
      // The fresh record keeps what an upload gave the one it replaces, until
      // the service reports those contents itself.
      if (slot.upload && (folder || !keepsUpload(details, slot.upload->mtime))) slot.upload.reset();
      kept = slot.upload;
      if (kept) {
        file->changing.size = kept->size;
        file->changing.mtime = kept->mtime;
      }
      slot.file = file;
      if (slot.holds == 0 && !slot.root && !slot.upload) {
        listUnheld(number, slot, leaving, listing);
      } else {
        unlist(slot);
      }
      records = inodeToFile_.size();
    }
    if (!leaving.empty()) dropKeys(leaving);
  }
  if (allocated) Debug(ctx, "Allocated inode %d", number);
  Debug(ctx, "Adding inode to cache - key %d", number);
  if (kept) Debug(ctx, "Keeping the uploaded size %d of inode %d", kept->size, number);
  Debug(ctx, std::string("Leave ") + what + " - Name to inode cache size %d, inode to veskFile cache size %d", names,
        records);
  return file;
}

void Cache::listUnheld(uint64_t ino, Slot& slot, Leaving& leaving, bool trim) {
  if (slot.unheld) {
    unheld_.splice(unheld_.end(), unheld_, *slot.unheld);
  } else {
    slot.unheld = unheld_.insert(unheld_.end(), ino);
  }
  if (trim) trimUnheld(leaving);
}

void Cache::trimUnheld(Leaving& leaving) {
  while (unheld_.size() > unheldLimit_) {
    const uint64_t oldest = unheld_.front();
    auto it = inodeToFile_.find(oldest);
    unheld_.pop_front();
    if (it == inodeToFile_.end()) continue;
    it->second.unheld.reset();
    if (it->second.upload) continue;  // stays, out of the list, until the service reports its upload
    leaving.emplace_back(it->second.file->key, oldest);
    inodeToFile_.erase(it);
  }
}

void Cache::unlist(Slot& slot) {
  if (!slot.unheld) return;
  unheld_.erase(*slot.unheld);
  slot.unheld.reset();
}

void Cache::dropKeys(const Leaving& leaving) {
  std::unique_lock<std::shared_mutex> lock(nameToInodeMutex_);
  for (const auto& [key, ino] : leaving) {
    auto it = nameToInode_.find(key);
    if (it != nameToInode_.end() && it->second == ino) nameToInode_.erase(it);
  }
}

std::shared_ptr<void> Cache::Hold(const VeskFilePtr& file) {
  std::lock_guard<std::mutex> change(changeMutex_);
  bool refiled = false;
  {
    std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
    auto [it, inserted] = inodeToFile_.try_emplace(file->inode);
    Slot& slot = it->second;
    if (inserted) {
      // It left between its lookup and this hold: the node keeps this record.
      slot.file = file;
      refiled = true;
    }
    ++slot.holds;
    unlist(slot);
  }
  if (refiled) {
    std::unique_lock<std::shared_mutex> lock(nameToInodeMutex_);
    nameToInode_.try_emplace(file->key, file->inode);
  }
  return std::make_shared<HoldToken>(*this, file->inode);
}

void Cache::release(uint64_t ino) {
  bool pinned = false;
  {
    std::lock_guard<std::mutex> change(changeMutex_);
    Leaving leaving;
    {
      std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
      auto it = inodeToFile_.find(ino);
      if (it == inodeToFile_.end()) return;  // deleted meanwhile
      Slot& slot = it->second;
      if (slot.holds > 0) --slot.holds;
      if (slot.holds > 0 || slot.root) return;
      pinned = slot.upload.has_value();
      if (!pinned) {
        unlist(slot);
        leaving.emplace_back(slot.file->key, ino);
        inodeToFile_.erase(it);
        trimUnheld(leaving);
      }
    }
    if (!leaving.empty()) dropKeys(leaving);
  }
  if (pinned) {
    Debug(Context{}, "Forgotten inode %d - kept until the service reports its upload", ino);
    return;
  }
  Debug(Context{}, "Forgotten inode %d - Name to inode cache size %d, inode to veskFile cache size %d", ino,
        NameCount(), InodeCount());
}

void Cache::settle(uint64_t ino) {
  std::lock_guard<std::mutex> change(changeMutex_);
  Leaving leaving;
  {
    std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
    auto it = inodeToFile_.find(ino);
    if (it == inodeToFile_.end()) return;
    Slot& slot = it->second;
    // Held, or listed already, or pinned again by a later upload.
    if (slot.holds > 0 || slot.root || slot.unheld || slot.upload) return;
    listUnheld(ino, slot, leaving, true);
  }
  if (!leaving.empty()) dropKeys(leaving);
}

std::string Cache::GetServerPath(const std::string& path) const {
  const std::string folder = folderKeyOf(Absolute(path));
  uint64_t number = 0;
  {
    std::shared_lock<std::shared_mutex> lock(nameToInodeMutex_);
    auto it = nameToInode_.find(folder);
    if (it == nameToInode_.end()) return folder;
    number = it->second;
  }
  std::shared_lock<std::shared_mutex> lock(inodeToFileMutex_);
  auto it = inodeToFile_.find(number);
  if (it == inodeToFile_.end() || it->second.file->serverPathPrefix.empty()) return folder;
  return it->second.file->serverPathPrefix + folder;
}

bool Cache::filesOther(uint64_t ino, const VeskFile& file) const {
  std::shared_lock<std::shared_mutex> lock(inodeToFileMutex_);
  auto it = inodeToFile_.find(ino);
  return it != inodeToFile_.end() && it->second.file.get() != &file;
}

VeskFilePtr Cache::cached(uint64_t ino) const {
  std::shared_lock<std::shared_mutex> lock(inodeToFileMutex_);
  auto it = inodeToFile_.find(ino);
  return it == inodeToFile_.end() ? nullptr : it->second.file;
}

Found Cache::fresh(const Context& ctx, VeskFilePtr file) {
  if (int err = refreshIfNeeded(ctx, *file)) return {nullptr, err};
  return {std::move(file), 0};
}

Found Cache::GetVeskFileForInode(const Context& ctx, uint64_t ino) {
  Debug(ctx, "Get VeskFile for inode %d", ino);
  VeskFilePtr file = cached(ino);
  if (!file) {
    Debug(ctx, "VeskFile not found");
    return {nullptr, ENOENT};
  }
  Debug(ctx, "VeskFile %v", describeFile(*file));
  return fresh(ctx, std::move(file));
}

Found Cache::GetVeskFileForName(const Context& ctx, const std::string& name) {
  const std::string path = Absolute(name);
  Debug(ctx, "Enter VeskFile for name %s", path);
  std::optional<uint64_t> number;
  {
    std::shared_lock<std::shared_mutex> lock(nameToInodeMutex_);
    auto it = nameToInode_.find(path);
    if (it == nameToInode_.end() && path.back() != '/') it = nameToInode_.find(path + "/");
    if (it != nameToInode_.end()) number = it->second;
  }
  if (number) {
    // A key whose entry is just leaving counts as unknown.
    if (VeskFilePtr file = cached(*number)) {
      Debug(ctx, "Leave VeskFile for name - from cache %s", path);
      Debug(ctx, "VeskFile %v", describeFile(*file));
      return fresh(ctx, std::move(file));
    }
  }
  Debug(ctx, "Leave VeskFile for name - from server %s", path);
  return GetVeskFileFromServer(ctx, path);
}

auto Cache::listNamed(const Call& call, const std::string& base, const std::string& serverFolder) const {
  return WithClient(call, [&](const sdk::APIClient& client) {
    return client.ProjectDataApi->GetProjectDataList(call.rest, projectId_)
        .Filename({base})
        .FilenameMatchMode("EXACT")
        .ParentFolderPath(serverFolder)
        .Execute();
  });
}

Found Cache::GetVeskFileFromServer(const Context& ctx, const std::string& name) {
  const std::string path = Absolute(name);
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string base = baseName(trimmed);
  const std::string localFolder = folderKeyOf(trimmed);
  const std::string serverFolder = GetServerPath(trimmed);
  Debug(ctx, "Get file %s in local folder %s (server folder %s)", base, localFolder, serverFolder);
  const Call call = NewCall();
  auto reply = listNamed(call, base, serverFolder);
  if (support::Err e = apiError(reply.response, reply.err)) {
    // No answer is no "no such file": nothing is cached, and the caller fails.
    Warn(ctx, "GetProjectDataList returned error %v", e->Text());
    return {nullptr, call.Errno(*e)};
  }
  const auto& items = reply.record.GetItems();
  Debug(ctx, "GetProjectDataList returned %d matches", items.size());
  VeskFilePtr last;
  for (const sdk::ProjectData& item : items) {
    const sdk::Data& data = item.GetData();
    const sdk::DataDetails& details = data.GetDetails();
    // Any other name would be filed under another path (an empty one under the folder's own).
    if (!IsEntryName(details.GetName())) continue;
    const std::string local = localFolder + details.GetName();
    // Filed without pushing out a listing's items: a walk that looks up the
    // items of a long listing in its order would otherwise push out each
    // next one it looks up.
    VeskFilePtr file = add(ctx, details, data.GetId(), local, details.GetDataType() == "FOLDER", false);
    if (details.GetName() == base) last = std::move(file);
  }
  if (!last) return {nullptr, ENOENT};
  Debug(ctx, "Returning file from server %v", describeFile(*last));
  return {std::move(last), 0};
}

// A claimed refresh: the entry stays marked refreshing until the outcome is
// applied, or, should the refresh end without one (an exception), until the
// claim goes, so that no request waits on a mark that nobody owns.
class Cache::RefreshClaim {
 public:
  // Under the entry's lock, with the mark set.
  RefreshClaim(VeskFile& file, uint64_t generation, Call call)
      : file(file), generation(generation), call(std::move(call)) {}
  ~RefreshClaim() {
    if (ended) return;
    {
      std::lock_guard<std::mutex> lock(file.mu);
      file.refreshing = false;
    }
    file.refreshed.notify_all();
  }
  RefreshClaim(const RefreshClaim&) = delete;
  RefreshClaim& operator=(const RefreshClaim&) = delete;

  VeskFile& file;
  const uint64_t generation;  // of the values the service is asked about
  const Call call;
  bool ended = false;  // the mark was let go with the outcome
};

// The service's answer to a refresh.
struct Cache::Refreshed {
  sdk::ApiResult<sdk::ProjectData> reply;
  bool answered = false;  // reply.record holds the item
  bool gone = false;      // 404: the service no longer has it
  int result = 0;
};

int Cache::refreshIfNeeded(const Context& ctx, VeskFile& file) {
  Debug(ctx, "Enter refreshIfNeeded %d and dataId [%s]", file.inode, file.dataId);
  int result = 0;
  if (std::unique_ptr<RefreshClaim> claim = claimRefresh(file, result)) {
    const Refreshed answer = fetchRefresh(ctx, file, claim->call);
    result = applyRefresh(ctx, *claim, answer);
  }
  Debug(ctx, "Leave refreshIfNeeded %d", file.inode);
  return result;
}

std::unique_ptr<Cache::RefreshClaim> Cache::claimRefresh(VeskFile& file, int& result) {
  result = 0;
  std::optional<Call> call;
  std::unique_lock<std::mutex> lock(file.mu);
  // Another request's refresh is under way: its outcome serves this one
  // too. The wait lets go of the entry's lock.
  bool waited = false;
  if (file.refreshing) {
    call = NewCall();
    auto done = [&] { return !file.refreshing; };
    switch (WaitTurn(lock, file.refreshed, done, call->interrupt, call->deadline)) {
      case WaitEnd::Interrupted:
        result = EINTR;
        return nullptr;
      case WaitEnd::TimedOut:
        return nullptr;  // with the cached values
      case WaitEnd::Ready:
        waited = true;
    }
  }
  if (file.gone) {
    result = ENOENT;
    return nullptr;
  }
  if (waited || file.dataId.empty() || clock_.now() - file.changing.ts < refreshAge) return nullptr;
  if (!call) call = NewCall();
  file.refreshing = true;
  return std::make_unique<RefreshClaim>(file, file.generation, std::move(*call));
}

Cache::Refreshed Cache::fetchRefresh(const Context& ctx, const VeskFile& file, const Call& call) {
  // Asked without any lock: the entry's readers, listings and forgets go on meanwhile.
  Debug(ctx, "refreshIfNeeded - refreshing data %s", file.dataId);
  Refreshed out{WithClient(call, [&](const sdk::APIClient& client) {
    return client.ProjectDataApi->GetProjectData(call.rest, projectId_, file.dataId).Execute();
  })};
  if (support::Err e = apiError(out.reply.response, out.reply.err)) {
    Warn(ctx, "GetProjectData call return error %v; continue with cached values",
         support::Error::Wrap("Error in get projectdata", *e).Text());
    out.gone = out.reply.response && out.reply.response->statusCode == 404;
    out.result = out.gone ? ENOENT : call.Errno(*e) == EINTR ? EINTR : 0;
  } else {
    out.answered = true;
  }
  return out;
}

int Cache::applyRefresh(const Context& ctx, RefreshClaim& claim, const Refreshed& answer) {
  VeskFile& file = claim.file;
  bool settled = false;                  // the service's values replaced an upload's
  std::optional<uint64_t> uploadedSize;  // an upload's size that stays
  const sdk::DataDetails* details = answer.answered ? &answer.reply.record.GetData().GetDetails() : nullptr;
  if (details != nullptr) {
    std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
    auto it = inodeToFile_.find(file.inode);
    if (it != inodeToFile_.end() && it->second.upload) {
      if (keepsUpload(*details, it->second.upload->mtime)) {
        uploadedSize = it->second.upload->size;
      } else {
        it->second.upload.reset();
        settled = true;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(file.mu);
    // Applied only over the values it was asked for: a write since (an
    // upload's contents) is newer than the reply.
    if (details != nullptr && file.generation == claim.generation) {
      file.changing.usertags = JoinTags(details->GetTags().GetUserTags());
      file.changing.techtags = JoinTags(details->GetTags().GetTechnicalTags());
      if (!uploadedSize) {
        file.changing.size = static_cast<uint64_t>(std::max<int64_t>(details->GetFileSizeInBytes(), 0));
        file.changing.mtime = unixSeconds(details->GetTimeModified());
      }
      file.changing.ts = clock_.now();
      ++file.generation;
    }
    file.gone = answer.gone;
    file.refreshing = false;
    claim.ended = true;
  }
  file.refreshed.notify_all();
  if (uploadedSize) Debug(ctx, "refreshIfNeeded - keeping the uploaded size %d", *uploadedSize);
  if (details != nullptr) Debug(ctx, "refreshIfNeeded - refreshed data %s", file.dataId);
  // The service no longer has the item: no entry is kept for it (a record
  // filed under its number since, for an item made at its path meanwhile,
  // stays).
  if (answer.gone) forget(ctx, file.key, file.inode, file.folder, &file);
  if (settled) settle(file.inode);
  return answer.result;
}

void Cache::forget(const Context& ctx, const std::string& key, uint64_t ino, bool withChildren, const VeskFile* only) {
  bool keyFound = false;
  bool numberFound = false;
  size_t names = 0;
  size_t records = 0;
  {
    std::unique_lock<std::mutex> change(changeMutex_);
    if (only != nullptr && filesOther(ino, *only)) {
      // Every change of a slot's record holds changeMutex_: the one seen stays.
      change.unlock();
      Debug(ctx, "Keeping %s in cache - filed again meanwhile as inode %d", key, ino);
      return;
    }
    std::vector<uint64_t> numbers;
    {
      std::unique_lock<std::shared_mutex> lock(nameToInodeMutex_);
      auto it = nameToInode_.find(key);
      keyFound = it != nameToInode_.end() && it->second == ino;
      if (keyFound) nameToInode_.erase(it);
      if (withChildren && key.size() > 1 && key.back() == '/') {
        auto first = nameToInode_.lower_bound(key);
        auto last = first;
        while (last != nameToInode_.end() && last->first.compare(0, key.size(), key) == 0) {
          numbers.push_back(last->second);
          ++last;
        }
        nameToInode_.erase(first, last);
      }
      names = nameToInode_.size();
    }
    std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
    auto erase = [&](uint64_t n) {
      auto it = inodeToFile_.find(n);
      if (it == inodeToFile_.end() || it->second.root) return false;
      unlist(it->second);
      inodeToFile_.erase(it);
      return true;
    };
    numberFound = erase(ino);
    for (uint64_t n : numbers) erase(n);
    records = inodeToFile_.size();
  }
  if (keyFound) {
    Debug(ctx, "Removing %s from cache", key);
  } else {
    Warn(ctx, "Removing %s from cache but not found", key);
  }
  if (numberFound) {
    Debug(ctx, "Removing %d from cache", ino);
  } else {
    Warn(ctx, "Removing %d from cache but not found", ino);
  }
  Debug(ctx, "Name to inode cache size %d, inode to veskFile cache size %d", names, records);
}

int Cache::Delete(const Context& ctx, const VeskFile& file, const std::string& fullName) {
  return Delete(ctx, file, fullName, NewCall());
}

int Cache::Delete(const Context& ctx, const VeskFile& file, const std::string& fullName, const Call& call) {
  Debug(ctx, "Enter Delete %s with data id %s - folder %v", fullName, file.dataId, file.folder);
  auto reply = WithClient(call, [&](const sdk::APIClient& client) {
    return client.ProjectDataApi->DeleteData(call.rest, projectId_, file.dataId).Execute();
  });
  if (support::Err e = apiError(reply.response, reply.err)) {
    support::Error wrapped =
        support::Error::Wrap("Error in get delete for data id : " + file.dataId + " of project id " + projectId_, *e);
    Warn(ctx, "DeleteData returned %v", wrapped.Text());
    // The service no longer has it: as good as deleted.
    if (!refusedWith(reply.response, reply.err, "Could not find data with ID")) return call.Errno(*e);
  }
  std::string key = Absolute(fullName);
  if (file.folder && key.back() != '/') key += '/';
  forget(ctx, key, file.inode, file.folder);
  // Cut short by an interrupt, the pause still leaves the item deleted: the
  // deletion succeeded.
  clock_.sleep(deleteWait, call);
  Debug(ctx, "Leave Delete - Name to inode cache size %d, inode to veskFile cache size %d", NameCount(), InodeCount());
  return 0;
}

std::pair<bool, int> Cache::HasChildren(const Context& ctx, const std::string& folderPath) {
  std::string key = Absolute(folderPath);
  if (key.back() != '/') key += '/';
  const std::string serverFolder = GetServerPath(key);
  const Call call = NewCall();
  auto reply = WithClient(call, [&](const sdk::APIClient& client) {
    return client.ProjectDataApi->GetProjectDataList(call.rest, projectId_)
        .ParentFolderPath(serverFolder)
        .PageSize("1")
        .Execute();
  });
  if (support::Err e = apiError(reply.response, reply.err)) {
    Warn(ctx, "GetProjectDataList returned error %v", e->Text());
    return {false, call.Errno(*e)};
  }
  return {!reply.record.GetItems().empty(), 0};
}

std::pair<VeskFilePtr, int> Cache::MakeDirectory(const Context& ctx, const VeskFile& parent, const std::string& name,
                                                 const std::string& parentFullPath) {
  return make(ctx, parent, name, parentFullPath, true);
}

std::pair<VeskFilePtr, int> Cache::MakeFile(const Context& ctx, const VeskFile& parent, const std::string& name,
                                            const std::string& parentFullPath) {
  return make(ctx, parent, name, parentFullPath, false);
}

std::pair<VeskFilePtr, int> Cache::make(const Context& ctx, const VeskFile& parent, const std::string& name,
                                        const std::string& parentFullPath, bool folder) {
  const char* what = folder ? "MakeDirectory" : "MakeFile";
  Debug(ctx, std::string("Enter ") + what + " %s in parent %s", describeFile(parent), parentFullPath);
  std::string parentPath = parentFullPath;
  while (!parentPath.empty() && parentPath.back() == '/') parentPath.pop_back();
  const std::string local = parentPath + "/" + name;
  // A name that the service holds already is not made a second time; one
  // that it could not be asked about is not made at all.
  Found existing = GetVeskFileForName(ctx, local);
  if (existing) {
    Warn(ctx, std::string(what) + " - %s exists already", local);
    return {nullptr, EEXIST};
  }
  if (existing.err != ENOENT) return {nullptr, existing.err};

  sdk::CreateData body = sdk::NewCreateData(name, folder ? "FOLDER" : "FILE");
  if (parent.dataId.empty()) {
    body.SetFolderPath("/");
  } else {
    body.SetFolderId(parent.dataId);
  }
  const Call call = NewCall();
  auto client = Client(call);
  if (!client) {
    Warn(ctx, "CreateData call return error %v",
         support::Error::Wrap(folder ? "Error in make directory" : "Error in make file", client.error()).Text());
    return {nullptr, call.Errno(client.error())};
  }
  auto reply = [&] {
    try {
      return (*client)
          ->ProjectDataApi->CreateDataInProject(call.rest, projectId_)
          .CreateData(std::move(body))
          .Execute();
    } catch (...) {
      // The reply was lost in here (no memory for it, say): the service may
      // have made the file all the same.
      if (!folder) removeLostFile(ctx, local);
      throw;
    }
  }();
  if (support::Err e = apiError(reply.response, reply.err)) {
    support::Error wrapped = support::Error::Wrap(folder ? "Error in make directory" : "Error in make file", *e);
    Warn(ctx, "CreateData call return error %v", wrapped.Text());
    if (refusedWith(reply.response, reply.err, "VESK_DATA_115")) return {nullptr, EPERM};
    if (reply.response && reply.response->statusCode == 409) return {nullptr, EEXIST};
    // The service may have made the file all the same.
    if (!reply.response && !folder) removeLostFile(ctx, local);
    return {nullptr, call.Errno(*e)};
  }
  const sdk::Data& data = reply.record.GetData();
  VeskFilePtr file;
  try {
    file = add(ctx, data.GetDetails(), data.GetId(), local, folder, false);
    if (!folder) {
      if (int err = keepOneOf(ctx, *file, data.GetDetails().GetTimeCreated(), local)) return {nullptr, err};
    }
    Debug(ctx, std::string("Leave ") + what + " - veskFile %v", describeFile(*file));
  } catch (...) {
    // The create fails: its item would block the name.
    if (!folder) removeMadeFile(ctx, file.get(), data.GetId(), local);
    throw;
  }
  return {file, 0};
}

support::Result<std::vector<Cache::Named>> Cache::filesNamed(const std::string& path, const Call& call) const {
  const std::string base = baseName(path);
  auto reply = listNamed(call, base, GetServerPath(path));
  if (support::Err e = apiError(reply.response, reply.err)) return *e;
  std::vector<Named> out;
  for (const sdk::ProjectData& item : reply.record.GetItems()) {
    const sdk::Data& data = item.GetData();
    const sdk::DataDetails& details = data.GetDetails();
    if (details.GetName() != base || details.GetDataType() == "FOLDER") continue;
    out.push_back({data.GetId(), details.GetTimeCreated(),
                   details.GetFileSizeInBytesOk().first != nullptr && details.GetStatus() == "AVAILABLE"});
  }
  return out;
}

int Cache::keepOneOf(const Context& ctx, const VeskFile& mine, const sdk::Time& created, const std::string& local) {
  const Call call = NewCall();
  auto files = filesNamed(local, call);
  if (!files) {
    // Unchecked, the file may stand beside another of the same path.
    Warn(ctx, "MakeFile - %s could not be checked for another item of its path: %v", local, files.error().Text());
    if (Delete(ctx, mine, local, NewCleanupCall()) != 0) {
      Warn(ctx, "MakeFile - deleting the new item %s returned an error", mine.dataId);
    }
    return call.Errno(files.error());
  }
  for (const Named& other : *files) {
    if (other.id == mine.dataId) continue;
    // Each of two mounts decides so of its own item: the older stays (its
    // maker may have looked before the newer was made), and on equal or
    // unknown times both go, rather than both stay.
    const bool mineOlder = !created.IsZero() && !other.created.IsZero() && created.Before(other.created);
    if (mineOlder) continue;
    Warn(ctx, "MakeFile - %s was made meanwhile as %s too: the new item %s is deleted - EEXIST", local, other.id,
         mine.dataId);
    if (Delete(ctx, mine, local, NewCleanupCall()) != 0) {
      Warn(ctx, "MakeFile - deleting the new item %s returned an error", mine.dataId);
    }
    return EEXIST;
  }
  return 0;
}

void Cache::removeMadeFile(const Context& ctx, const VeskFile* filed, const std::string& id, const std::string& local) {
  if (filed == nullptr) {
    VeskFile made;
    made.dataId = id;
    removeMadeFile(ctx, &made, id, local);
    return;
  }
  Warn(ctx, "MakeFile - deleting the new item %s of a create that failed", id);
  if (Delete(ctx, *filed, local, NewCleanupCall()) != 0)
    Warn(ctx, "MakeFile - deleting the new item %s returned an error", id);
}

void Cache::removeLostFile(const Context& ctx, const std::string& local) {
  // A clean-up: within limits of its own, whatever became of the request.
  auto files = filesNamed(local, NewCleanupCall());
  if (!files) {
    Warn(ctx, "MakeFile - looking up %s after a lost reply returned an error %v", local, files.error().Text());
    return;
  }
  // The name was free just before: one file without contents there is the
  // one the lost reply was about. Several cannot be told apart.
  if (files->size() != 1 || files->front().stored) {
    if (!files->empty())
      Warn(ctx, "MakeFile - %s is held by %d items after a lost reply: none deleted", local, files->size());
    return;
  }
  VeskFile lost;
  lost.dataId = files->front().id;
  Warn(ctx, "MakeFile - deleting %s, made by the create whose reply was lost", lost.dataId);
  if (Delete(ctx, lost, local, NewCleanupCall()) != 0) {
    Warn(ctx, "MakeFile - deleting the new item %s returned an error", lost.dataId);
  }
}

std::pair<std::string, int> Cache::GetPreSignedURL(const Context& ctx, const VeskFile& file,
                                                   const std::atomic<bool>* cancel) {
  Debug(ctx, "Enter GetPreSignedURL");
  const Call call = veskfs::NewCall(limits_, cancel);
  auto reply = WithClient(call, [&](const sdk::APIClient& client) {
    return client.ProjectDataApi->CreateDownloadUrlForData(call.rest, projectId_, file.dataId).Execute();
  });
  if (support::Err e = apiError(reply.response, reply.err)) {
    support::Error wrapped = support::Error::Wrap(
        "Error in get download url for data id : " + file.dataId + " of project id " + projectId_, *e);
    Warn(ctx, "CreateDownloadUrlForData failed - api error %v", wrapped.Text());
    return {"", call.Errno(*e)};
  }
  std::string url = reply.record.GetUrl();
  Debug(ctx, "Leave GetPreSignedURL - %s", support::http::WithoutQuery(url));
  return {std::move(url), 0};
}

void Cache::SetContents(const Context& ctx, uint64_t ino, uint64_t size, uint64_t mtime) {
  // The pin goes into the inode map's slot, where a listing that files a
  // fresh record at the same time finds it; then the record takes the values.
  VeskFilePtr file;
  {
    std::unique_lock<std::shared_mutex> lock(inodeToFileMutex_);
    auto it = inodeToFile_.find(ino);
    if (it != inodeToFile_.end() && !it->second.root) {
      it->second.upload = Upload{size, mtime};
      file = it->second.file;
    }
  }
  if (!file) {
    Debug(ctx, "SetContents - inode %d not cached", ino);
    return;
  }
  std::lock_guard<std::mutex> fileLock(file->mu);
  file->changing.size = size;
  file->changing.mtime = mtime;
  file->changing.ts = clock_.now();
  ++file->generation;
}

size_t Cache::NameCount() const {
  std::shared_lock<std::shared_mutex> lock(nameToInodeMutex_);
  return nameToInode_.size();
}

size_t Cache::InodeCount() const {
  std::shared_lock<std::shared_mutex> lock(inodeToFileMutex_);
  return inodeToFile_.size();
}

}  // namespace veskv2::fuse::veskfs
