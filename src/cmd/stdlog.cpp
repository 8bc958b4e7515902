/*
 * Joins the local time prefix, the text and the newline in one string and writes it with a single
 * call, so a line is not split between several writes.
 */
#include "cmd/stdlog.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace veskv2::cmd {
void stdLog(std::string_view line) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out(prefix);
  out.append(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}
}  // namespace veskv2::cmd
