#include "support/s3/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "support/s3/sigv4.h"

namespace support::s3 {
namespace {

std::string hexOf(const std::array<unsigned char, 16>& d) { return Hex(d.data(), d.size()); }

std::string reference(const std::string& s) {
  std::array<unsigned char, 16> d{};
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), d.data(), &len, EVP_md5(), nullptr);
  return hexOf(d);
}

TEST(Md5, KnownDigests) {
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    Md5 m;
    m.Update(c.in.data(), c.in.size());
    EXPECT_EQ(hexOf(m.Final()), c.hex) << c.in;
  }
}

// Two digests fed the same pieces (aligned or not, the second restarted at a
// part boundary) agree with separate reference digests.
TEST(Md5, BothStatesMatchReference) {
  std::mt19937 gen(5);
  std::string data(300000, '\0');
  for (auto& c : data) c = static_cast<char>(gen());
  struct Case {
    size_t piece;
    size_t restartAt;  // where the second digest starts
  } cases[] = {{1, 0}, {63, 0}, {64, 128}, {4096, 8192}, {1000, 4096}, {77777, 65536}, {50000, 100}};
  for (const auto& c : cases) {
    Md5 whole, part;
    for (size_t off = 0; off < data.size();) {
      size_t n = std::min(c.piece, data.size() - off);
      if (off < c.restartAt) {
        size_t k = std::min(n, c.restartAt - off);
        whole.Update(data.data() + off, k);
        off += k;
        continue;
      }
      Md5::UpdateBoth(whole, part, data.data() + off, n);
      off += n;
    }
    EXPECT_EQ(hexOf(whole.Final()), reference(data)) << c.piece;
    EXPECT_EQ(hexOf(part.Final()), reference(data.substr(c.restartAt))) << c.piece;
  }
}

}  // namespace
}  // namespace support::s3
