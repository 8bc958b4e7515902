#pragma once
// Content type of a body from its first bytes, by the content-sniffing
// algorithm of HTTP (at most the first 512 bytes are considered).
#include <cstddef>
#include <string>

namespace support::s3 {

// Never empty: unknown binary data is "application/octet-stream", text
// without binary bytes (and empty content) "text/plain; charset=utf-8".
std::string DetectContentType(const char* data, size_t n);

}  // namespace support::s3
