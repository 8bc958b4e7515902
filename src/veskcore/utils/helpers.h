#pragma once
// Small pure helpers for flag values: splitting structured values, checks of
// allowed values, dates and UUIDs, lists of strings and wildcard matching.
// Texts are taken as they are: no blanks trimmed, letter case kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/model_analysis_io.h"
#include "sdk/model_core.h"
#include "sdk/model_time.h"
#include "support/common/error.h"

namespace veskv2::utils {

// A list of strings that may be absent, as opposed to empty (a record's list field).
using OptionalStrings = sdk::List<std::string>;

// The part of value before the first separator; "" when it does not occur.
std::string Before(std::string_view value, std::string_view separator);

struct FlagParts {
  std::string key;
  std::string rest;
};
// key:rest. The key is the text before the first ":"; the rest the value less
// the key and its ":" when it begins with them, else the whole value.
FlagParts SplitFlag(std::string_view value);

struct ArrayFlagParts {
  std::string key;
  std::vector<std::string> values;
};
// key:a,b,c. As SplitFlag, the rest cut at every "," (an empty rest gives one empty value).
ArrayFlagParts SplitArrayFlag(std::string_view value);

struct DataIdMountPath {
  std::string dataId;
  std::string mountPath;
};
// id{/mount/path}: without "{" the whole value and an empty path.
DataIdMountPath SplitDataIdMountPath(std::string_view value);

struct AnalysisInputs {
  sdk::List<sdk::AnalysisInputDataMount> mounts;  // absent when no value holds "{"
  sdk::List<std::string> dataIds;                 // absent for no values
};
// The data ids of all values in order, and a mount for each value of the form id{/mount/path}.
AnalysisInputs ParseAnalysisInputs(const std::vector<std::string>& values);

struct GroupParts {
  std::string groupId;
  std::string index;
  std::string rest;
};
// <id>.<index>.<key:value>; the rest keeps its own points.
support::Result<GroupParts> SplitGroup(std::string_view value);

struct GroupIdAndIndex {
  std::string groupId;
  std::string index;
};
// <id>.<index>.<anything>: the first two of at least three parts.
support::Result<GroupIdAndIndex> FetchGroupIdAndIndex(std::string_view value);

struct PathWithFilename {
  std::string folderPath;  // up to and including the last "/"
  std::string fileName;    // after the last "/", "" when the path ends in "/"
};
// A platform path that must begin with "/".
support::Result<PathWithFilename> ParsePathWithFilename(std::string_view path);

// No error when value equals one of allowed exactly; else the error naming the
// field and the allowed values.
support::Err ContainsForField(const std::vector<std::string>& allowed, std::string_view value,
                              std::string_view fieldName);

// A YYYY-MM-DD date at midnight UTC.
support::Result<sdk::Time> IsValidDate(std::string_view text);

// The date unchanged, or an error when it lies before now.
support::Result<sdk::Time> IsDateInFuture(const sdk::Time& date, const sdk::Time& now = sdk::Time::Now());

// 8-4-4-4-12 hex digits with "-", the same between two enclosing characters or
// after "urn:uuid:" (any case), or 32 hex digits.
bool IsValidUUID(std::string_view text);

// False only when the file system reports that the name does not exist.
bool FileExists(const std::string& name);

// True when VESK_DEBUG is exactly "1" or "2".
bool IsDebug();

// MD5 digest of the bytes as 32 lower-case hex digits.
std::string CalculateMD5(std::string_view bytes);

// True when an entry of list equals item exactly.
bool Contains(const std::vector<std::string>& list, std::string_view item);

// Upper-cases every entry in place and returns the list.
std::vector<std::string>& ListToUpperCase(std::vector<std::string>& list);

// The entries at their first occurrence, in order; absent for an empty input.
OptionalStrings RemoveDuplicates(const std::vector<std::string>& list);

// The entries of list that are not in remove, in order; absent when none remain.
OptionalStrings RemoveArrayFromArray(const std::vector<std::string>& list, const std::vector<std::string>& remove);

// Wildcard match of the whole name: "*" any run of characters ("/" included),
// "?" one character, anything else itself (case-sensitive). Works on code
// points, in time linear in name and pattern for all practical patterns.
bool Match(std::string_view pattern, std::string_view name);

}  // namespace veskv2::utils
