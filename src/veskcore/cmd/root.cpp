#include "cmd/root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmd/config/config.h"
#include "cmd/config_files.h"
#include "cmd/group.h"
#include "cmd/version.h"
#include "support/common/ascii.h"
#include "support/common/cancel.h"
#include "support/common/signals.h"
#include "support/registry/registry.h"
#include "support/term/term.h"
#include "utils/logger/logger.h"
#include "utils/output.h"
#include "version/version.h"

namespace veskv2::cmd {

using support::cli::Command;

std::unique_ptr<Command> RootCmd;
std::string appFolder;
std::string PathConfigFile;
std::string ConfigFile;
std::string PathSessionFile;

std::string ServerURL;
std::string APIKey_FLAG;
std::string JWT_FLAG;
std::string Output_FLAG;
std::string APIKey;
std::string JWT;
std::string OutputFormat = "table";
std::string ExecutingCommandPath;
std::string ProjectId;
std::vector<std::string> ProjectDataMounts;

const std::vector<std::string> ListCommandsSkipLoadConfigurations = {"config reset", "config get"};
bool SkipLoadConfigurations = false;
bool IsConfigCreated = false;

namespace {
std::string joinList(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// mkdir -p with mode 0777 before the umask; the error names the failed step.
support::Err mkdirAll(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return support::Error(osErrorText("mkdir", path, ENOTDIR));
  }
  size_t slash = path.find_last_of('/');
  while (slash != std::string::npos && slash > 0 && path[slash - 1] == '/') --slash;
  if (slash != std::string::npos && slash > 0) {
    if (auto err = mkdirAll(path.substr(0, slash))) return err;
  }
  if (mkdir(path.c_str(), 0777) != 0) {
    int e = errno;
    if (e == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return support::Error(osErrorText("mkdir", path, e));
  }
  return std::nullopt;
}

// projectdata fuse takes its API key from VESKV2_FUSE_API_KEY when the flag
// is not given, before anything looks at the key.
support::Err fuseApiKeyFromEnvironment(Command& cmd) {
  if (cmd.CommandPath() != AppName + " projectdata fuse") return std::nullopt;
  support::cli::Flag* flag = cmd.LookupFlag("x-api-key");
  if (flag == nullptr || flag->Changed()) return std::nullopt;
  const char* key = std::getenv("VESKV2_FUSE_API_KEY");
  if (key == nullptr || *key == '\0') return std::nullopt;
  return flag->Set(key);
}
}  // namespace

const std::vector<std::string> ListAllowedOutputFormat = {"table", "yaml", "json"};
const std::string ListAllowedOutputFormatAsString = joinList(ListAllowedOutputFormat);
const std::vector<std::string> ListAllowedColorModes = {"none", "dark", "light"};
const std::string ListAllowedColorModesAsString = joinList(ListAllowedColorModes);

namespace {
std::unique_ptr<support::registry::Registry> globalRegistry;
std::unique_ptr<support::registry::Registry> sessionRegistry;

support::registry::Registry& ensure(std::unique_ptr<support::registry::Registry>& registry) {
  if (!registry) registry = std::make_unique<support::registry::Registry>();
  return *registry;
}

// The values of a run as they stand before the command line is read.
void resetRunValues() {
  ServerURL.clear();
  APIKey_FLAG.clear();
  JWT_FLAG.clear();
  Output_FLAG.clear();
  APIKey.clear();
  JWT.clear();
  OutputFormat = "table";
  ExecutingCommandPath.clear();
  ProjectId.clear();
  ProjectDataMounts.clear();
  PathSessionFile.clear();
  SkipLoadConfigurations = false;
  IsConfigCreated = false;
}
}  // namespace

support::registry::Registry& GlobalConfig() { return ensure(globalRegistry); }
support::registry::Registry& SessionConfig() { return ensure(sessionRegistry); }

std::string osErrorText(std::string_view op, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = support::ToLowerAscii(reason[0]);
  std::string out(op);
  out += ' ';
  out += path;
  out += ": ";
  out += reason;
  return out;
}

void fatalStop(std::string_view text) {
  utils::PrintlnError(text);
  support::term::LogPrintln("");
  (void)utils::FinishOutput();
  std::exit(1);
}

std::string getCommand(const std::vector<std::string>& args) {
  std::string words;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] == '-') break;
    words += args[i];
    words += ' ';
  }
  size_t b = words.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return {};
  size_t e = words.find_last_not_of(" \t\r\n\v\f");
  return words.substr(b, e - b + 1);
}

std::string homeDir() {
  if (const char* home = std::getenv("VESK_CLI_HOME")) return home;
  uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr) {
    std::string reason = rc != 0 ? std::string("user: lookup userid ") + std::to_string(uid) + ": " + std::strerror(rc)
                                 : std::string("user: unknown userid ") + std::to_string(uid);
    fatalStop("Error retrieving home directory: " + reason);
  }
  return found->pw_dir;
}

bool UseNonWritableMode() { return !ServerURL.empty() && (!APIKey_FLAG.empty() || !JWT_FLAG.empty()); }

