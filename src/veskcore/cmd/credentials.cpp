/*
 * Opens stored API keys and judges cached JWTs. decryptAPIKey takes the key from getKey, passes it
 * with the stored text to Decrypt, and falls back to the stored text when nothing usable comes
 * out. isJWTExpired goes through cachedJwtExpiry, which screens the token with headerSafe and then
 * lets jwtExpiry split and decode it; a failure there becomes the earliest time, so the token
 * counts as expired. CheckReplyToken applies the same screen to a new token. No function here
 * keeps state between calls.
 */
#include "cmd/credentials.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/term/term.h"
#include "utils/output.h"

namespace veskv2::cmd {
namespace {

constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
constexpr size_t keySize = 32;

// Whether a token can stand as it is in a header value and on a line of its
// own: no control character, no blank, UTF-8.
bool headerSafe(std::string_view token) { return token.find(' ') == std::string_view::npos && utils::ShownAsIs(token); }

// Unpadded (or padded) base64url, as JWT segments are written.
bool base64UrlDecode(std::string_view in, std::string& out) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  out.clear();
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else
      return false;
    // acc is never masked: the bits that shift out at the top were emitted already, and the cast
    // below keeps one byte. For "TQ" the values 19 and 16 give 19 * 64 + 16 = 1232 with 12 bits
    // held; shifting by 4 yields 77, the letter M, and 4 bits are left over.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // A single leftover character cannot encode a byte.
  return bits < 6;
}

support::Result<nlohmann::json> decodeSegment(std::string_view seg, const char* what) {
  std::string raw;
  if (!base64UrlDecode(seg, raw))
    return support::Error(std::string("token is malformed: could not base64 decode ") + what);
  // With exceptions switched off, text that is not JSON comes back as a discarded value, so the
  // test below catches it. JSON that is no object, such as 42, is refused too, because jwtExpiry
  // looks up a member by name.
  auto j = nlohmann::json::parse(raw, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return support::Error(std::string("token is malformed: could not JSON decode ") + what);
  return j;
}

}  // namespace

support::Result<std::string> Decrypt(std::string_view ciphertext, std::string_view key) {
  if (ciphertext.size() < nonceSize) return support::Error("ciphertext too short");
  if (key.size() != keySize) return support::Error("crypto/aes: invalid key size " + std::to_string(key.size()));
  // From 12 to 27 bytes there is a nonce but no room for a whole tag. Returning here also keeps
  // the length computed below from going under zero; 28 bytes give an empty body.
  if (ciphertext.size() < nonceSize + tagSize) return support::Error("cipher: message authentication failed");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return support::Error("cipher: cannot allocate context");
  const auto* nonce = reinterpret_cast<const unsigned char*>(ciphertext.data());
  const auto* body = nonce + nonceSize;
  const int bodyLen = static_cast<int>(ciphertext.size() - nonceSize - tagSize);
  // A copy, because the call that sets the tag takes a pointer to non-const data.
  std::string tag(ciphertext.substr(ciphertext.size() - tagSize));
  std::string plain(static_cast<size_t>(bodyLen), '\0');
  int len = 0;
  // The order matters: the cipher is chosen first, the nonce length is set before key and nonce go
  // in, and the tag must be in place before the final call. The first step that fails stops the
  // chain.
  bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, body, bodyLen) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1;
  int finalLen = 0;
  // Until this final call has verified the tag, plain holds unauthenticated text, so it is
  // returned only after success.
  if (!ok || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &finalLen) != 1) {
    return support::Error("cipher: message authentication failed");
  }
  plain.resize(static_cast<size_t>(len + finalLen));
  return plain;
}

std::string fitKey(std::string_view secret) {
  // An empty secret would add nothing in the loop below, which would then never end.
  if (secret.empty()) return {};
  std::string key;
  while (key.size() < keySize) key.append(secret);
  // "abc" is appended 11 times to reach 33 bytes and loses the last one here; a secret of 40 bytes
  // keeps its first 32.
  key.resize(keySize);
  return key;
}

std::string getKey() {
  const char* secret = std::getenv("VESK_API_KEY_SECRET");
  if (secret != nullptr && *secret != '\0') return fitKey(secret);
  // The buffer is zeroed and its last byte held back from gethostname, so the name stays
  // terminated even when it is cut.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return fitKey(host);
}

std::string decryptAPIKey(const std::string& apiKey) {
  std::string key = getKey();
  if (key.empty()) return apiKey;
  // A key that was stored unencrypted normally fails here, by length or by tag, and is then
  // returned as it is.
  auto plain = Decrypt(apiKey, key);
  if (plain.ok() && !plain->empty()) return *plain;
  return apiKey;
}

support::Result<std::chrono::system_clock::time_point> jwtExpiry(std::string_view token) {
  using Clock = std::chrono::system_clock;
  size_t first = token.find('.');
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // Exactly two dots are required. In "a.b.c" they stand at 1 and 3, so the claims are the one
  // character from position 2.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return support::Error("token is malformed: token contains an invalid number of segments");
  }
  // The header only has to decode to an object; nothing in it is used.
  auto header = decodeSegment(token.substr(0, first), "header");
  if (!header.ok()) return header.error();
  auto claims = decodeSegment(token.substr(first + 1, second - first - 1), "claim");
  if (!claims.ok()) return claims.error();
  auto it = claims->find("exp");
  if (it == claims->end() || !it->is_number()) return Clock::time_point::min();
  double secs = it->get<double>();
  // fmin and fmax ignore a NaN operand, so without this test a NaN would come out as the upper
  // limit, an expiry far in the future.
  if (std::isnan(secs)) return Clock::time_point::min();
  // Whole seconds, kept within what the clock can hold.
  constexpr double limit = 9.0e9;
  secs = std::trunc(std::fmax(-limit, std::fmin(limit, secs)));
  return Clock::time_point(std::chrono::seconds(static_cast<int64_t>(secs)));
}

std::chrono::system_clock::time_point cachedJwtExpiry(const std::string& token) {
  // The whole token is screened first because jwtExpiry never decodes the third segment and would
  // not notice a bad character there.
  auto exp = headerSafe(token) ? jwtExpiry(token)
                               : support::Error("token is malformed: it holds a control character or a blank");
  if (!exp.ok()) {
    support::term::LogPrintln(exp.error().Text());
    support::term::LogPrintln("warn: the cached JWT cannot be read; a new one is fetched.");
    return std::chrono::system_clock::time_point::min();
  }
  return *exp;
}

bool isJWTExpired(const std::string& token, std::chrono::system_clock::time_point now) {
  // The comparison is strict and has no leeway: a token that expires exactly at now still counts
  // as valid.
  return now > cachedJwtExpiry(token);
}

bool isJWTExpired(const std::string& token) { return isJWTExpired(token, std::chrono::system_clock::now()); }

support::Err CheckReplyToken(std::string_view token) {
  // A reply without a token is a failure, not an empty token.
  if (token.empty()) return support::Error("the token reply holds no token");
  // Refused, not escaped: the token is taken as it is.
  if (!headerSafe(token)) return support::Error("the token reply holds a token with a control character or a blank");
  return std::nullopt;
}

}  // namespace veskv2::cmd
