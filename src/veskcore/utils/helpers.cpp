/*
 * Splits and checks flag values, and holds no state between calls. The splitters build on one
 * another: SplitArrayFlag cuts up what SplitFlag leaves, FetchGroupIdAndIndex goes through
 * SplitGroup, and ParseAnalysisInputs hands values with a brace to SplitDataIdMountPath. Malformed
 * input comes back as an error value from the functions that return a Result. Splitting works on
 * bytes, while Match decodes UTF-8 first so that a wildcard stands for a whole code point.
 */
#include "utils/helpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_set>

#include "support/common/ascii.h"
#include "support/common/utf8.h"

namespace veskv2::utils {

namespace {

// Gives one part more than there are separators: "a,,b" yields "a", "" and "b", and an empty value
// yields one empty part.
std::vector<std::string> splitAll(std::string_view value, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = value.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(value.substr(start));
      return parts;
    }
    parts.emplace_back(value.substr(start, pos - start));
    start = pos + 1;
  }
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for an empty text as well, so IsValidUUID settles the length of 32 before calling it.
bool allHex(std::string_view s) {
  for (char c : s) {
    if (!isHex(c)) return false;
  }
  return true;
}

// 8-4-4-4-12 hex digits separated by "-".
bool isHyphenatedUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Each dash follows its group: 8 digits put the first at 8, and groups of 4 put the others at
    // 13, 18 and 23.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return false;
  }
  return true;
}

std::string formatDate(int year, unsigned month, unsigned day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

// Decodes UTF-8 into code points; every byte of an invalid sequence becomes U+FFFD.
std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t len = support::DecodeUtf8(s, i, cp);
    // Length 0 marks an invalid sequence. Stepping over a single byte keeps the loop moving and
    // lets decoding resume at the next one.
    if (len == 0) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

}  // namespace

std::string Before(std::string_view value, std::string_view separator) {
  size_t pos = value.find(separator);
  if (pos == std::string_view::npos) return {};
  return std::string(value.substr(0, pos));
}

FlagParts SplitFlag(std::string_view value) {
  FlagParts parts;
  parts.key = Before(value, ":");
  // An empty key means either no ":" or a leading one, and the prefix test tells them apart: "abc"
  // keeps "abc" as its rest, while ":x" gives "x". Later colons stay in the rest, so "a:b:c" gives
  // "a" and "b:c".
  std::string prefix = parts.key + ":";
  if (value.substr(0, prefix.size()) == prefix) {
    parts.rest = std::string(value.substr(prefix.size()));
  } else {
    parts.rest = std::string(value);
  }
  return parts;
}

ArrayFlagParts SplitArrayFlag(std::string_view value) {
  FlagParts f = SplitFlag(value);
  return {std::move(f.key), splitAll(f.rest, ',')};
}

DataIdMountPath SplitDataIdMountPath(std::string_view value) {
  size_t brace = value.find('{');
  if (brace == std::string_view::npos) return {std::string(value), {}};
  std::string_view path = value.substr(brace + 1);
  // Only a brace at the very end is dropped: "id{/a}" and "id{/a" both give "/a", but "id{/a}x"
  // gives "/a}x".
  if (!path.empty() && path.back() == '}') path.remove_suffix(1);
  return {std::string(value.substr(0, brace)), std::string(path)};
}

AnalysisInputs ParseAnalysisInputs(const std::vector<std::string>& values) {
  AnalysisInputs out;
  for (const auto& v : values) {
    if (v.find('{') != std::string::npos) {
      DataIdMountPath p = SplitDataIdMountPath(v);
      sdk::AnalysisInputDataMount mount;
      mount.SetDataId(p.dataId);
      mount.SetMountPath(std::move(p.mountPath));
      out.mounts.PushBack(std::move(mount));
      // The id goes into both lists, so it is moved only here, after the mount has received it.
      out.dataIds.PushBack(std::move(p.dataId));
    } else {
      out.dataIds.PushBack(v);
    }
  }
  return out;
}

support::Result<GroupParts> SplitGroup(std::string_view value) {
  size_t first = value.find('.');
  // Without a first point, second becomes npos too, so one test covers both cases. For "g.0.k:v.w"
  // the points are at 1 and 3, which gives "g", "0" and "k:v.w".
  size_t second = first == std::string_view::npos ? first : value.find('.', first + 1);
  if (second == std::string_view::npos) {
    return support::Error("Flag should be in form <id>.<index>.<key:value>");
  }
  return GroupParts{std::string(value.substr(0, first)), std::string(value.substr(first + 1, second - first - 1)),
                    std::string(value.substr(second + 1))};
}

support::Result<GroupIdAndIndex> FetchGroupIdAndIndex(std::string_view value) {
  auto parts = SplitGroup(value);
  // SplitGroup's own error is replaced by one that quotes the offending value.
  if (!parts) return support::Error("Illegal flag : " + std::string(value));
  return GroupIdAndIndex{std::move(parts->groupId), std::move(parts->index)};
}

