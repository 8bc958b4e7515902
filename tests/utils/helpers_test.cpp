/*
 * Runs the helpers of utils/helpers.h over tables of inputs and expected results: flag splitters,
 * date, UUID and path checks, string lists and wildcard matching. Where a helper can fail, its
 * ok() is asserted before the value or the error text is read, because the wrong one of the two
 * would be missing; the row's input is streamed into the failure message. Two tests change the
 * process environment (TZ and VESK_DEBUG) and unset the variable when they end, since later tests
 * run in the same process.
 */
#include "utils/helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/model_sample.h"
#include "support/process.h"

namespace {

using namespace veskv2::utils;
using Strings = std::vector<std::string>;

// The cut is at the first colon, so "code:a:b" gives key "code" and rest "a:b". Without a colon
// the whole text is the rest and the key is empty, which an input such as ":lead" gives as well:
// an empty key does not tell the two apart. Blanks are kept on both sides.
TEST(SplitFlag, KeyAndRest) {
  struct Case {
    std::string in, key, rest;
  } cases[] = {
      {"code:value", "code", "value"}, {"code:a:b", "code", "a:b"}, {"novalue", "", "novalue"},
      {":lead", "", "lead"},           {"code:", "code", ""},       {"", "", ""},
      {" k : v ", " k ", " v "},
  };
  for (const auto& c : cases) {
    FlagParts p = SplitFlag(c.in);
    EXPECT_EQ(p.key, c.key) << c.in;
    EXPECT_EQ(p.rest, c.rest) << c.in;
  }
}

// The key ends at the first colon and what follows is cut at commas. Empty pieces count:
// "code:a,,b," gives four values, and "code:" gives one empty value, not an empty list.
TEST(SplitArrayFlag, ValuesCutAtCommas) {
  struct Case {
    std::string in, key;
    Strings values;
  } cases[] = {
      {"code:a,b", "code", {"a", "b"}},           {"a,b", "", {"a", "b"}},        {"code:", "code", {""}},
      {"code:a,,b,", "code", {"a", "", "b", ""}}, {"k:x:y,z", "k", {"x:y", "z"}},
  };
  for (const auto& c : cases) {
    ArrayFlagParts p = SplitArrayFlag(c.in);
    EXPECT_EQ(p.key, c.key) << c.in;
    EXPECT_EQ(p.values, c.values) << c.in;
  }
}

// The id ends at the first opening brace and one closing brace at the end is dropped, so "a{b}}"
// gives path "b}". The closing brace may be missing, and a value without braces is an id with an
// empty path.
TEST(SplitDataIdMountPath, IdAndPath) {
  struct Case {
    std::string in, id, path;
  } cases[] = {
      {"fil.1{/mnt/x}", "fil.1", "/mnt/x"},
      {"fil.1{/mnt/x", "fil.1", "/mnt/x"},
      {"fil.1", "fil.1", ""},
      {"a{b}}", "a", "b}"},
      {"a{b{c}", "a", "b{c"},
      {"{}", "", ""},
  };
  for (const auto& c : cases) {
    DataIdMountPath p = SplitDataIdMountPath(c.in);
    EXPECT_EQ(p.dataId, c.id) << c.in;
    EXPECT_EQ(p.mountPath, c.path) << c.in;
  }
}

// Two dots are required and the parts between them may be empty, so ".." is accepted. Dots after
// the second belong to the rest, as in "field:a.b".
TEST(SplitGroup, PartsAndErrors) {
  struct Case {
    std::string in;
    bool ok;
    std::string group, index, rest;
  } cases[] = {
      {"g.1.k:v", true, "g", "1", "k:v"},
      {"groupA.index1.field:a.b", true, "groupA", "index1", "field:a.b"},
      {"g.1.", true, "g", "1", ""},
      {"..", true, "", "", ""},
      {"g.1", false, "", "", ""},
      {"g", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto r = SplitGroup(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    // A failed result holds no parts, so the row ends after its error text.
    if (!c.ok) {
      EXPECT_EQ(r.error().Text(), "Flag should be in form <id>.<index>.<key:value>");
      continue;
    }
    EXPECT_EQ(r->groupId, c.group) << c.in;
    EXPECT_EQ(r->index, c.index) << c.in;
    EXPECT_EQ(r->rest, c.rest) << c.in;
  }
}

// Needs the same two dots as SplitGroup but drops what follows the second. Its error names the
// refused input, where SplitGroup's text is fixed.
TEST(FetchGroupIdAndIndex, PartsAndErrors) {
  struct Case {
    std::string in;
    bool ok;
    std::string group, index;
  } cases[] = {
      {"g.1.x", true, "g", "1"}, {"g.1.x.y", true, "g", "1"}, {"g.1", false, "", ""},
      {"g", false, "", ""},      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = FetchGroupIdAndIndex(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_EQ(r.error().Text(), "Illegal flag : " + c.in);
      continue;
    }
    EXPECT_EQ(r->groupId, c.group);
    EXPECT_EQ(r->index, c.index);
  }
}

// The cut is after the last slash, so folder and name joined give the input back: "/a/b/c.txt" is
// "/a/b/" and "c.txt". A path ending in a slash has an empty name. A leading blank is refused, not
// trimmed.
TEST(ParsePathWithFilename, FolderAndName) {
  struct Case {
    std::string in;
    bool ok;
    std::string folder, file;
  } cases[] = {
      {"/a/b/c.txt", true, "/a/b/", "c.txt"},
      {"/a/b/", true, "/a/b/", ""},
      {"/", true, "/", ""},
      {"/c.txt", true, "/", "c.txt"},
      {"a/b", false, "", ""},
      {"", false, "", ""},
      {" /a", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = ParsePathWithFilename(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_EQ(r.error().Text(), "path should start with /");
      continue;
    }
    EXPECT_EQ(r->folderPath, c.folder) << c.in;
    EXPECT_EQ(r->fileName, c.file) << c.in;
  }
}

// The returned optional holds the error, so an empty one means the value is accepted. The
// comparison is case-sensitive: "file" does not match "FILE".
TEST(ContainsForField, ExactMatchOrNamedError) {
  EXPECT_FALSE(ContainsForField({"FILE", "FOLDER"}, "FOLDER", "Data type").has_value());
  auto err = ContainsForField({"FILE", "FOLDER"}, "file", "Data type");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "Value : file. Data type can only contain the values 'FILE','FOLDER'");
  err = ContainsForField({"ONLY"}, "", "Status");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "Value : . Status can only contain the values 'ONLY'");
}

// Both the shape and the calendar are checked: 2024-02-29 passes as a leap day while 2023-02-29
// fails. "+024-01-01" has the right length but a sign where a digit belongs. The accepted day
// becomes midnight UTC.
TEST(IsValidDate, FormatAndCalendar) {
  struct Case {
    std::string in;
    bool ok;
    std::string want;  // RFC 3339 text of the result
  } cases[] = {
      {"2024-02-29", true, "2024-02-29T00:00:00Z"},
      {"1999-12-31", true, "1999-12-31T00:00:00Z"},
      {"0000-01-01", true, "0000-01-01T00:00:00Z"},
      {"2023-02-29", false, ""},
      {"2024-13-01", false, ""},
      {"2024-04-31", false, ""},
      {"2024-00-10", false, ""},
      {"2024-01-00", false, ""},
      {"2024-1-01", false, ""},
      {"24-01-01", false, ""},
      {"+024-01-01", false, ""},
      {"2024-01-01T00:00:00Z", false, ""},
      {"2024/01/01", false, ""},
      {"", false, ""},
      {"abcd-ef-gh", false, ""},
  };
  for (const auto& c : cases) {
    auto r = IsValidDate(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r->Format(), c.want) << c.in;
    } else {
      EXPECT_EQ(r.error().Text(), "Date: " + c.in + " is not the valid format YYYY-MM-DD");
    }
  }
}

TEST(IsDateInFuture, TomorrowPassesTodayFails) {
  // As a user gives it: a parsed date against the real clock.
  using namespace std::chrono;
  // The system clock counts in UTC, so this is the UTC day, matching the midnight UTC that
  // IsValidDate returns.
  auto today = year_month_day(floor<days>(system_clock::now()));
  // Adding a day goes through sys_days so that month and year ends carry over: 2024-12-31 becomes
  // 2025-01-01.
  auto tomorrow = year_month_day(sys_days(today) + days(1));
  // The zero padding is required, as IsValidDate refuses a form such as "2024-1-01".
  auto text = [](year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return std::string(buf);
  };
  auto t = IsValidDate(text(tomorrow));
  ASSERT_TRUE(t.ok());
  auto r = IsDateInFuture(*t);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->Equal(*t));

