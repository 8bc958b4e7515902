/*
 * Names a content type by running the first bytes through ordered tests, where the first match
 * wins. HTML tags come first, then the signatures table, the MP4 box check and laterSignatures. If
 * none match, a scan for control bytes decides between binary and plain text. The tables are
 * constant and the matchers keep no state.
 */
#include "support/s3/sniff.h"

#include <array>
#include <cstring>
#include <string_view>

namespace support::s3 {

namespace {

constexpr size_t sniffLen = 512;

bool isWs(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A byte that never occurs in text.
bool isBinary(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) are left out, so text with
  // terminal colours still counts as text. Bytes from 0x80 up pass too, which keeps UTF-8 from
  // looking binary.
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// Exact prefix under a mask (mask empty: all bits count).
struct Masked {
  // Bits the mask clears must be zero here, since the masked input is compared with the pattern as
  // it stands. A mask that is not empty has to be as long as the pattern.
  std::string_view pattern;
  std::string_view mask;
  bool skipWs;
  const char* type;
};

bool matchMasked(const Masked& m, std::string_view d) {
  if (m.skipWs) {
    size_t i = 0;
    while (i < d.size() && isWs(static_cast<unsigned char>(d[i]))) ++i;
    d.remove_prefix(i);
  }
  if (d.size() < m.pattern.size()) return false;
  for (size_t i = 0; i < m.pattern.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(d[i]);
    // In the RIFF entries the mask turns the four bytes after the tag into zeros, so any value
    // there matches.
    if (!m.mask.empty()) b &= static_cast<unsigned char>(m.mask[i]);
    if (b != static_cast<unsigned char>(m.pattern[i])) return false;
  }
  return true;
}

// An HTML tag after leading white space, in any letter case, followed by a
// space or ">".
bool matchHtml(std::string_view tag, std::string_view d) {
  size_t i = 0;
  while (i < d.size() && isWs(static_cast<unsigned char>(d[i]))) ++i;
  d.remove_prefix(i);
  // The extra byte is the terminator: data that stops right after the tag is no match.
  if (d.size() < tag.size() + 1) return false;
  for (size_t j = 0; j < tag.size(); ++j) {
    char c = d[j];
    // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done just where the tag has a
    // letter, because it would also change '<' or the digit in "<H1".
    if (tag[j] >= 'A' && tag[j] <= 'Z') c = static_cast<char>(c & 0xDF);
    if (c != tag[j]) return false;
  }
  char end = d[tag.size()];
  // The terminator keeps "<B" from matching "<BODY", so the order of htmlTags does not matter.
  return end == ' ' || end == '>';
}

bool matchMp4(std::string_view d) {
  if (d.size() < 12) return false;
  // The box size is big-endian: 00 00 00 18 is 24. Going through unsigned char stops bytes from
  // 0x80 up from being sign-extended.
  uint32_t boxSize = (static_cast<uint32_t>(static_cast<unsigned char>(d[0])) << 24) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(d[1])) << 16) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(d[2])) << 8) |
                     static_cast<uint32_t>(static_cast<unsigned char>(d[3]));
  // The whole box must lie in the data given, which keeps the reads below in range; a box longer
  // than the sniffed prefix is refused.
  if (d.size() < boxSize || boxSize % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  // Brands are four bytes each and the first three are compared, so "mp41" and "mp42" both match.
  // A box of 24 bytes is checked at 8, 16 and 20; a size of 8 or less has no brand to check.
  for (size_t st = 8; st < boxSize; st += 4) {
    if (st == 12) continue;  // the minor version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

using namespace std::string_view_literals;

// Letters must be upper case here, as matchHtml folds the input and not the tag.
const char* const htmlTags[] = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

// The sv suffix keeps zero bytes as part of a pattern. Some literals are split because a hex
// escape takes in all hex digits after it, so \x00 followed by "AIFF" would swallow the A. The
// byte order mark entries need four bytes of data even though the mask ignores the last one or
// two.
const Masked signatures[] = {
    {"<?xml"sv, ""sv, true, "text/xml; charset=utf-8"},
    {"%PDF-"sv, ""sv, false, "application/pdf"},
    {"%!PS-Adobe-"sv, ""sv, false, "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, ""sv, false, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, ""sv, false, "image/x-icon"},
    {"BM"sv, ""sv, false, "image/bmp"},
    {"GIF87a"sv, ""sv, false, "image/gif"},
    {"GIF89a"sv, ""sv, false, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, false, "image/png"},
    {"\xFF\xD8\xFF"sv, ""sv, false, "image/jpeg"},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"},
    {"ID3"sv, ""sv, false, "audio/mpeg"},
    {"OggS\x00"sv, ""sv, false, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, ""sv, false, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/wave"},
};

// Checked after the MP4 box test: the font patterns are loose enough to match
// the start of an MP4 file.
const Masked laterSignatures[] = {
    {"\x1A\x45\xDF\xA3"sv, ""sv, false, "video/webm"},
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     false, "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, ""sv, false, "font/ttf"},
    {"OTTO"sv, ""sv, false, "font/otf"},
    {"ttcf"sv, ""sv, false, "font/collection"},
    {"wOFF"sv, ""sv, false, "font/woff"},
    {"wOF2"sv, ""sv, false, "font/woff2"},
    {"\x1F\x8B\x08"sv, ""sv, false, "application/x-gzip"},
    {"PK\x03\x04"sv, ""sv, false, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, ""sv, false, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, ""sv, false, "application/x-rar-compressed"},
    {"\x00\x61\x73\x6D"sv, ""sv, false, "application/wasm"},
};

}  // namespace

std::string DetectContentType(const char* data, size_t n) {
  std::string_view d(data, n < sniffLen ? n : sniffLen);
  for (const char* tag : htmlTags) {
    if (matchHtml(tag, d)) return "text/html; charset=utf-8";
  }
  for (const Masked& m : signatures) {
    if (matchMasked(m, d)) return m.type;
  }
  if (matchMp4(d)) return "video/mp4";
  for (const Masked& m : laterSignatures) {
    if (matchMasked(m, d)) return m.type;
  }
  // Just the clipped prefix is scanned, so a control byte further on does not change the answer.
  // Empty content skips the loop and counts as text.
  for (char c : d) {
    if (isBinary(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace support::s3
