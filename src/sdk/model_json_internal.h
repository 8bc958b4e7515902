#pragma once
// The parsed-JSON side of the record core; included by .cpp files only.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/model_core.h"

namespace veskv2::sdk::detail {

using OrderedJson = nlohmann::ordered_json;

struct JsonValue {
  const OrderedJson& j;
};

struct ReadState {
  std::string_view top;                  // the name of the record being read
  std::vector<std::string_view> path;    // JSON keys from the top record down
  std::optional<support::Error> typeErr;  // the first skipped value
};

// Parses a reply: invalid UTF-8 is read as U+FFFD, lone UTF-16 surrogate
// escapes as U+FFFD, and nesting deeper than 512 levels is refused.
support::Result<OrderedJson> ParseJson(std::string_view text);

}  // namespace veskv2::sdk::detail