support::Result<PathWithFilename> ParsePathWithFilename(std::string_view path) {
  if (path.empty() || path.front() != '/') return support::Error("path should start with /");
  // The leading "/" checked above guarantees a hit: "/a/b.txt" splits into "/a/" and "b.txt", and
  // "/x" into "/" and "x".
  size_t slash = path.rfind('/');
  return PathWithFilename{std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

support::Err ContainsForField(const std::vector<std::string>& allowed, std::string_view value,
                              std::string_view fieldName) {
  if (Contains(allowed, value)) return std::nullopt;
  std::string text = "Value : ";
  text.append(value).append(". ").append(fieldName).append(" can only contain the values '");
  for (size_t i = 0; i < allowed.size(); ++i) {
    // The quotes around the whole list are added outside the loop, so A and B come out as 'A','B'.
    if (i > 0) text += "','";
    text += allowed[i];
  }
  text += "'";
  return support::Error(std::move(text));
}

support::Result<sdk::Time> IsValidDate(std::string_view text) {
  auto fail = [&] { return support::Error("Date: " + std::string(text) + " is not the valid format YYYY-MM-DD"); };
  // The length must be settled first, as the fixed positions used from here on would otherwise run
  // past the end.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail();
  int fields[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (size_t k = 0; k < lens[f]; ++k) {
      char c = text[starts[f] + k];
      if (c < '0' || c > '9') return fail();
      fields[f] = fields[f] * 10 + (c - '0');
    }
  }
  std::chrono::year_month_day ymd{std::chrono::year(fields[0]), std::chrono::month(static_cast<unsigned>(fields[1])),
                                  std::chrono::day(static_cast<unsigned>(fields[2]))};
  // Digits alone do not make a date: this rejects month 13, day 0 and 2023-02-29.
  if (!ymd.ok()) return fail();
  return sdk::Time::Date(fields[0], fields[1], fields[2]);
}

support::Result<sdk::Time> IsDateInFuture(const sdk::Time& date, const sdk::Time& now) {
  // A date equal to now passes. IsValidDate yields midnight UTC, so the current UTC day is refused
  // as soon as its midnight is past.
  if (!date.Before(now)) return date;
  std::time_t t = static_cast<std::time_t>(now.UnixSeconds());
  // The current date is shown as a local calendar day. tm_year counts from 1900 and tm_mon from 0,
  // hence the additions below.
  std::tm local{};
  localtime_r(&t, &local);
  return support::Error(
      "Date: " +
      formatDate(static_cast<int>(date.Year()), static_cast<unsigned>(date.Month()),
                 static_cast<unsigned>(date.Day())) +
      " is not in the future, current date: " +
      formatDate(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)));
}

bool IsValidUUID(std::string_view text) {
  switch (text.size()) {
    case 32:
      return allHex(text);
    case 36:
      return isHyphenatedUUID(text);
    case 38:
      // The two enclosing characters are not looked at, so braces, quotes or anything else may
      // stand there.
      return isHyphenatedUUID(text.substr(1, 36));
    case 45:
      return support::EqualFoldAscii(text.substr(0, 9), "urn:uuid:") && isHyphenatedUUID(text.substr(9));
    default:
      return false;
  }
}

bool FileExists(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return true;
  // Errors such as EACCES or ENOTDIR leave the question open and count as existing. stat follows
  // symbolic links, so a dangling link counts as missing.
  return errno != ENOENT;
}

bool IsDebug() {
  const char* v = std::getenv("VESK_DEBUG");
  if (v == nullptr) return false;
  std::string_view s(v);
  return s == "1" || s == "2";
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  for (const auto& e : list) {
    if (e == item) return true;
  }
  return false;
}

std::vector<std::string>& ListToUpperCase(std::vector<std::string>& list) {
  for (auto& e : list) e = support::ToUpperAscii(e);
  return list;
}

OptionalStrings RemoveDuplicates(const std::vector<std::string>& list) {
  OptionalStrings out;
  // The views point into the strings of list, which stays unchanged during the call, so no text is
  // copied for the lookup.
  std::unordered_set<std::string_view> seen;
  for (const auto& e : list) {
    if (seen.insert(e).second) out.PushBack(e);
  }
  return out;
}

OptionalStrings RemoveArrayFromArray(const std::vector<std::string>& list, const std::vector<std::string>& remove) {
  // Views into remove, valid for the whole call. Duplicates in list that are not removed stay
  // duplicated.
  std::unordered_set<std::string_view> drop(remove.begin(), remove.end());
  OptionalStrings out;
  for (const auto& e : list) {
    if (!drop.contains(e)) out.PushBack(e);
  }
  return out;
}

bool Match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern == "*") return true;
  const std::u32string p = codePoints(pattern);
  const std::u32string n = codePoints(name);
  // Greedy scan; on a mismatch the last star takes one more code point. Every
  // earlier star is then settled, so no state is tried twice.
  size_t pi = 0, ni = 0;
  size_t starP = std::u32string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      // The star first stands for an empty run; its place and the name position are kept for a
      // retry. It is tested before literals, so a "*" in the pattern is a wildcard even where the
      // name has one.
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != std::u32string::npos) {
      // The star takes one more code point and matching resumes right after it. With "a*b" and
      // "acb", "c" fails against "b", so starN moves from 1 to 2 and "b" then matches.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // The name is used up here. Trailing stars match nothing and were skipped; any other pattern
  // left over means no match.
  return pi == p.size();
}

}  // namespace veskv2::utils