  auto d = IsValidDate(text(today));
  ASSERT_TRUE(d.ok());
  r = IsDateInFuture(*d);
  ASSERT_FALSE(r.ok());
  // Searching backwards from position 0 makes this a prefix test; the current date that ends the
  // text is left out of the comparison.
  EXPECT_EQ(r.error().Text().rfind("Date: " + text(today) + " is not in the future, current date: ", 0), 0u)
      << r.error().Text();
}

// Moments are compared, while the error shows days. With now at 07:00, midnight of the same day is
// refused with the same date named twice, and a date equal to now is accepted.
TEST(IsDateInFuture, ErrorNamesBothDates) {
  using veskv2::sdk::Time;
  // Fixes the zone for the dates in the error text: 07:00 UTC is still the day before at UTC-8.
  // tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  Time now = Time::Date(2025, 6, 4, 7);
  struct Case {
    Time date;
    std::string err;  // empty: accepted
  } cases[] = {
      {Time::Date(2025, 6, 4), "Date: 2025-06-04 is not in the future, current date: 2025-06-04"},
      {Time::Date(2020, 1, 2), "Date: 2020-01-02 is not in the future, current date: 2025-06-04"},
      {Time::Date(2025, 6, 4, 7), ""},
      {Time::Date(2025, 6, 5), ""},
  };
  for (const auto& c : cases) {
    auto r = IsDateInFuture(c.date, now);
    EXPECT_EQ(r.ok(), c.err.empty()) << c.date.Format();
    if (!r.ok()) {
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
  unsetenv("TZ");
  tzset();
}

// The hyphenated form may stand bare, in braces, in parentheses or after "urn:uuid:" in either
// case; 32 hex digits without hyphens pass too. The hyphen places are checked, so a plus sign
// there fails.
TEST(IsValidUUID, AcceptedForms) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-A456-426614174000", true},
      {"123e4567e89b12d3a456426614174000", true},
      {"{123e4567-e89b-12d3-a456-426614174000}", true},
      {"(123e4567-e89b-12d3-a456-426614174000)", true},
      {"urn:uuid:123e4567-e89b-12d3-a456-426614174000", true},
      {"URN:UUID:123e4567-e89b-12d3-a456-426614174000", true},
      {"urn:uuix:123e4567-e89b-12d3-a456-426614174000", false},
      {"123e4567-e89b-12d3-a456-42661417400g", false},
      {"123e4567+e89b-12d3-a456-426614174000", false},
      {"123e4567-e89b-12d3-a456-4266141740000", false},
      {"123e4567e89b12d3a45642661417400", false},
      {"123e4567e89b12d3a45642661417400z", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUUID(c.in), c.want) << c.in;
}

// False is kept for a path reported as missing, so true does not promise a regular file: a
// directory gives true too.
TEST(FileExists, OnlyMissingIsFalse) {
  testsupport::TempDir dir;
  std::string file = dir.path() + "/f";
  testsupport::WriteFile(file, "x");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path() + "/missing"));
  // A path through a regular file is not "missing" but a different error.
  EXPECT_TRUE(FileExists(file + "/below"));
}

