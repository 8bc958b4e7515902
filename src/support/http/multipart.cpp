/*
 * Builds a multipart form by appending to one string: each part starts with a delimiter line from
 * begin, and Close adds the final one. Close must come last and once, as it moves the body out.
 */
#include "support/http/multipart.h"

#include <openssl/rand.h>

#include <random>

namespace support::http {
namespace {

std::string randomBoundary() {
  unsigned char bytes[30];
  // Falls back to random_device when OpenSSL has no random bytes to give.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: 0xa7 becomes "a7", so 30 bytes give 60 digits.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// Quotes and backslashes escaped for a quoted header parameter.
std::string quoted(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

MultipartWriter::MultipartWriter() : boundary_(randomBoundary()) {}

void MultipartWriter::begin() {
  // The line break before a later delimiter belongs to the delimiter, so part contents are stored
  // without gaining one. The first delimiter needs none.
  body_ += anyPart_ ? "\r\n--" : "--";
  body_ += boundary_;
  body_ += "\r\n";
  anyPart_ = true;
}

void MultipartWriter::Field(std::string_view name, std::string_view value) {
  begin();
  body_ += "Content-Disposition: form-data; name=\"" + quoted(name) + "\"\r\n\r\n";
  body_.append(value);
}

void MultipartWriter::File(std::string_view field, std::string_view fileName, std::string_view content) {
  begin();
  body_ += "Content-Disposition: form-data; name=\"" + quoted(field) + "\"; filename=\"" + quoted(fileName) +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body_.append(content);
}

std::string MultipartWriter::Close() {
  body_ += anyPart_ ? "\r\n--" : "--";
  body_ += boundary_;
  body_ += "--\r\n";
  return std::move(body_);
}

}  // namespace support::http