void initAppFolder() {
  if (SkipLoadConfigurations || UseNonWritableMode()) return;
  struct stat st {};
  if (stat(appFolder.c_str(), &st) == 0 || errno != ENOENT) return;
  if (auto err = mkdirAll(appFolder)) fatalStop("Error creating " + appFolder + ": " + err->Text());
}

std::unique_ptr<Command> NewRootCmd() {
  auto root = std::make_unique<Command>();
  root->Use = AppName;
  root->Short = "CLI for Quorvane Veskalon";
  root->Long = "Command line interface for the Quorvane Veskalon, a genomics platform-as-a-service";
  root->Version = version::Version;
  // Help, usage, the version flag and completion scripts reach standard output as every other output does.
  root->SetOut(&utils::OwnTextStream());
  // Never runs: the root has no run function.
  root->PreRunE = PersistentPreRunE;
  ConfigFile = PathConfigFile;

  auto& pf = root->PersistentFlags();
  pf.StringVar(&utils::StdinString, "std-in", "", "parameter to send as std-in for automated testing").SetHidden(true);
  auto& serverFlag = pf.StringVarP(&ServerURL, "server-url", "s", "", "server url to direct commands");
  auto& outputFlag = pf.StringVarP(&Output_FLAG, "output-format", "o", "table", "output format");
  auto& apiKeyFlag = pf.StringVarP(&APIKey_FLAG, "x-api-key", "k", "", "api key used to call rest service");
  auto& jwtFlag = pf.StringVarP(&JWT_FLAG, "access-token", "t", "", "JWT used to call rest service");

  auto& config = GlobalConfig();
  bindFlag(config, "server-url", serverFlag);
  bindFlag(config, "output-format", outputFlag);
  bindFlag(config, "x-api-key", apiKeyFlag);
  bindFlag(config, "access-token", jwtFlag);

  root->OnFlagsParsed(fuseApiKeyFromEnvironment);
  root->OnInitialize(initAppFolder);
  root->OnInitialize(loadConfig);
  root->OnInitialize(loadSession);
  return root;
}

void Initialize(const std::vector<CommandAttacher>& attachers) {
  resetRunValues();
  globalRegistry = std::make_unique<support::registry::Registry>();
  sessionRegistry = std::make_unique<support::registry::Registry>();
  utils::SetColorModeSource([] { return GlobalConfig().GetString("colormode"); });
  appFolder = joinPath(homeDir(), "." + AppName);
  PathConfigFile = joinPath(appFolder, "config.yaml");
  utils::logger::Setup();

  RootCmd = NewRootCmd();
  GlobalConfig().AutomaticEnv(AppName);
  SessionConfig().AutomaticEnv(AppName);
  // Only projects enter and exit store the current project: VESKV2_PROJECT_ID
  // names one for the runs that have it, as --project-id does.
  SessionConfig().KeepEnvOutOfFile(ProjectIdFlagName);

  RootCmd->AddCommand(NewVersionCmd());
  RootCmd->AddCommand(config::NewConfigCmd());
  for (const auto& attach : attachers) attach(*RootCmd);
}

namespace {

// Runs the command line; the error of the run, if any.
support::Err runCommandLine(int argc, char** argv, const std::vector<CommandAttacher>& attachers) {
  std::vector<std::string> args(argv, argv + argc);
  Initialize(attachers);
  const std::string words = getCommand(args);
  if (std::find(ListCommandsSkipLoadConfigurations.begin(), ListCommandsSkipLoadConfigurations.end(), words) !=
      ListCommandsSkipLoadConfigurations.end()) {
    SkipLoadConfigurations = true;
  }
  support::cli::ArgList rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  return RootCmd->Execute(rest);
}

// One line, whatever names or replies the text holds; the framework's own layout stays as it is.
void printErrorLine(const support::Error& err) {
  if (dynamic_cast<const support::cli::OwnLayout*>(err.Detail().get()) != nullptr) {
    utils::PrintlnErrorAsIs(err.Text());
  } else {
    utils::PrintlnError(err.Text());
  }
}

}  // namespace

int Execute(int argc, char** argv, const std::vector<CommandAttacher>& attachers) {
  // Before anything is opened: no file may land on a closed standard descriptor.
  utils::HoldClosedStandardDescriptors();
  support::Err err;
  // Memory that cannot be had, anywhere in the command, ends it with an error line.
  bool outOfMemory = false;
  try {
    err = runCommandLine(argc, argv, attachers);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // The signal that stopped the run, once its work has cleaned up.
  int signo = support::CaughtSignal();
  if (const auto* interrupted = err ? err->As<support::Interrupted>() : nullptr; signo == 0 && interrupted) {
    signo = interrupted->signal;
  }
  // Nothing more is written to an output that nobody reads.
  if (signo != SIGPIPE) {
    if (err) {
      try {
        printErrorLine(*err);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    }
    if (outOfMemory) utils::PrintOutOfMemory();
  }
  // A result that could not be written fails the run; a closed pipe ends it quietly, by SIGPIPE.
  const bool writeFailed = utils::FinishOutput(signo == SIGPIPE);
  if (signo > 0) {
    // The run ends by the signal, so that a calling shell stops too (a loop of commands, a script).
    support::EndBySignal(signo);
  }
  return err || outOfMemory || writeFailed ? 1 : 0;
}

}  // namespace veskv2::cmd
