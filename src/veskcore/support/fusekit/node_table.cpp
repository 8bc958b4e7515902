#include "support/fusekit/node_table.h"

namespace support::fusekit {

std::string ChildPath(const std::string& parentPath, const std::string& name) {
  return parentPath.empty() ? name : parentPath + "/" + name;
}

NodeTable::NodeTable() { nodes_[RootIno] = Slot{Known{Node{RootIno, ""}, true, RootIno}, 1, nullptr}; }

std::optional<NodeTable::Known> NodeTable::Find(uint64_t ino) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = nodes_.find(ino);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.known;
}

void NodeTable::Remember(const Known& parent, const std::string& name, uint64_t ino, bool dir,
                         std::shared_ptr<void> hold) {
  if (ino == RootIno) return;
  std::lock_guard<std::mutex> lock(mu_);
  Slot& slot = nodes_[ino];
  slot.known = Known{Node{ino, ChildPath(parent.node.path, name)}, dir, parent.node.ino};
  ++slot.lookups;
  if (!slot.hold) slot.hold = std::move(hold);
  // A hold not kept (the parameter) is let go after the lock is released.
}

void NodeTable::Forget(uint64_t ino, uint64_t n) {
  if (ino == RootIno) return;
  std::shared_ptr<void> leaving;  // let go after the lock: its owner may take locks of its own
  std::lock_guard<std::mutex> lock(mu_);
  auto it = nodes_.find(ino);
  if (it == nodes_.end()) return;
  if (it->second.lookups <= n) {
    leaving = std::move(it->second.hold);
    nodes_.erase(it);
  } else {
    it->second.lookups -= n;
  }
}

size_t NodeTable::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return nodes_.size();
}

}  // namespace support::fusekit
