/*
 * Builds multipart/form-data bodies, either as one string or as a list of pieces sent in order.
 * Both classes take their delimiters from the same helpers, and their any-part flag tells whether
 * the next delimiter opens the body or has to end the previous part first. MultipartForm keeps its
 * pieces in a shared Parts object and adds up the size as they come in; Body() passes that size
 * and a reader over the pieces to the request. Close() has to come before Body(), because the size
 * is taken at the moment Body() is called.
 */
#include "support/http/multipart.h"

#include <errno.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace support::http {
namespace {

std::string randomBoundary() {
  unsigned char bytes[30];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: byte 0xaf gives "af", so 30 bytes make 60 digits.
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

bool holdsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The delimiter and header lines of a part; a file part when fileName is given.
std::string partHead(std::string_view boundary, bool first, std::string_view name, const std::string_view* fileName) {
  // The line break before a later delimiter belongs to the delimiter, not to the content before
  // it, so a part's content arrives without an extra line end.
  std::string out = first ? "--" : "\r\n--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"" + quoted(name) + "\"";
  // The pointer decides, not the text: an empty file name still makes a file part.
  if (fileName != nullptr) {
    out += "; filename=\"" + quoted(*fileName) + "\"\r\nContent-Type: application/octet-stream";
  }
  out += "\r\n\r\n";
  return out;
}

std::string closingDelimiter(std::string_view boundary, bool anyPart) {
  std::string out = anyPart ? "\r\n--" : "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace

MultipartWriter::MultipartWriter() : boundary_(randomBoundary()) {}

void MultipartWriter::Field(std::string_view name, std::string_view value) {
  // The head is built before anyPart_ is set; the other way round, the first delimiter would start
  // with a line break.
  body_ += partHead(boundary_, !anyPart_, name, nullptr);
  anyPart_ = true;
  body_.append(value);
}

void MultipartWriter::File(std::string_view field, std::string_view fileName, std::string_view content) {
  body_ += partHead(boundary_, !anyPart_, field, &fileName);
  anyPart_ = true;
  body_.append(content);
}

std::string MultipartWriter::Close() {
  body_ += closingDelimiter(boundary_, anyPart_);
  // The body is moved out, so this is the last step of building; the boundary stays readable for
  // ContentType().
  return std::move(body_);
}

// The body as a run of pieces: texts held here and files read when sent.
struct MultipartForm::Parts {
  // size and label are filled in for file pieces only; the length of a text piece is that of its
  // text.
  struct Piece {
    std::string text;
    UniqueFd file;  // a file piece when open
    uint64_t size = 0;
    std::string label;
  };
  std::string boundary;
  std::vector<Piece> pieces;
  uint64_t size = 0;
  bool anyPart = false;
  bool closed = false;

  void append(std::string_view text) {
    // Neighbouring texts are merged into one piece, and a new one starts only after a file, whose
    // piece carries no text.
    if (pieces.empty() || pieces.back().file) pieces.emplace_back();
    pieces.back().text.append(text);
    size += text.size();
  }
};

MultipartForm::MultipartForm() : MultipartForm(randomBoundary()) {}

MultipartForm::MultipartForm(std::string boundary) : parts_(std::make_shared<Parts>()) {
  parts_->boundary = std::move(boundary);
}

const std::string& MultipartForm::Boundary() const { return parts_->boundary; }
uint64_t MultipartForm::Size() const { return parts_->size; }

void MultipartForm::Field(std::string_view name, std::string_view value) {
  if (parts_->closed) return;
  parts_->append(partHead(parts_->boundary, !parts_->anyPart, name, nullptr));
  parts_->anyPart = true;
  parts_->append(value);
}

Err MultipartForm::File(std::string_view field, std::string_view fileName, UniqueFd file, uint64_t size,
                        std::string label) {
  // Both checks come before the first append, so a refused file leaves the form as it was.
  if (parts_->closed) return Error("the form is closed");
  if (holdsLineBreak(field) || holdsLineBreak(fileName)) {
    return Error("the file name of " + label + " holds a line break, which a form part cannot carry");
  }
  parts_->append(partHead(parts_->boundary, !parts_->anyPart, field, &fileName));
  parts_->anyPart = true;
  // An empty file is complete with its head. A piece of size 0 would make the reader ask pread for
  // 0 bytes and take the 0 it returns for a shortened file.
  if (size == 0) return std::nullopt;
  Parts::Piece piece;
  piece.file = std::move(file);
  piece.size = size;
  piece.label = std::move(label);
  parts_->pieces.push_back(std::move(piece));
  parts_->size += size;
  return std::nullopt;
}

void MultipartForm::Close() {
  // A second call must not add another closing delimiter.
  if (parts_->closed) return;
  parts_->append(closingDelimiter(parts_->boundary, parts_->anyPart));
  parts_->closed = true;
}

BodySource MultipartForm::Body() const {
  struct Cursor {
    std::shared_ptr<const Parts> parts;
    size_t piece = 0;
    uint64_t offset = 0;  // within the piece
  };
  auto cursor = std::make_shared<Cursor>();
  cursor->parts = parts_;
  // Copies of this reader share one cursor, while each call of Body() starts a new one at the
  // first piece. The cursor also holds the parts, which keeps texts and files alive should the
  // form be destroyed first.
  return BodySource::Reader(parts_->size, [cursor](char* buf, size_t room) -> Result<size_t> {
    const auto& pieces = cursor->parts->pieces;
    size_t filled = 0;
    while (filled < room && cursor->piece < pieces.size()) {
      const Parts::Piece& p = pieces[cursor->piece];
      const uint64_t length = p.file ? p.size : p.text.size();
      // With room for 16384 bytes, a text of 100 bytes is copied whole and the file after it is
      // then asked for at most 16284.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(room - filled, length - cursor->offset));
      if (!p.file) {
        std::memcpy(buf + filled, p.text.data() + cursor->offset, n);
      } else {
        ssize_t got;
        do {
          // pread takes its own offset and leaves the descriptor's position alone, so several
          // bodies can read the same file.
          got = ::pread(p.file.get(), buf + filled, n, static_cast<off_t>(cursor->offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return Error("read " + p.label + ": " + std::strerror(errno));
        if (got == 0) return Error("read " + p.label + ": the file became shorter while it was sent");
        // A read may return less than n, so the cursor advances by what came; it is done here
        // because the break below skips the shared update.
        filled += static_cast<size_t>(got);
        cursor->offset += static_cast<uint64_t>(got);
        if (cursor->offset == length) {
          ++cursor->piece;
          cursor->offset = 0;
        }
        // Hand the bytes read so far to the transfer rather than wait on the disk again.
        break;
      }
      filled += n;
      cursor->offset += n;
      if (cursor->offset == length) {
        ++cursor->piece;
        cursor->offset = 0;
      }
    }
    return filled;
  });
}

}  // namespace support::http
