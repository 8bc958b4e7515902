/*
 * Encrypts a text with OpenSSL and returns nonce, encrypted text and tag as one string.
 */
#pragma once
// AES-256-GCM sealing as a key store writes a stored API key: the nonce, the
// encrypted text and its tag.
#include <openssl/evp.h>

#include <string>

namespace veskv2::cmd {

// The key must hold 32 bytes, since OpenSSL reads that many without being told the length. The
// result is the nonce size plus the text size plus 16.
inline std::string seal(const std::string& plain, const std::string& key, const std::string& nonce) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string body(plain.size(), '\0');
  int len = 0;
  int fin = 0;
  unsigned char tag[16];
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  // The nonce length has to be set before the nonce itself is passed in.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(body.data()), &len,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(body.data()) + len, &fin);
  // The tag is available only after the final step.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(ctx);
  return nonce + body + std::string(reinterpret_cast<char*>(tag), 16);
}

}  // namespace veskv2::cmd
