/*
 * Runs SHA-256, its HMAC and MD5 once under a lock so that later users find the library's shared
 * state in place. The ready flag goes up only after all of them succeed, so a failed attempt is
 * repeated by the next call.
 */
#include "support/common/crypto_setup.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <mutex>

namespace support {

namespace {

// Each algorithm once, which fetches it from the default provider into the
// context's caches.
bool firstDigests() {
  static constexpr unsigned char data[] = "veskv2";
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The length checks confirm full digests: 32 bytes for SHA-256, 16 for MD5.
  if (HMAC(EVP_sha256(), data, sizeof data, data, sizeof data, out, &n) == nullptr || n != 32) return false;
  if (EVP_Digest(data, sizeof data, out, &n, EVP_sha256(), nullptr) != 1 || n != 32) return false;
  return EVP_Digest(data, sizeof data, out, &n, EVP_md5(), nullptr) == 1 && n == 16;
}

}  // namespace

Err SetUpCrypto() {
  static std::atomic<bool> ready{false};
  static std::mutex settingUp;
  if (ready.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(settingUp);
  // A second look, since another thread may have finished while this one waited; the mutex already
  // orders it, so relaxed is enough.
  if (ready.load(std::memory_order_relaxed)) return std::nullopt;
  if (OPENSSL_init_crypto(0, nullptr) != 1 || !firstDigests()) {
    return Error("the cryptographic library cannot be set up: out of memory");
  }
  ready.store(true, std::memory_order_release);
  return std::nullopt;
}

}  // namespace support
