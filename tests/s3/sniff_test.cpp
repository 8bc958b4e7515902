#include "support/s3/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace support::s3 {
namespace {

TEST(Sniff, ContentTypes) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string data;
    const char* type;
  } cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"text", "ACGT\nTTGA\n", "text/plain; charset=utf-8"},
      {"utf8 text", "caf\xC3\xA9 \xE2\x82\xAC\r\n\t", "text/plain; charset=utf-8"},
      {"binary", "\x01\x02\x03\xFF"s, "application/octet-stream"},
      {"nul byte in text", "abc\0def"s, "application/octet-stream"},
      {"html after space", "  \n<html><body>x</body></html>", "text/html; charset=utf-8"},
      {"html any case", "<!doctype html >", "text/html; charset=utf-8"},
      {"tag needs terminator", "<bodyx", "text/plain; charset=utf-8"},
      {"xml", "<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8"},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"gif", "GIF89a\x01\0"s, "image/gif"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"zip", "PK\x03\x04\x14\0\0\0"s, "application/zip"},
      {"gzip", "\x1F\x8B\x08\0\0\0\0\0"s, "application/x-gzip"},
      {"utf16 bom", "\xFF\xFEh\0i\0"s, "text/plain; charset=utf-16le"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"wave", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
      {"mp4",
       "\0\0\0\x18"
       "ftypmp42\0\0\0\0mp42isom"s,
       "video/mp4"},
      // An MP4 file type box is recognised before the loose font patterns: the
      // embedded-font pattern only asks for "LP" at offset 34, which MP4 brands can hold.
      {"mp4 with LP at 34",
       "\0\0\0\x28"
       "ftypmp42\0\0\0\0isomiso2avc1mp41abLPdash"s,
       "video/mp4"},
      {"font without ftyp box", std::string(34, 'x') + "LP" + std::string(10, '\0'), "application/vnd.ms-fontobject"},
      {"webm", "\x1A\x45\xDF\xA3\x01\0\0\0"s, "video/webm"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.data.data(), c.data.size()), c.type) << c.name;
}

TEST(Sniff, OnlyFirst512BytesCount) {
  std::string text(512, 'a');
  std::string tail = text + std::string("\x01\x02", 2);
  EXPECT_EQ(DetectContentType(tail.data(), tail.size()), "text/plain; charset=utf-8");
  text[511] = '\x01';
  EXPECT_EQ(DetectContentType(text.data(), text.size()), "application/octet-stream");
}

}  // namespace
}  // namespace support::s3
