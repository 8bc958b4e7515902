#pragma once
// How many processors the work of this process can spread over.

namespace support {

// The logical processors the calling thread may run on: on Linux those of its
// CPU affinity mask (as taskset or a container's cpuset confine it), read
// into a set sized to the kernel's so that machines of more than 1024 CPUs
// count whole; elsewhere, or when the mask cannot be read, the machine's
// processors. Never 0.
unsigned UsableProcessors();

}  // namespace support
