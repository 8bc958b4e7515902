#pragma once
// A value that the output formatter and the REST client can write: compact
// JSON text (its own escaping and key order) and a YAML document tree.
#include <string>

#include "support/common/error.h"
#include "support/json/json.h"
#include "support/yaml/yaml.h"

namespace support {

class Encodable {
 public:
  virtual ~Encodable() = default;
  // Compact JSON text of the value. Can fail (for example a date-time whose
  // year is outside 0..9999); nothing is to be written then.
  virtual Result<std::string> EncodeJson() const = 0;
  // The YAML form of the value.
  virtual Result<yaml::Node> EncodeYaml() const = 0;

  // The error EncodeJson gives (or one for text that is no JSON value), so that
  // a writer of many values can refuse them all before it writes the first.
  // Values that can tell without making their text override these.
  virtual Err CheckJson() const {
    auto text = EncodeJson();
    if (!text) return text.error();
    if (!json::Valid(*text)) return Error("invalid character in JSON text");
    return std::nullopt;
  }
  // The error EncodeYaml gives.
  virtual Err CheckYaml() const {
    auto node = EncodeYaml();
    if (!node) return node.error();
    return std::nullopt;
  }
};

}  // namespace support
