/*
 * Turns the configured server lists into a concrete base URL for a call and maintains the shared
 * default headers. ServerURLWithContext picks the server list, the index and the variable values
 * from the call's context, then hands them to URL, which checks the index and fills in the
 * template. The header methods never edit the published map: they copy the current snapshot,
 * change the copy and publish it, so a reader holding the old one is undisturbed.
 */
#include "sdk/configuration.h"

#include <algorithm>

namespace veskv2::sdk {
namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value that contains its own placeholder, such
  // as "x{a}" for "{a}", is not expanded again and the loop ends.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// A list in its default text form: "[a b c]".
std::string listText(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += values[i];
  }
  return out + "]";
}

}  // namespace

support::Result<std::string> ServerConfigurations::URL(int index,
                                                       const std::map<std::string, std::string>* variables) const {
  if (index < 0 || static_cast<size_t>(index) >= size()) {
    // The size is made signed before the subtraction, so an empty list gives "Index 0 out of range
    // -1" instead of a huge wrapped number.
    return support::Error("Index " + std::to_string(index) + " out of range " +
                          std::to_string(static_cast<long>(size()) - 1));
  }
  const ServerConfiguration& server = (*this)[static_cast<size_t>(index)];
  std::string url = server.URL;
  // Only variables declared by the server are looked up: extra names in the caller's map are
  // ignored, and a placeholder with no declaration stays in the URL as written.
  for (const auto& [name, variable] : server.Variables) {
    const std::string placeholder = "{" + name + "}";
    // A pointer tells "not given" from "given as an empty string"; the latter still replaces the
    // default.
    const std::string* given = nullptr;
    if (variables != nullptr) {
      if (auto it = variables->find(name); it != variables->end()) given = &it->second;
    }
    if (given != nullptr) {
      const auto& allowed = variable.EnumValues;
      // Only a caller's value is checked against the list; the default is inserted as it stands.
      if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), *given) == allowed.end()) {
        return support::Error("The variable " + name + " in the server URL has invalid value " + *given + ". Must be " +
                              listText(allowed));
      }
      replaceAll(url, placeholder, *given);
    } else {
      replaceAll(url, placeholder, variable.DefaultValue);
    }
  }
  return url;
}

void Configuration::AddDefaultHeader(const std::string& key, std::string value) {
  // Two overlapping writers would start from the same snapshot, and the later store would drop the
  // earlier change.
  Headers next = *DefaultHeader();
  next[key] = std::move(value);
  SetDefaultHeader(std::move(next));
}

void Configuration::RemoveDefaultHeader(const std::string& key) {
  Headers next = *DefaultHeader();
  next.erase(key);
  SetDefaultHeader(std::move(next));
}

support::Result<std::string> Configuration::ServerURLWithContext(const Context* ctx,
                                                                 const std::string& operationKey) const {
  const ServerConfigurations* servers = &Servers;
  // An operation's own list replaces the general one entirely; if it is empty the call fails
  // rather than falling back to Servers.
  if (auto it = OperationServers.find(operationKey); it != OperationServers.end()) servers = &it->second;
  if (ctx == nullptr) return servers->URL(0, nullptr);

  // The operation's own index wins, then the context's ServerIndex, then 0. With ServerIndex 2 and
  // an operation entry of 1, the result is 1.
  int index = 0;
  if (ctx->OperationServerIndices) {
    if (auto it = ctx->OperationServerIndices->find(operationKey); it != ctx->OperationServerIndices->end()) {
      index = it->second;
    } else if (ctx->ServerIndex) {
      index = *ctx->ServerIndex;
    }
  } else if (ctx->ServerIndex) {
    index = *ctx->ServerIndex;
  }
  const std::map<std::string, std::string>* variables = nullptr;
  if (ctx->OperationServerVariables) {
    if (auto it = ctx->OperationServerVariables->find(operationKey); it != ctx->OperationServerVariables->end()) {
      variables = &it->second;
    }
  }
  // The two variable maps are not merged: once the operation has its own map, even an empty one,
  // names missing from it take the server's defaults.
  if (variables == nullptr && ctx->ServerVariables) variables = &*ctx->ServerVariables;
  return servers->URL(index, variables);
}

std::chrono::seconds StallLimitOf(const Context* ctx, const Configuration& cfg) {
  return ctx != nullptr && ctx->StallLimit ? *ctx->StallLimit : cfg.StallLimit;
}

std::shared_ptr<Configuration> NewConfiguration() {
  auto cfg = std::make_shared<Configuration>();
  cfg->UserAgent = "veskv2";
  // This entry has no variables, so index 0 yields "/vesk/rest" unchanged and any other index is
  // an error.
  cfg->Servers = {{"/vesk/rest", "No description provided", {}}};
  return cfg;
}

}  // namespace veskv2::sdk
