#include <gtest/gtest.h>

#include <string>

#include "support/s3/sniff.h"

namespace support::s3 {
namespace {

// An MP4 file type box is recognised before the loose font patterns: the
// embedded-font pattern only asks for "LP" at offset 34, which MP4 brands can hold.
TEST(SniffOrder, Mp4BeforeFonts) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string data;
    const char* type;
  } cases[] = {
      {"mp4 with LP at 34", "\0\0\0\x28" "ftypmp42\0\0\0\0isomiso2avc1mp41abLPdash"s, "video/mp4"},
      {"font without ftyp box", std::string(34, 'x') + "LP" + std::string(10, '\0'),
       "application/vnd.ms-fontobject"},
      {"webm", "\x1A\x45\xDF\xA3\x01\0\0\0"s, "video/webm"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.data.data(), c.data.size()), c.type) << c.name;
}

}  // namespace
}  // namespace support::s3
