// The read window of a handle.
#include <algorithm>

#include "fuse/veskfs/handle.h"

namespace veskv2::fuse::veskfs {

std::optional<BufferRead> VeskBuffer::Read(size_t size, uint64_t offset) const {
  if (offset < start || offset - start >= length) return std::nullopt;
  const uint64_t at = offset - start;
  const uint64_t left = length - at;
  const char* from = data.get() + at;
  if (size > left) {
    if (!eof) return std::nullopt;
    return BufferRead{std::string_view(from, static_cast<size_t>(left)), true};
  }
  return BufferRead{std::string_view(from, size), false};
}

VeskBuffer& VeskFileHandle::GetBuffer(size_t size) {
  if (buffer) return *buffer;
  // A read that reaches the file's end, or asks for more than bufferSize,
  // gets a window of its own size.
  uint64_t capacity = size < this->size && size <= bufferSize ? std::min(this->size, bufferSize) : size;
  buffer = std::make_unique<VeskBuffer>(static_cast<size_t>(std::max<uint64_t>(capacity, 1)));
  return *buffer;
}

}  // namespace veskv2::fuse::veskfs
