#pragma once
// A value that the output formatter and the REST client can write: compact
// JSON text (its own escaping and key order) and a YAML document tree.
#include <string>

#include "support/common/error.h"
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
};

}  // namespace support