// The variable is read again at each call, which lets the loop change it between rows. The text
// must match exactly, so " 1" does not count.
TEST(IsDebug, OnlyOneAndTwo) {
  struct Case {
    const char* value;
    bool want;
  } cases[] = {{"1", true}, {"2", true}, {"0", false}, {"3", false}, {" 1", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // The null row stands for an unset variable, since setenv needs a real string.
    if (c.value) {
      setenv("VESK_DEBUG", c.value, 1);
    } else {
      unsetenv("VESK_DEBUG");
    }
    EXPECT_EQ(IsDebug(), c.want) << (c.value ? c.value : "(unset)");
  }
  unsetenv("VESK_DEBUG");
}

TEST(CalculateMD5, KnownDigests) {
  EXPECT_EQ(CalculateMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CalculateMD5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  // The length keeps the NUL and the "b"; built from the bare literal, the string would end after
  // "a".
  EXPECT_EQ(CalculateMD5(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(StringLists, ContainsUpperDuplicatesRemove) {
  EXPECT_TRUE(Contains({"a", "B"}, "B"));
  EXPECT_FALSE(Contains({"a", "B"}, "b"));
  EXPECT_FALSE(Contains({}, ""));

  Strings list{"abc", "Déf", "x1"};
  Strings& same = ListToUpperCase(list);
  EXPECT_EQ(&same, &list);
  // ASCII letters alone are raised; the two bytes of "é" pass through unchanged.
  EXPECT_EQ(list, (Strings{"ABC", "DéF", "X1"}));

  auto unique = RemoveDuplicates({"a", "b", "a", "c", "b"});
  EXPECT_TRUE(unique.IsPresent());
  EXPECT_EQ(unique.Items(), (Strings{"a", "b", "c"}));
  EXPECT_FALSE(RemoveDuplicates({}).IsPresent());

  // Removal takes out each occurrence and compares case exactly. When nothing is left the result
  // is absent, not an empty list, and Items() then reads as empty.
  struct Case {
    Strings list, remove;
    bool present;
    Strings want;
  } cases[] = {
      {{"a", "b", "c", "a"}, {"a"}, true, {"b", "c"}},
      {{"a", "b"}, {"a", "b"}, false, {}},
      {{}, {}, false, {}},
      {{"a", "A"}, {"a"}, true, {"A"}},
      {{"x"}, {}, true, {"x"}},
  };
  for (const auto& c : cases) {
    auto r = RemoveArrayFromArray(c.list, c.remove);
    EXPECT_EQ(r.IsPresent(), c.present);
    EXPECT_EQ(r.Items(), c.want);
  }
}

// Shows why absence matters: a required list field is written as null for an absent list, so a
// caller wanting [] must not pass such a result on directly.
TEST(StringLists, AbsentResultWritesNullInARequiredListField) {
  veskv2::sdk::SampleTag tags;
  tags.SetUserTags(RemoveArrayFromArray({"a", "b"}, {"a", "b"}));
  tags.SetTechnicalTags(RemoveDuplicates({"t", "t"}));
  auto json = tags.EncodeJson();
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find("\"userTags\":null"), std::string::npos) << *json;
  EXPECT_NE(json->find("\"technicalTags\":[\"t\"]"), std::string::npos) << *json;
}

// Mounts exist for braced values alone, so their positions differ from those of the ids: mounts[1]
// belongs to the fourth id. Match them by data id, not by index.
TEST(ParseAnalysisInputs, IdsInOrderAndMountsForBracedValues) {
  auto r = ParseAnalysisInputs({"a", "b{/m}", "c", "fil.9{/mnt/x"});
  ASSERT_TRUE(r.dataIds.IsPresent());
  EXPECT_EQ(r.dataIds.Items(), (Strings{"a", "b", "c", "fil.9"}));
  ASSERT_TRUE(r.mounts.IsPresent());
  ASSERT_EQ(r.mounts.size(), 2u);
  EXPECT_EQ(r.mounts[0].GetDataId(), "b");
  EXPECT_EQ(r.mounts[0].GetMountPath(), "/m");
  EXPECT_EQ(r.mounts[1].GetDataId(), "fil.9");
  EXPECT_EQ(r.mounts[1].GetMountPath(), "/mnt/x");

  auto plain = ParseAnalysisInputs({"a", "b"});
  EXPECT_FALSE(plain.mounts.IsPresent());
  EXPECT_EQ(plain.dataIds.Items(), (Strings{"a", "b"}));

  auto none = ParseAnalysisInputs({});
  EXPECT_FALSE(none.mounts.IsPresent());
  EXPECT_FALSE(none.dataIds.IsPresent());
}

TEST(Match, Wildcards) {
  struct Case {
    std::string pattern, name;
    bool want;
  } cases[] = {
      {"*.bam", "x.bam", true},   {"?.bam", ".bam", false}, {"?.bam", "x.bam", true},
      {"a*", "a", true},          {"A*", "a", false},       {"", "", true},
      {"", "a", false},           {"*", "", true},          {"*", "any/thing", true},
      {"a/*/c", "a/b/x/c", true}, {"*a*b", "xaybzb", true}, {"*a*b", "xaybzbc", false},
      {"a**b", "ab", true},       {"?", "", false},         {"?", "é", true},
      {"??", "é", false},         {"日*", "日本語", true},  {"*.txt", "a.txt.gz", false},
      {"a?c", "abc", true},       {"abc", "abcd", false},   {"abcd", "abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
}

TEST(Match, PathologicalPatternFinishesQuickly) {
  // Exponential with naive recursion: many stars against a long near-miss.
  std::string pattern;
  // Forty stars over 20000 letters, with no "b" to end on: trying each way of sharing the letters
  // among the stars would not finish.
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  std::string name(20000, 'a');
  EXPECT_FALSE(Match(pattern, name));
  // With the "b" added the same pattern matches, so the quick answer above is not a mere refusal
  // of long input.
  EXPECT_TRUE(Match(pattern, name + "b"));
}

}  // namespace
