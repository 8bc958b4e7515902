#pragma once
// AWS Signature Version 4 for S3 requests: canonical request, string to sign,
// signing key and the Authorization header value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::s3 {

struct Credentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string sessionToken;  // empty for long-term keys
};

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct SignInput {
  std::string method;        // "GET", "PUT", ...
  std::string canonicalUri;  // the request path, already percent-encoded
  NameValues query;          // decoded names and values
  NameValues headers;        // every header to sign, names in any case
  std::string payloadHash;   // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
  std::string amzDate;       // YYYYMMDDTHHMMSSZ
  std::string region;
  std::string service = "s3";
};

// Lower-case hex of bytes.
std::string Hex(const unsigned char* data, size_t n);
std::string Sha256Hex(const void* data, size_t n);

// Percent-encodes everything but A-Z a-z 0-9 - . _ ~ (and "/" unless encodeSlash).
std::string UriEncode(std::string_view s, bool encodeSlash);

// name=value pairs encoded and sorted by name, then value, joined with "&".
std::string CanonicalQuery(const NameValues& query);

// The canonical request and the list of signed header names ("host;x-amz-date").
std::string CanonicalRequest(const SignInput& in, std::string* signedHeaders = nullptr);

std::string StringToSign(const SignInput& in, const std::string& canonicalRequest);

// The 32-byte signing key for date (YYYYMMDD), region and service.
std::string SigningKey(std::string_view secret, std::string_view date, std::string_view region,
                       std::string_view service);

// The value of the Authorization header for the request.
std::string Authorization(const SignInput& in, const Credentials& creds);

// The current UTC time as YYYYMMDDTHHMMSSZ.
std::string AmzDateNow();

}  // namespace support::s3
