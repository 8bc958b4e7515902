/*
 * Computes MD5 digests incrementally, for one state or for two that take the same bytes. Input is
 * cut into 64-byte blocks that compress folds into the four state words; a tail shorter than a
 * block waits in buf_ for the next call. len_ counts all bytes taken so far, and len_ % 64 is also
 * the fill of buf_, so both must change together. Final pads through Update and thereby alters the
 * state, so an object needs Reset before it can digest something new.
 */
#include "support/s3/md5.h"

#include <cstring>

namespace support::s3 {

namespace {

// c must stay within 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Assembles the word byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters: 01 02 03 04 gives 0x04030201.
inline uint32_t load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Picks bits of y where x is set and bits of z elsewhere, without needing a NOT; MD5_G is the same
// choice with z as the selector.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Evaluates its arguments several times, so they must have no side effects. The sums wrap modulo
// 2^32, as MD5 requires.
#define MD5_STEP(f, a, b, c, d, m, t, s) a = b + rotl(a + f(b, c, d) + (m) + (t), s)

// Runs the compression function on N states over the same blocks; the N
// chains are independent, so the processor overlaps them.
template <int N>
void compress(uint32_t* const* states, const unsigned char* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load32(p + 4 * i);
    uint32_t a[N], b[N], c[N], d[N];
    for (int k = 0; k < N; ++k) {
      a[k] = states[k][0];
      b[k] = states[k][1];
      c[k] = states[k][2];
      d[k] = states[k][3];
    }
// Each step runs for all N states before the next step starts, which is what interleaves the
// chains. The calls rotate the roles of a, b, c and d instead of moving values between them; after
// 64 steps every array is back in its own role.
#define R(f, a, b, c, d, i, t, s) \
  for (int k = 0; k < N; ++k) MD5_STEP(f, a[k], b[k], c[k], d[k], m[i], t, s)
    R(MD5_F, a, b, c, d, 0, 0xd76aa478, 7);
    R(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12);
    R(MD5_F, c, d, a, b, 2, 0x242070db, 17);
    R(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22);
    R(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7);
    R(MD5_F, d, a, b, c, 5, 0x4787c62a, 12);
    R(MD5_F, c, d, a, b, 6, 0xa8304613, 17);
    R(MD5_F, b, c, d, a, 7, 0xfd469501, 22);
    R(MD5_F, a, b, c, d, 8, 0x698098d8, 7);
    R(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12);
    R(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17);
    R(MD5_F, b, c, d, a, 11, 0x895cd7be, 22);
    R(MD5_F, a, b, c, d, 12, 0x6b901122, 7);
    R(MD5_F, d, a, b, c, 13, 0xfd987193, 12);
    R(MD5_F, c, d, a, b, 14, 0xa679438e, 17);
    R(MD5_F, b, c, d, a, 15, 0x49b40821, 22);
    // From here the message words are no longer taken in order: this round steps the index by 5
    // from 1 (1, 6, 11, 0), the next by 3 from 5, the last by 7 from 0, each modulo 16.
    R(MD5_G, a, b, c, d, 1, 0xf61e2562, 5);
    R(MD5_G, d, a, b, c, 6, 0xc040b340, 9);
    R(MD5_G, c, d, a, b, 11, 0x265e5a51, 14);
    R(MD5_G, b, c, d, a, 0, 0xe9b6c7aa, 20);
    R(MD5_G, a, b, c, d, 5, 0xd62f105d, 5);
    R(MD5_G, d, a, b, c, 10, 0x02441453, 9);
    R(MD5_G, c, d, a, b, 15, 0xd8a1e681, 14);
    R(MD5_G, b, c, d, a, 4, 0xe7d3fbc8, 20);
    R(MD5_G, a, b, c, d, 9, 0x21e1cde6, 5);
    R(MD5_G, d, a, b, c, 14, 0xc33707d6, 9);
    R(MD5_G, c, d, a, b, 3, 0xf4d50d87, 14);
    R(MD5_G, b, c, d, a, 8, 0x455a14ed, 20);
    R(MD5_G, a, b, c, d, 13, 0xa9e3e905, 5);
    R(MD5_G, d, a, b, c, 2, 0xfcefa3f8, 9);
    R(MD5_G, c, d, a, b, 7, 0x676f02d9, 14);
    R(MD5_G, b, c, d, a, 12, 0x8d2a4c8a, 20);
    R(MD5_H, a, b, c, d, 5, 0xfffa3942, 4);
    R(MD5_H, d, a, b, c, 8, 0x8771f681, 11);
    R(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16);
    R(MD5_H, b, c, d, a, 14, 0xfde5380c, 23);
    R(MD5_H, a, b, c, d, 1, 0xa4beea44, 4);
    R(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11);
    R(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16);
    R(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23);
    R(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4);
    R(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11);
    R(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16);
    R(MD5_H, b, c, d, a, 6, 0x04881d05, 23);
    R(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4);
    R(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11);
    R(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16);
    R(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23);
    R(MD5_I, a, b, c, d, 0, 0xf4292244, 6);
    R(MD5_I, d, a, b, c, 7, 0x432aff97, 10);
    R(MD5_I, c, d, a, b, 14, 0xab9423a7, 15);
    R(MD5_I, b, c, d, a, 5, 0xfc93a039, 21);
    R(MD5_I, a, b, c, d, 12, 0x655b59c3, 6);
    R(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10);
    R(MD5_I, c, d, a, b, 10, 0xffeff47d, 15);
    R(MD5_I, b, c, d, a, 1, 0x85845dd1, 21);
    R(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6);
    R(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10);
    R(MD5_I, c, d, a, b, 6, 0xa3014314, 15);
    R(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21);
    R(MD5_I, a, b, c, d, 4, 0xf7537e82, 6);
    R(MD5_I, d, a, b, c, 11, 0xbd3af235, 10);
    R(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15);
    R(MD5_I, b, c, d, a, 9, 0xeb86d391, 21);
#undef R
    // Adds the block's result to the state it started from; the next block reads these sums, so
    // blocks of one chain cannot be reordered.
    for (int k = 0; k < N; ++k) {
      states[k][0] += a[k];
      states[k][1] += b[k];
      states[k][2] += c[k];
      states[k][3] += d[k];
    }
  }
}

}  // namespace

