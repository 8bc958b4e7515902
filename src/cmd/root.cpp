#include "cmd/root.h"

#include <cstdio>

#include "version/version.h"

namespace veskv2::cmd {
// Placeholder until the command frame lands.
int Execute(int, char**) {
  std::printf("veskv2 version %s\n", version::Version.c_str());
  return 0;
}
}  // namespace veskv2::cmd
