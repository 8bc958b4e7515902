// The processors the transfer engines count their workers by.
#include "support/common/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace support {
namespace {

// A thread confined to one or two of the processors counts those, and the
// thread that started it keeps its own count.
TEST(UsableProcessors, CountTheThreadsAffinityMask) {
  cpu_set_t own;
  CPU_ZERO(&own);
  if (sched_getaffinity(0, sizeof own, &own) != 0) GTEST_SKIP() << "the mask needs a larger set than this test holds";
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
  }
  EXPECT_EQ(UsableProcessors(), allowed.size());

  for (size_t pinned : {1u, 2u}) {
    if (allowed.size() <= pinned) continue;  // nothing to confine
    unsigned counted = 0;
    std::thread([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (size_t i = 0; i < pinned; ++i) CPU_SET(allowed[i], &few);
      ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
      counted = UsableProcessors();
      ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    }).join();
    EXPECT_EQ(counted, pinned);
  }
  EXPECT_EQ(UsableProcessors(), allowed.size());
}

}  // namespace
}  // namespace support
