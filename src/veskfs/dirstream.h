#pragma once
// The directory stream of a listing: the folder's items on the service, 1000
// a page, each filed in the cache as it is shown.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "support/fusekit/fusekit.h"
#include "veskfs/cache.h"

namespace veskv2::fuse::veskfs {

inline constexpr int64_t pageSize = 1000;

class VeskDirArray final : public support::fusekit::DirStream {
 public:
  VeskDirArray(const Context& ctx, Cache& cache, std::string name);

  bool HasNext() override;
  int Next(support::fusekit::DirEntry& out) override;
  void Close() override {}

  // Loads the page at pageOffset (and the ones after it while a full page
  // keeps nothing); 0, EIO or EINTR.
  int loadPage();

 private:
  Context ctx_;
  Cache& cache_;
  std::string name_;  // the folder's local path, beginning and ending with "/"
  std::deque<support::fusekit::DirEntry> entries_;
  bool hasNext_ = true;
  int64_t pageOffset_ = 0;
};

// A stream over the folder at path with its first page loaded, or nullptr and EIO or EINTR.
std::unique_ptr<VeskDirArray> NewVeskDirStream(const Context& ctx, Cache& cache, const std::string& path, int& err);

}  // namespace veskv2::fuse::veskfs
