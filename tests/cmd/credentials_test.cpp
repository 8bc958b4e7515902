// Stored-key decryption and the expiry of cached JWTs.
#include "cmd/credentials.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "seal.h"

namespace veskv2::cmd {
namespace {

using Clock = std::chrono::system_clock;

const std::string key32 = "0123456789abcdef0123456789abcdef";
// Must stay 12 bytes long: the "nonce only" case passes it as the whole ciphertext, and it has to
// get past the length check and fail on authentication instead.
const std::string nonce12 = "nonce-12byte";

TEST(CredentialsTest, DecryptOpensSealedTextAndRefusesAnythingElse) {
  std::string sealed = seal("the-real-api-key", key32, nonce12);
  std::string tampered = sealed;
  // Flipping one bit is certain to change the byte, and authentication must then reject the whole
  // text rather than return a damaged key.
  tampered[14] ^= 0x01;
  struct Case {
    std::string name, input, key, plain, error;
  } cases[] = {
      {"sealed", sealed, key32, "the-real-api-key", ""},
      {"empty text sealed", seal("", key32, nonce12), key32, "", ""},
      {"too short", "short", key32, "", "ciphertext too short"},
      {"nonce only", nonce12, key32, "", "cipher: message authentication failed"},
      {"tampered", tampered, key32, "", "cipher: message authentication failed"},
      {"other key", sealed, "fedcba9876543210fedcba9876543210", "", "cipher: message authentication failed"},
  };
  for (const auto& c : cases) {
    auto r = Decrypt(c.input, c.key);
    // An empty error text marks a case that must succeed. The plain text can't serve for that,
    // since sealing an empty string opens to an empty string.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
      EXPECT_EQ(*r, c.plain) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().Text(), c.error) << c.name;
    }
  }
}

TEST(CredentialsTest, KeyIsFittedToThirtyTwoBytes) {
  // A short secret is repeated and cut at 32 bytes: ten times "abc" gives 30, then "ab". A longer
  // one loses its tail, and an empty one has nothing to repeat.
  EXPECT_EQ(fitKey("abc"), "abcabcabcabcabcabcabcabcabcabcab");
  EXPECT_EQ(fitKey(key32 + "tail"), key32);
  EXPECT_EQ(fitKey(""), "");
}

TEST(CredentialsTest, StoredKeyIsDecryptedWithTheConfiguredSecret) {
  // The secret has to be set before the calls below, because getKey and decryptAPIKey take no key
  // argument.
  setenv("VESK_API_KEY_SECRET", "my-secret", 1);
  EXPECT_EQ(getKey(), fitKey("my-secret"));
  std::string stored = seal("decrypted-key", fitKey("my-secret"), nonce12);
  EXPECT_EQ(decryptAPIKey(stored), "decrypted-key");
  // An ordinary key is no ciphertext and goes out unchanged.
  EXPECT_EQ(decryptAPIKey("plain-api-key-1234567890"), "plain-api-key-1234567890");
  // A key sealed under another secret is sent as stored.
  std::string foreign = seal("x", fitKey("other"), nonce12);
  EXPECT_EQ(decryptAPIKey(foreign), foreign);
  // A sealed empty text is no key either.
  std::string empty = seal("", fitKey("my-secret"), nonce12);
  // Decrypt alone succeeds here with an empty result, so decryptAPIKey has to treat that result
  // like a failure and hand back its input.
  EXPECT_EQ(decryptAPIKey(empty), empty);
  unsetenv("VESK_API_KEY_SECRET");
}

TEST(CredentialsTest, WithoutSecretTheKeyComesFromTheHostName) {
  unsetenv("VESK_API_KEY_SECRET");
  // The zeroed buffer and the size less one keep a final NUL even if gethostname truncates the
  // name without terminating it.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(getKey(), fitKey(host));
  std::string stored = seal("host-key", fitKey(host), nonce12);
  EXPECT_EQ(decryptAPIKey(stored), "host-key");
}

// Base64url without padding, as JWT segments use it. "{}" is 0x7B 0x7D: it yields 30 and 55, then
// the four leftover bits 1101 shifted to 52, so "e30".
std::string b64url(const std::string& s) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  // Unsigned, so that a byte above 0x7F isn't sign-extended over the bits already in acc.
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(tbl[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(tbl[(acc << (6 - bits)) & 63]);
  return out;
}

// The third segment is a fixed text and no real HMAC, so the tests using this token rely on the
// expiry being read without a signature check.
std::string jwt(const std::string& payload) {
  return b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(payload) + ".sig";
}

// A readable payload without a numeric exp is no error: it yields time_point::min(), which lies
// before any real time and so counts as expired.
TEST(CredentialsTest, JwtExpiryFromTheExpClaim) {
  const auto at = [](int64_t s) { return Clock::time_point(std::chrono::seconds(s)); };
  struct Case {
    std::string name, token;
    bool ok;
    Clock::time_point expiry;
  } cases[] = {
      {"whole seconds", jwt(R"({"exp":1700000000})"), true, at(1700000000)},
      {"fraction dropped", jwt(R"({"sub":"u","exp":1700000000.9})"), true, at(1700000000)},
      {"no exp", jwt(R"({"sub":"u"})"), true, Clock::time_point::min()},
      {"exp as text", jwt(R"({"exp":"1700000000"})"), true, Clock::time_point::min()},
      {"two segments", b64url("{}") + "." + b64url(R"({"exp":1})"), false, {}},
      {"four segments", jwt(R"({"exp":1})") + ".x", false, {}},
      {"not base64", "a.b$c.d", false, {}},
      {"payload not json", b64url("{}") + "." + b64url("nope") + ".s", false, {}},
      {"payload a list", b64url("{}") + "." + b64url("[1]") + ".s", false, {}},
      {"not a jwt", "plain-token", false, {}},
  };
  for (const auto& c : cases) {
    auto r = jwtExpiry(c.token);
    // Stops the test on a mismatch, since the branches below read either the value or the error,
    // and only one of them exists.
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*r, c.expiry) << c.name;
    } else {
      EXPECT_NE(r.error().Text().find("token is malformed"), std::string::npos) << c.name;
    }
  }
}

// The current time is passed in, so the boundary can be tested to the second: with exp 1000 the
// token still holds at 1000 and is expired at 1001.
TEST(CredentialsTest, ExpiredOnlyAfterTheExpiryTime) {
  const auto at = [](int64_t s) { return Clock::time_point(std::chrono::seconds(s)); };
  std::string token = jwt(R"({"exp":1000})");
  EXPECT_FALSE(isJWTExpired(token, at(999)));
  EXPECT_FALSE(isJWTExpired(token, at(1000)));  // no margin
  EXPECT_TRUE(isJWTExpired(token, at(1001)));
  EXPECT_TRUE(isJWTExpired(jwt(R"({"sub":"x"})"), at(0)));
  // Unreadable: counts as expired, the process goes on.
  EXPECT_TRUE(isJWTExpired("garbage", at(0)));
}

}  // namespace
}  // namespace veskv2::cmd
