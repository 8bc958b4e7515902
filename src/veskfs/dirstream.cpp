/*
 * Lists a remote folder as directory entries, fetched page by page. A new stream loads its first
 * page at once, so a failing listing shows up when the stream is made. Each item kept is
 * registered in the cache, which supplies its inode, and queued. Next hands out the queue's front
 * and fetches again once the queue runs dry, so the queue, the offset and the more-pages flag
 * change together.
 */
#include "veskfs/dirstream.h"

#include <cerrno>

#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "utils/api_error.h"

namespace veskv2::fuse::veskfs {

using utils::logger::Debug;
using utils::logger::Warn;

VeskDirArray::VeskDirArray(const Context& ctx, Cache& cache, std::string name)
    : ctx_(ctx), cache_(cache), name_(std::move(name)) {}

std::unique_ptr<VeskDirArray> NewVeskDirStream(const Context& ctx, Cache& cache, const std::string& path, int& err) {
  std::string name = Absolute(path);
  // The trailing slash lets loadPage form a child's path by plain concatenation: "/a/" + "b" gives
  // "/a/b".
  if (name.back() != '/') name += '/';
  Debug(ctx, "Create directory stream for %s", name);
  auto stream = std::make_unique<VeskDirArray>(ctx, cache, name);
  err = stream->loadPage();
  if (err != 0) {
    Warn(ctx, "Error loading directory - %d", err);
    return nullptr;
  }
  return stream;
}

int VeskDirArray::loadPage() {
  do {
    Debug(ctx_, "Loading directory page");
    const std::string serverFolder = cache_.GetServerPath(name_);
    // Each page within the limits of the request that asks for it.
    const Call call = cache_.NewCall();
    auto reply = cache_.WithClient(call, [&](const sdk::APIClient& client) {
      return client.ProjectDataApi->GetProjectDataList(call.rest, cache_.ProjectId())
          .ParentFolderPath(serverFolder)
          .Sort("path")
          .PageOffset(std::to_string(pageOffset_))
          .PageSize(std::to_string(pageSize))
          .Status({"AVAILABLE", "PARTIAL"})
          .Execute();
    });
    if (support::Err e = utils::HandleApiErr(reply.response.get(), reply.err)) {
      Warn(ctx_, "Error in GetProjectDataList call - %v", e->Text());
      // With the queue empty, this makes HasNext false, so a failed listing ends instead of being
      // requested again.
      hasNext_ = false;
      return call.Errno(*e);
    }
    const auto& items = reply.record.GetItems();
    Debug(ctx_, "GetProjectDataList returned %d entries", items.size());
    std::deque<support::fusekit::DirEntry> kept;
    for (const sdk::ProjectData& item : items) {
      const sdk::Data& data = item.GetData();
      const sdk::DataDetails& details = data.GetDetails();
      auto path = details.GetPathOk();
      // rfind from position 0 is a prefix test. An item that reports no path passes.
      if (path.first != nullptr && path.first->rfind(serverFolder, 0) != 0) continue;
      // A name that is no single path element cannot be shown in a folder.
      const std::string& itemName = details.GetName();
      if (!IsEntryName(itemName)) continue;
      const std::string local = name_ + itemName;
      if (details.GetDataType() == "FOLDER") {
        VeskFilePtr f = cache_.AddFolder(ctx_, details, data.GetId(), local);
        kept.push_back({itemName, f->inode, true});
      } else {
        VeskFilePtr f = cache_.AddFile(ctx_, details, data.GetId(), local);
        f->SetTags(JoinTags(details.GetTags().GetUserTags()), JoinTags(details.GetTags().GetTechnicalTags()));
        kept.push_back({itemName, f->inode, false});
      }
    }
    // Counts the items received, not those kept, since skipped ones would make a full page look
    // like the last. With exactly 2000 items, the third request returns none and ends the listing.
    hasNext_ = static_cast<int64_t>(items.size()) == pageSize;
    pageOffset_ += pageSize;
    entries_ = std::move(kept);
    Debug(ctx_, "Loaded directory page - hasnext %v, page offset %d", hasNext_, pageOffset_);
  } while (entries_.empty() && hasNext_);
  return 0;
}

bool VeskDirArray::HasNext() { return !entries_.empty() || hasNext_; }

int VeskDirArray::Next(support::fusekit::DirEntry& out) {
  if (entries_.empty()) {
    // Only when a caller asks past HasNext.
    if (!hasNext_) return EIO;
    if (int err = loadPage()) return err;
    if (entries_.empty()) return EIO;
  }
  support::fusekit::DirEntry taken = std::move(entries_.front());
  entries_.pop_front();
  // Loading ahead keeps HasNext truthful: after a successful load, an empty queue means no pages
  // remain.
  if (entries_.empty() && hasNext_) {
    if (int err = loadPage()) return err;
  }
  out = std::move(taken);
  return 0;
}

}  // namespace veskv2::fuse::veskfs
