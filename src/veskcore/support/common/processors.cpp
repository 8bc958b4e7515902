#include "support/common/processors.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <thread>

namespace support {
namespace {

unsigned machineProcessors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

#ifdef __linux__
// Sets of more CPUs than this are not asked for.
constexpr size_t maxCpus = size_t{1} << 22;

// The CPUs of the calling thread's affinity mask; 0 when it cannot be read.
unsigned affinityCount() {
  // The kernel refuses (EINVAL) a set smaller than its own mask: grow it until it fits.
  for (size_t cpus = CPU_SETSIZE; cpus <= maxCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int err = errno;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 0;
    if (err != EINVAL) return 0;
  }
  return 0;
}
#endif

}  // namespace

unsigned UsableProcessors() {
#ifdef __linux__
  if (unsigned n = affinityCount(); n > 0) return n;
#endif
  return machineProcessors();
}

}  // namespace support
