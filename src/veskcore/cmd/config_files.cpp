#include "cmd/config_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cmd/root.h"
#include "support/http/url.h"
#include "support/registry/registry.h"
#include "support/term/term.h"
#include "utils/output.h"

namespace veskv2::cmd {
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

bool fileMissing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void promptFirstRun(support::registry::Registry& config) {
  utils::PrintLine({"Creating ", utils::Outside(ConfigFile)});
  utils::PrintLine({"Initialize configuration settings [default]"});
  utils::PrintLine({utils::Outside(config.GetString("server-url"))});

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

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ":digits" or nothing.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return port.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Why the host part of a URL (with its optional port) names no host, or nothing.
std::optional<std::string> hostProblem(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return std::string("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!validOptionalPort(port)) return "invalid port " + support::cli::Quote(port) + " after host";
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!validOptionalPort(port)) return "invalid port " + support::cli::Quote(port) + " after host";
  }
  for (size_t i = 0; i < host.size(); ++i) {
    auto c = static_cast<unsigned char>(host[i]);
    if (c == '%') {
      // Only bytes outside ASCII may be escaped in a host, and "%25" in a zone.
      std::string_view escape = host.substr(i, 3);
      if (escape.size() < 3 || !isHexDigit(escape[1]) || !isHexDigit(escape[2]) ||
          (escape[1] < '8' && escape != "%25")) {
        return "invalid URL escape " + support::cli::Quote(escape);
      }
      i += 2;
      continue;
    }
    if (c >= 0x80 || std::isalnum(c) != 0) continue;
    if (std::string_view("-._~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos) continue;
    return "invalid character " + support::cli::Quote(host.substr(i, 1)) + " in host name";
  }
  return std::nullopt;
}

}  // namespace

void bindFlag(support::registry::Registry& registry, const std::string& key, support::cli::Flag& flag) {
  support::registry::FlagBinding binding;
  std::string_view type = flag.TypeName();
  using Kind = support::registry::FlagBinding::Kind;
  binding.kind = type == "bool"                                        ? Kind::Bool
                 : type == "int" || type == "int32" || type == "int64" ? Kind::Int
                 : type == "stringArray"                               ? Kind::StringList
                                                                       : Kind::String;
  binding.changed = [&flag] { return flag.Changed(); };
  binding.value = [&flag] { return flag.ValueText(); };
  binding.values = [&flag] { return flag.Values(); };
  if (binding.kind == Kind::StringList) {
    binding.defaultValues = flag.Values();  // bound before parsing: still the default
  } else {
    binding.defaultValue = flag.DefaultText();
  }
  registry.BindFlag(key, std::move(binding));
}

support::Result<std::string> serverFromURL(std::string_view text) {
  auto url = support::http::Parse(text);
  if (!url.ok()) return url.error();
  if (url->scheme.empty()) {
    // A relative reference cannot hold a ":" before its first "/".
    std::string_view firstSegment = text.substr(0, text.find_first_of("/?#"));
    if (firstSegment.find(':') != std::string_view::npos) {
      return support::Error("parse " + support::cli::Quote(text) + ": first path segment in URL cannot contain colon");
    }
  }
  if (url->host.empty()) return std::string(text);
  if (auto problem = hostProblem(url->host))
    return support::Error("parse " + support::cli::Quote(text) + ": " + *problem);
  return url->host;
}

EnvironmentSettings useEnvironmentVariables() {
  EnvironmentSettings s;
  s.apiKey = envOr("VESK_SERVICE_ACCOUNT_USER_API_KEY");
  s.server = envOr("VESK_URL");
  auto host = serverFromURL(s.server);
  if (!host.ok()) {
    // On one line, as every error line is: the value comes from the environment.
    std::string line = support::term::EscapeControls(host.error().Text()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    s.apiKey.clear();
  } else {
    s.server = *host;
  }
  s.usable = !s.apiKey.empty() && !s.server.empty();
  return s;
}

std::string getSessionFilePath() {
  ServerURL = GlobalConfig().GetString("server-url");
  std::string label = ServerURL.substr(0, ServerURL.find('.'));
  PathSessionFile = appFolder.empty() ? std::string() : appFolder + "/";
  PathSessionFile += ".session." + label + ".yaml";
  return PathSessionFile;
}

// The failures of the two files, one handling for each kind:
// - configuration file missing: the first run creates it (from the environment
//   or the prompts); config get and config reset create nothing and report
//   nothing.
// - configuration file unreadable (no permission, not a regular file, larger
//   than 16 MiB) or malformed (no YAML mapping, an alias): the standard logger
//   writes the error's text and "warn: Unable to read config file.", except for
//   config get and config reset; the run goes on with flags, environment and
//   defaults, and the file is left as it is.
// - configuration file not writable at the first run: "Error trying to create
//   config file: " and the error, then a fatal stop.
// - session file missing, unreadable or malformed: nothing is reported and the
//   session starts empty.
// - session file not writable when the project of VESK_PROJECT_UUID is stored:
//   ignored. (A write replaces a malformed file and leaves an unreadable one alone.)
void loadConfig() {
  if (UseNonWritableMode()) return;
  auto& config = GlobalConfig();
  config.SetConfigFile(ConfigFile);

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
    if (auto err = config.WriteConfig()) fatalStop("Error trying to create config file: " + err->Text());
  }

  getSessionFilePath();
  // A new configuration starts without a session for its server; a missing
  // file is no error, and one that cannot be removed is replaced by the next write.
  if (IsConfigCreated) (void)unlink(PathSessionFile.c_str());

  if (auto err = config.ReadInConfig()) {
    if (!SkipLoadConfigurations) {
      support::term::LogPrintln(err->Text());
      support::term::LogPrintln("warn: Unable to read config file.");
    }
  }
  utils::SetColors();
}

void loadSession() {
  if (SkipLoadConfigurations || UseNonWritableMode()) return;
  auto& session = SessionConfig();
  session.SetConfigFile(getSessionFilePath());
  (void)session.ReadInConfig();

  ProjectId = session.GetString(ProjectIdFlagName);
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
