#pragma once
// MD5 with a two-state update: the digest of a whole object and the digest of
// its current part are computed over the same bytes in one pass.
#include <array>
#include <cstddef>
#include <cstdint>

namespace support::s3 {

class Md5 {
 public:
  Md5() { Reset(); }
  void Reset();
  void Update(const void* data, size_t n);
  std::array<unsigned char, 16> Final();

  // Feeds the same bytes to a and b; twice as fast as two updates when both
  // are at the same offset within a 64-byte block.
  static void UpdateBoth(Md5& a, Md5& b, const void* data, size_t n);

 private:
  uint32_t s_[4];
  uint64_t len_ = 0;
  unsigned char buf_[64];
};

}  // namespace support::s3
