#pragma once
// Stored API keys and JWTs: decryption of an encrypted stored key, the
// expiry test of a cached token and the check of a token from the service.
#include <chrono>
#include <string>
#include <string_view>

#include "support/common/error.h"

namespace veskv2::cmd {

// AES-256-GCM: ciphertext is a 12-byte nonce followed by the sealed text and
// its 16-byte tag; no additional data. key must hold 32 bytes.
support::Result<std::string> Decrypt(std::string_view ciphertext, std::string_view key);

// The 32-byte key that opens a stored API key: VESK_API_KEY_SECRET when set,
// else the host name; the text is repeated end to end and cut to 32 bytes.
// Empty when neither gives any text.
std::string getKey();

// The key to send: the decrypted stored key when it decrypts to a non-empty
// text, else apiKey unchanged.
std::string decryptAPIKey(const std::string& apiKey);

// Fits a secret text to a 32-byte key (repeated end to end, then cut); empty
// for an empty text.
std::string fitKey(std::string_view secret);

// The expiry time of a JWT ("exp" claim in whole seconds) read without
// checking its signature. A missing or non-numeric claim gives the earliest
// time; a token whose claims cannot be read gives an error.
support::Result<std::chrono::system_clock::time_point> jwtExpiry(std::string_view token);

// The expiry of a cached JWT: jwtExpiry's, or the earliest time, with one
// warning on the standard logger, for a token whose claims cannot be read or
// that holds a control character or a blank (it could go into no header).
std::chrono::system_clock::time_point cachedJwtExpiry(const std::string& token);

// True when now is later than the token's expiry (cachedJwtExpiry).
bool isJWTExpired(const std::string& token);
bool isJWTExpired(const std::string& token, std::chrono::system_clock::time_point now);

// A token that the service handed out, checked wherever one is taken (the API
// session's fetch, `tokens create`, `tokens refresh`): an error when it is
// empty or holds a control character or a blank, which neither a header nor a
// script's line could carry as it is.
support::Err CheckReplyToken(std::string_view token);

}  // namespace veskv2::cmd
