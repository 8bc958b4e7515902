#pragma once
// Settings of the REST client: server list, default headers, user agent,
// debug switch and the HTTP client that sends.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ratelimit/ratelimit.h"
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::sdk {

// Default headers: name as stored to value.
using Headers = std::map<std::string, std::string>;

struct ServerVariable {
  std::string Description;
  std::string DefaultValue;
  std::vector<std::string> EnumValues;  // empty: any value
};

struct ServerConfiguration {
  std::string URL;  // template; "{name}" stands for a variable's value
  std::string Description;
  std::map<std::string, ServerVariable> Variables;
};

class ServerConfigurations : public std::vector<ServerConfiguration> {
 public:
  using std::vector<ServerConfiguration>::vector;
  // The URL of entry index with its variables filled in (the given value,
  // which must be allowed, else the default).
  support::Result<std::string> URL(int index, const std::map<std::string, std::string>* variables = nullptr) const;
};

struct APIKey {
  std::string Key;
  std::string Prefix;
};

struct BasicAuth {
  std::string UserName;
  std::string Password;
};

// Values a call may carry. The system's callers pass none (or an empty one),
// but for the limits below.
struct Context {
  // Limits of the call's exchanges, 429 retries and their pauses included
  // (see support::http::Request): the call fails once Deadline has passed,
  // when no byte moves for StallLimit (none: the configuration's), or once
  // *Cancel is raised.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
  std::optional<std::chrono::seconds> StallLimit;
  const std::atomic<bool>* Cancel = nullptr;

  std::optional<std::map<std::string, APIKey>> APIKeys;  // by security scheme ("ApiKeyAuth")
  // An OAuth 2.0 token source: the token's type ("Bearer") and value.
  std::function<support::Result<std::pair<std::string, std::string>>()> OAuth2;
  std::optional<BasicAuth> Basic;
  std::optional<std::string> AccessToken;
  std::optional<int> ServerIndex;
  std::optional<std::map<std::string, int>> OperationServerIndices;
  std::optional<std::map<std::string, std::string>> ServerVariables;
  std::optional<std::map<std::string, std::map<std::string, std::string>>> OperationServerVariables;
};

// One per process, shared by reference. The default headers are published
// as immutable snapshots: readers take the current one without a lock; a
// writer installs a changed copy in one step. Writers must be serialised by
// the caller (the API session's lock).
class Configuration {
 public:
  Configuration() : defaultHeader_(std::make_shared<const Headers>()) {}
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  std::string Host;    // replaces every request URL's host when set
  std::string Scheme;  // replaces every request URL's scheme when set
  std::string UserAgent;
  bool Debug = false;
  ServerConfigurations Servers;
  std::map<std::string, ServerConfigurations> OperationServers;
  std::shared_ptr<const support::http::Client> HTTPClient;
  // A request that moves no byte for this long fails; a call's
  // Context::StallLimit takes its place.
  std::chrono::seconds StallLimit = support::http::DefaultStallLimit;
  // Waits of the 429 retry; empty sleeps for real. Tests record them.
  ratelimit::Sleeper RetrySleeper;
  // Receives each debug dump; empty writes it to the standard logger.
  std::function<void(const std::string&)> DebugLog;

  std::shared_ptr<const Headers> DefaultHeader() const { return defaultHeader_.load(); }
  void SetDefaultHeader(Headers headers) { defaultHeader_.store(std::make_shared<const Headers>(std::move(headers))); }
  // Stores value under key, replacing an earlier value.
  void AddDefaultHeader(const std::string& key, std::string value);
  void RemoveDefaultHeader(const std::string& key);

  // The base URL of the operation named by operationKey ("ProjectApiService.GetProjects").
  support::Result<std::string> ServerURLWithContext(const Context* ctx, const std::string& operationKey) const;

 private:
  std::atomic<std::shared_ptr<const Headers>> defaultHeader_;
};

// The stall limit of a call's requests: the context's when it sets one, else
// the configuration's.
std::chrono::seconds StallLimitOf(const Context* ctx, const Configuration& cfg);

// Empty default headers, a generic user agent, debug off, one server "/vesk/rest".
std::shared_ptr<Configuration> NewConfiguration();

}  // namespace veskv2::sdk