void Md5::Reset() {
  s_[0] = 0x67452301;
  s_[1] = 0xefcdab89;
  s_[2] = 0x98badcfe;
  s_[3] = 0x10325476;
  len_ = 0;
}

void Md5::Update(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t* st[1] = {s_};
  // Taken before len_ grows, because it must describe what buf_ holds now.
  size_t have = static_cast<size_t>(len_ % 64);
  len_ += n;
  if (have) {
    // Takes no more than the block lacks. With 60 bytes waiting and n = 100, 4 complete the block,
    // 64 are compressed straight from the input and 32 are left in buf_.
    size_t k = 64 - have < n ? 64 - have : n;
    std::memcpy(buf_ + have, p, k);
    p += k;
    n -= k;
    // The block is still short; going on would copy the tail over the start of buf_ and lose the
    // waiting bytes.
    if (have + k < 64) return;
    compress<1>(st, buf_, 1);
  }
  compress<1>(st, p, n / 64);
  p += n / 64 * 64;
  std::memcpy(buf_, p, n % 64);
}

void Md5::UpdateBoth(Md5& a, Md5& b, const void* data, size_t n) {
  // With different offsets the block boundaries fall on different input bytes, so no block is
  // common to both. Only the offsets count: total lengths of 64 and 640 still take the shared
  // path.
  if (a.len_ % 64 != b.len_ % 64) {
    a.Update(data, n);
    b.Update(data, n);
    return;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  size_t have = static_cast<size_t>(a.len_ % 64);
  if (have) {
    // Brings both to a block boundary, so that the shared blocks can be read directly from the
    // input. If n is too small for that, n becomes 0 and the rest does nothing.
    size_t k = 64 - have < n ? 64 - have : n;
    a.Update(p, k);
    b.Update(p, k);
    p += k;
    n -= k;
  }
  uint32_t* st[2] = {a.s_, b.s_};
  size_t blocks = n / 64;
  compress<2>(st, p, blocks);
  // compress<2> bypasses Update, so the lengths are advanced by hand; otherwise Final would encode
  // too small a length.
  a.len_ += blocks * 64;
  b.len_ += blocks * 64;
  p += blocks * 64;
  n -= blocks * 64;
  a.Update(p, n);
  b.Update(p, n);
}

std::array<unsigned char, 16> Md5::Final() {
  // Saved before the padding, which goes through Update and raises len_ too.
  uint64_t bits = len_ * 8;
  static const unsigned char pad[64] = {0x80};
  size_t have = static_cast<size_t>(len_ % 64);
  // Pads with 0x80 and zeros until 8 bytes of the block remain for the length. 3 waiting bytes
  // take 53 more; 60 leave no room, so 60 more run on to offset 56 of the next block. The count is
  // 1 to 64, never beyond pad.
  Update(pad, have < 56 ? 56 - have : 120 - have);
  unsigned char lenBytes[8];
  for (int i = 0; i < 8; ++i) lenBytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  // These 8 bytes, lowest first, fill the block exactly, so Update compresses it and nothing stays
  // in buf_.
  Update(lenBytes, 8);
  std::array<unsigned char, 16> out{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[static_cast<size_t>(4 * i + j)] = static_cast<unsigned char>(s_[i] >> (8 * j));
  }
  return out;
}

}  // namespace support::s3
