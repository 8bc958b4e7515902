#pragma once
// Writing a whole buffer to a descriptor.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace support {

// Writes all of bytes to fd, going on after short writes and EINTR. False,
// with errno set, when a write fails.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace support
