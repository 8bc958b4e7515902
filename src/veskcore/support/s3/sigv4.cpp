/*
 * Turns a SignInput and Credentials into an Authorization header value. Authorization drives the
 * work: CanonicalRequest flattens the request into text, StringToSign hashes that text and binds
 * it to day, region and service, and SigningKey derives the key for the final HMAC. No state is
 * kept between calls, so the input has to be complete before signing starts. AmzDateNow yields a
 * timestamp in the form amzDate takes.
 */
#include "support/s3/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>

#include "support/common/ascii.h"

namespace support::s3 {

namespace {

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // With its algorithm at hand, a digest fails only for memory.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out, &len) == nullptr) {
    throw std::bad_alloc();
  }
  // The digest is raw bytes and may hold zeros, so the length is passed; the string can then serve
  // as the key of a further HMAC.
  return std::string(reinterpret_cast<char*>(out), len);
}

// Header values are trimmed and inner runs of spaces collapsed to one.
std::string canonicalValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A blank is remembered, not written: leading ones are dropped because out is still empty,
      // trailing ones because no character follows. "  a \t b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string Hex(const unsigned char* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xf];
  }
  return out;
}

std::string Sha256Hex(const void* data, size_t n) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  if (SHA256(static_cast<const unsigned char*>(data), n, md) == nullptr) throw std::bad_alloc();
  return Hex(md, sizeof md);
}

std::string UriEncode(std::string_view s, bool encodeSlash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  // The unsigned type matters: a negative char would index digits out of range. Multi-byte
  // characters are escaped byte by byte, so C3 A9 becomes "%C3%A9".
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || (c == '/' && !encodeSlash);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xf]);
    }
  }
  return out;
}

std::string CanonicalQuery(const NameValues& query) {
  NameValues enc;
  enc.reserve(query.size());
  // Encoding comes before sorting because the order is that of the encoded text: "a:" becomes
  // "a%3A" and sorts before "a0", though the raw names sort the other way.
  for (const auto& [k, v] : query) enc.emplace_back(UriEncode(k, true), UriEncode(v, true));
  std::sort(enc.begin(), enc.end());
  std::string out;
  for (const auto& [k, v] : enc) {
    if (!out.empty()) out.push_back('&');
    out += k;
    out.push_back('=');
    out += v;
  }
  return out;
}

std::string CanonicalRequest(const SignInput& in, std::string* signedHeaders) {
  NameValues hs;
  hs.reserve(in.headers.size());
  for (const auto& [k, v] : in.headers) hs.emplace_back(support::ToLowerAscii(k), canonicalValue(v));
  // Sorting brings repeated names together for the loop below; being stable, it keeps their values
  // in input order.
  std::stable_sort(hs.begin(), hs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string headers, names;
  for (size_t i = 0; i < hs.size(); ++i) {
    if (i > 0 && hs[i].first == hs[i - 1].first) {
      // Repeated headers are joined with commas under one name.
      headers.pop_back();
      // The line feed has just been taken off, so "x-a:1" grows to "x-a:1,2" and names gets no
      // second entry.
      headers += "," + hs[i].second + "\n";
      continue;
    }
    headers += hs[i].first + ":" + hs[i].second + "\n";
    if (!names.empty()) names.push_back(';');
    names += hs[i].first;
  }
  if (signedHeaders) *signedHeaders = names;
  std::string out;
  out.reserve(256 + headers.size());
  out += in.method + "\n";
  out += (in.canonicalUri.empty() ? "/" : in.canonicalUri) + "\n";
  out += CanonicalQuery(in.query) + "\n";
  // Header lines already end in a line feed, so this one adds the blank line that separates them
  // from the list of names.
  out += headers + "\n";
  out += names + "\n";
  out += in.payloadHash;
  return out;
}

std::string StringToSign(const SignInput& in, const std::string& canonicalRequest) {
  std::string date = in.amzDate.substr(0, 8);
  return "AWS4-HMAC-SHA256\n" + in.amzDate + "\n" + date + "/" + in.region + "/" + in.service + "/aws4_request\n" +
         Sha256Hex(canonicalRequest.data(), canonicalRequest.size());
}

// Each HMAC result is the key of the next, so the order of date, region and service is part of the
// result.
std::string SigningKey(std::string_view secret, std::string_view date, std::string_view region,
                       std::string_view service) {
  std::string k = hmacSha256("AWS4" + std::string(secret), date);
  k = hmacSha256(k, region);
  k = hmacSha256(k, service);
  return hmacSha256(k, "aws4_request");
}

std::string Authorization(const SignInput& in, const Credentials& creds) {
  std::string signedHeaders;
  // The same pass fills signedHeaders, so the names announced are exactly those hashed.
  // creds.sessionToken is not read here: a token to be signed must already be among in.headers.
  std::string creq = CanonicalRequest(in, &signedHeaders);
  std::string sts = StringToSign(in, creq);
  std::string date = in.amzDate.substr(0, 8);
  std::string key = SigningKey(creds.secretAccessKey, date, in.region, in.service);
  std::string sig = hmacSha256(key, sts);
  return "AWS4-HMAC-SHA256 Credential=" + creds.accessKeyId + "/" + date + "/" + in.region + "/" + in.service +
         "/aws4_request, SignedHeaders=" + signedHeaders +
         ", Signature=" + Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
}

std::string AmzDateNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace support::s3
