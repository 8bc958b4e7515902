// The node table of the FUSE adapter: the kernel's lookup counts, and the
// file system's hold on each node, let go exactly when the kernel forgets it.
#include "support/fusekit/node_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace support::fusekit {
namespace {

// A hold that counts how many of its kind are alive.
struct Counted {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() { --alive; }
  int& alive;
};

TEST(NodeTableTest, AHoldLivesAsLongAsTheKernelKnowsTheNode) {
  NodeTable table;
  const NodeTable::Known root = *table.Find(RootIno);
  int alive = 0;
  table.Remember(root, "d", 7, true, std::make_shared<Counted>(alive));
  EXPECT_EQ(alive, 1);
  // Replied again: one more lookup, and the node keeps its first hold.
  table.Remember(root, "d", 7, true, std::make_shared<Counted>(alive));
  EXPECT_EQ(alive, 1);
  ASSERT_TRUE(table.Find(7));
  EXPECT_EQ(table.Find(7)->node.path, "d");

  table.Forget(7, 1);
  EXPECT_EQ(alive, 1) << "one lookup left";
  ASSERT_TRUE(table.Find(7));
  table.Forget(7, 5);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(table.Find(7));
  table.Forget(7, 1);  // a forget of a node that left already

  // A node first replied without a hold takes the next one given.
  table.Remember(root, "f", 8, false);
  table.Remember(*table.Find(7 + 1), "g", 9, false, std::make_shared<Counted>(alive));
  table.Remember(root, "f", 8, false, std::make_shared<Counted>(alive));
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(table.Find(9)->node.path, "f/g");

  // The root is never forgotten; what is left goes with the table.
  table.Forget(RootIno, 100);
  EXPECT_TRUE(table.Find(RootIno));
  table.Forget(9, 1);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(table.Size(), 2u);
  auto other = std::make_unique<NodeTable>();
  other->Remember(*other->Find(RootIno), "h", 10, false, std::make_shared<Counted>(alive));
  other.reset();
  EXPECT_EQ(alive, 1);
}

}  // namespace
}  // namespace support::fusekit
