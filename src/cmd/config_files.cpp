/*
 * Fills the global configuration and session registries from their YAML files and copies the
 * session's values into the program's globals. On a first run loadConfig creates the configuration
 * file, from environment variables if they suffice and from prompts otherwise. loadSession belongs
 * after it, because the session file is named after the configured server-url. bindFlag lets a
 * registry key follow a command-line flag, and serverFromURL cuts a URL down to the host that is
 * stored as the server.
 */
#include "cmd/config_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cmd/root.h"
#include "cmd/stdlog.h"
#include "support/registry/registry.h"
#include "utils/output.h"

namespace veskv2::cmd {
namespace {

// An unset variable and an empty one look the same to callers.
std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// Only ENOENT counts as missing. A file that cannot be examined for another reason is taken as
// present, so loadConfig does not start a first run over it.
bool fileMissing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void println(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

support::Error urlError(std::string_view text, std::string_view reason) {
  return support::Error("parse " + support::cli::Quote(text) + ": " + std::string(reason));
}

// Checks the port of a host[:port] authority as a URL parser would.
support::Err checkHost(std::string_view whole, std::string_view host) {
  std::string_view rest = host;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return urlError(whole, "missing ']' in host");
    // Colons inside the brackets belong to the address; "[::1]:80" leaves ":80" to check.
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return urlError(whole, "invalid port " + support::cli::Quote(rest) + " after host");
    }
  } else {
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    rest = rest.substr(colon);
  }
  // Starts behind the colon. An empty port, as in "api:", passes.
  for (size_t i = 1; i < rest.size(); ++i) {
    if (!isDigit(rest[i])) return urlError(whole, "invalid port " + support::cli::Quote(rest) + " after host");
  }
  return std::nullopt;
}

// Sets the answers in the registry only; loadConfig writes them to the file afterwards.
void promptFirstRun(support::registry::Registry& config) {
  println("Creating " + ConfigFile);
  println("Initialize configuration settings [default]");
  println(config.GetString("server-url"));

  std::string answer = utils::GetStandardInput("server-url [" + DefaultServerHost + "]: ");
  config.Set("server-url", answer.empty() ? DefaultServerHost : answer);

  answer = utils::GetStandardInput("API key : ");
  if (answer.empty()) fatalStop("Entering an API key is mandatory!");
  config.Set("x-api-key", answer);

  answer = utils::GetStandardInput("output-format (allowed values " + ListAllowedOutputFormatAsString +
                                   " defaults to " + ListAllowedOutputFormat.front() + ") : ");
  // An empty answer keeps what the flag (or its default) gives.
  config.Set("output-format", answer.empty() ? config.GetString("output-format") : answer);

  answer = utils::GetStandardInput("colormode (allowed values " + ListAllowedColorModesAsString + " defaults to " +
                                   ListAllowedColorModes.front() + ") : ");
  config.Set("colormode", answer.empty() ? ListAllowedColorModes.front() : answer);
}

}  // namespace

// The callbacks hold a reference to flag and read it when called, so values parsed after binding
// are seen, and flag must outlive the binding. The default text is copied now.
void bindFlag(support::registry::Registry& registry, const std::string& key, support::cli::Flag& flag) {
  support::registry::FlagBinding binding;
  binding.changed = [&flag] { return flag.Changed(); };
  binding.value = [&flag] { return flag.ValueText(); };
  binding.values = [&flag] { return flag.Values(); };
  binding.defaultValue = flag.DefaultText();
  registry.BindFlag(key, std::move(binding));
}

// Returns the host with its port, without user info: "//me@api:8443/v1" gives "api:8443". Text
// that parses but names no host comes back unchanged, including the empty string.
support::Result<std::string> serverFromURL(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed and would
    // be refused as control characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return urlError(text, "net/url: invalid control character in URL");
  }
  std::string_view rest = text.substr(0, text.find('#'));
  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  bool hasScheme = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A scheme cannot start with a digit or sign, so "1a:80" has none and is refused below for
      // the colon in its first segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return urlError(text, "missing protocol scheme");
      hasScheme = true;
      rest = rest.substr(i + 1);
    }
    break;
  }
  rest = rest.substr(0, rest.find('?'));
  // "localhost:8080" ends here: "localhost" reads as the scheme and "8080" as its opaque part, so
  // the whole text is returned.
  if (hasScheme && !rest.empty() && rest.front() != '/') return std::string(text);  // opaque: no host
  if (!hasScheme) {
    std::string_view firstSegment = rest.substr(0, rest.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) {
      return urlError(text, "first path segment in URL cannot contain colon");
    }
  }
  if (rest.substr(0, 2) != "//") return std::string(text);
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find('/'));
  // The last "@" ends the user info, so an earlier one does not end up in the host.
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto err = checkHost(text, host)) return *err;
  if (host.empty()) return std::string(text);
  return std::string(host);
}

