#pragma once
// A multipart/form-data body built in memory.
#include <string>
#include <string_view>

namespace support::http {

class MultipartWriter {
 public:
  // A random boundary of 60 hexadecimal digits.
  MultipartWriter();
  explicit MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

  // A plain form field.
  void Field(std::string_view name, std::string_view value);
  // A file part ("Content-Type: application/octet-stream").
  void File(std::string_view field, std::string_view fileName, std::string_view content);

  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=..."
  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }
  // Ends the form and hands out the body.
  std::string Close();

 private:
  void begin();
  std::string boundary_;
  std::string body_;
  bool anyPart_ = false;
};

}  // namespace support::http
