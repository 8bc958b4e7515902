#pragma once
// The nodes the kernel knows: inode number to path, type and parent, with the
// kernel's lookup count and the file system's hold on the node (Entry::hold).
// A node enters with a Lookup, Mkdir or Create reply and leaves when the
// kernel forgets it, letting go of its hold; the root is always there.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "support/fusekit/fusekit.h"

namespace support::fusekit {

class NodeTable {
 public:
  NodeTable();

  struct Known {
    Node node;
    bool dir = false;
    uint64_t parent = 0;
  };
  std::optional<Known> Find(uint64_t ino) const;

  // The child name of parent replied as ino: one more lookup of it. A child
  // replied again under another name takes the new name. The node keeps the
  // first hold it is given; a later one is let go at once.
  void Remember(const Known& parent, const std::string& name, uint64_t ino, bool dir,
                std::shared_ptr<void> hold = nullptr);

  // The kernel drops n lookups of ino; at zero the node leaves (never the
  // root) and its hold is let go, outside the table's lock.
  void Forget(uint64_t ino, uint64_t n);

  size_t Size() const;

 private:
  struct Slot {
    Known known;
    uint64_t lookups = 0;
    std::shared_ptr<void> hold;
  };
  mutable std::mutex mu_;
  std::unordered_map<uint64_t, Slot> nodes_;
};

// parent's path, "/" and name ("" for the root gives name alone).
std::string ChildPath(const std::string& parentPath, const std::string& name);

}  // namespace support::fusekit