EnvironmentSettings useEnvironmentVariables() {
  EnvironmentSettings s;
  s.apiKey = envOr("VESK_SERVICE_ACCOUNT_USER_API_KEY");
  s.server = envOr("VESK_URL");
  auto host = serverFromURL(s.server);
  if (!host.ok()) {
    std::string line = host.error().Text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Clearing the key makes the settings unusable, which sends loadConfig to the prompts.
    s.apiKey.clear();
  } else {
    s.server = *host;
  }
  s.usable = !s.apiKey.empty() && !s.server.empty();
  return s;
}

// Also updates the globals ServerURL and PathSessionFile.
std::string getSessionFilePath() {
  ServerURL = GlobalConfig().GetString("server-url");
  // The label ends at the first dot: "eu.host:80" gives ".session.eu.yaml". Without a dot the
  // whole server text is used.
  std::string label = ServerURL.substr(0, ServerURL.find('.'));
  PathSessionFile = appFolder.empty() ? std::string() : appFolder + "/";
  PathSessionFile += ".session." + label + ".yaml";
  return PathSessionFile;
}

void loadConfig() {
  if (UseNonWritableMode()) return;
  auto& config = GlobalConfig();
  config.SetConfigFile(ConfigFile);

  // With SkipLoadConfigurations a missing file is neither created nor asked about.
  if (fileMissing(ConfigFile) && !SkipLoadConfigurations) {
    IsConfigCreated = true;
    EnvironmentSettings env = useEnvironmentVariables();
    if (env.usable) {
      config.Set("server-url", env.server);
      config.Set("x-api-key", env.apiKey);
      config.Set("output-format", ListAllowedOutputFormat.front());
      config.Set("colormode", ListAllowedColorModes.front());
    } else {
      promptFirstRun(config);
    }
    // A JWT given with --access-token is not kept in the configuration file.
    config.Set("access-token", "");
    // Written before ReadInConfig below, so that a first run reads back the file it has just made.
    if (auto err = config.WriteConfig()) fatalStop("Error trying to create config file: " + err->Text());
  }

  getSessionFilePath();
  if (IsConfigCreated) {
    // A new configuration starts without a session for its server.
    if (unlink(PathSessionFile.c_str()) != 0 && errno != ENOENT) {
      // Left in place; the next write replaces it.
    }
  }

  // Not fatal: the run goes on after the warning, or silently with SkipLoadConfigurations.
  if (auto err = config.ReadInConfig()) {
    if (!SkipLoadConfigurations) {
      stdLog(err->Text());
      stdLog("warn: Unable to read config file.");
    }
  }
  utils::SetColors();
}

void loadSession() {
  if (SkipLoadConfigurations || UseNonWritableMode()) return;
  auto& session = SessionConfig();
  // The path is worked out anew, since loadConfig computed it before reading the file that may set
  // server-url.
  session.SetConfigFile(getSessionFilePath());
  (void)session.ReadInConfig();

  ProjectId = session.GetString(ProjectIdFlagName);
  // The session's project wins over the environment. One taken from VESK_PROJECT_UUID is saved to
  // the session, so later runs find it there even if the variable has changed.
  if (ProjectId.empty()) {
    ProjectId = envOr("VESK_PROJECT_UUID");
    if (!ProjectId.empty()) {
      session.Set(ProjectIdFlagName, ProjectId);
      (void)session.WriteConfig();
    }
  }
  ProjectDataMounts = session.GetStringSlice(ProjectDataMountsKey);
  JWT = session.GetString("access-token");
}

}  // namespace veskv2::cmd
