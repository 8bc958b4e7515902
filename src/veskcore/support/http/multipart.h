#pragma once
// multipart/form-data bodies (RFC 7578): quoted part names with quotes and
// backslashes escaped, a random boundary, CRLF line ends. MultipartWriter
// builds a body in memory; MultipartForm keeps its file parts on disk and
// reads them as the body is sent.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/common/error.h"
#include "support/common/unique_fd.h"
#include "support/http/http.h"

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
  std::string boundary_;
  std::string body_;
  bool anyPart_ = false;
};

// A form whose file parts are read from open files while the body is sent,
// so that a file's bytes are never held in memory as a whole.
class MultipartForm {
 public:
  // A random boundary of 60 hexadecimal digits.
  MultipartForm();
  explicit MultipartForm(std::string boundary);

  void Field(std::string_view name, std::string_view value);
  // A file part ("Content-Type: application/octet-stream") of the first size
  // bytes of file, read when the body is sent; label names the file in errors.
  // Fails for a name or file name that holds a line break, which no quoting
  // can carry in a part header.
  Err File(std::string_view field, std::string_view fileName, UniqueFd file, uint64_t size, std::string label);
  // Ends the form: no part can be added afterwards.
  void Close();

  const std::string& Boundary() const;
  std::string ContentType() const { return "multipart/form-data; boundary=" + Boundary(); }
  // The length of the whole body (once closed).
  uint64_t Size() const;
  // The body for one request, read from the start; it shares the form's files.
  // A file that yields fewer bytes than it had when added fails the request.
  BodySource Body() const;

  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
};

}  // namespace support::http
