#pragma once
// The configuration file and the session file of the application folder:
// first-run creation, loading, and the session file per server.
#include <string>
#include <string_view>

#include "support/cli/cli.h"

namespace support::registry {
class Registry;
}

namespace veskv2::cmd {

// Binds a registry key to a command-line flag: the flag's value when given,
// its default as the last resort.
void bindFlag(support::registry::Registry& registry, const std::string& key, support::cli::Flag& flag);

// Sets ServerURL to the configured server and PathSessionFile to its session
// file (.session.<first label>.yaml); returns the path.
std::string getSessionFilePath();

// The server and API key of a silent first run (VESK_URL and
// VESK_SERVICE_ACCOUNT_USER_API_KEY).
struct EnvironmentSettings {
  std::string server;
  std::string apiKey;
  bool usable = false;  // both non-empty
};
EnvironmentSettings useEnvironmentVariables();

// The host (with port) of a server text given as a URL; the text itself when
// it has no host part; an error when it cannot be parsed.
support::Result<std::string> serverFromURL(std::string_view text);

}  // namespace veskv2::cmd
