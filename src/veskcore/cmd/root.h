#pragma once
// The root command, the start-up of a run and the process-wide settings of
// the command frame. Everything here is written on the main thread by the
// initialisation, flag parsing, the start-up hooks and the group pre-run, and
// only read afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cli/cli.h"

namespace support::registry {
class Registry;
}

namespace veskv2::cmd {

// Name of the root command, of the application folder and prefix of the
// environment overrides.
inline const std::string AppName = "veskv2";
// The platform's public host: the server offered at the first run.
inline const std::string DefaultServerHost = "veskalon.quorvane.com";

// ---- the command tree and the files
extern std::unique_ptr<support::cli::Command> RootCmd;
extern std::string appFolder;        // <home>/.veskv2
extern std::string PathConfigFile;   // <appFolder>/config.yaml
extern std::string ConfigFile;       // the configuration file in use
extern std::string PathSessionFile;  // <appFolder>/.session.<label>.yaml

// The global registry (configuration file) and the session registry.
support::registry::Registry& GlobalConfig();
support::registry::Registry& SessionConfig();

// ---- values of the run
extern std::string ServerURL;
extern std::string APIKey_FLAG;
extern std::string JWT_FLAG;
extern std::string Output_FLAG;
extern std::string APIKey;
extern std::string JWT;
extern std::string OutputFormat;  // "table", "json" or "yaml"
extern std::string ExecutingCommandPath;
extern std::string ProjectId;
extern std::vector<std::string> ProjectDataMounts;
inline const std::string ProjectIdFlagName = "project-id";
inline const std::string ProjectDataMountsKey = "project-data-mounts";

// "config reset", "config get": the runs that create no file and load no session.
extern const std::vector<std::string> ListCommandsSkipLoadConfigurations;
extern bool SkipLoadConfigurations;
// Set when this run created the configuration file.
extern bool IsConfigCreated;

extern const std::vector<std::string> ListAllowedOutputFormat;
extern const std::string ListAllowedOutputFormatAsString;
extern const std::vector<std::string> ListAllowedColorModes;
extern const std::string ListAllowedColorModesAsString;

// A resource group (or any other command) attaching itself to the root while
// the tree is built.
using CommandAttacher = std::function<void(support::cli::Command& root)>;

// Runs one command line (argv[0] is the program name) and returns the exit
// status: 0 on success, 1 after an error line. A run that a signal stopped
// (SIGINT, SIGTERM or SIGHUP during a transfer, or a closed output: SIGPIPE)
// does not return: after the error line (none for SIGPIPE) the process ends
// by that signal. Attachers add their commands to the root after `version`
// and `config`. Fatal start-up failures end the process with status 1.
int Execute(int argc, char** argv, const std::vector<CommandAttacher>& attachers = {});

// Builds the process's state and RootCmd (with `version` and `config`); reads
// no file and touches no network.
void Initialize(const std::vector<CommandAttacher>& attachers = {});

// The root command alone: global flags bound to the registry, start-up hooks.
std::unique_ptr<support::cli::Command> NewRootCmd();

// The command words: the arguments after the program name up to the first
// one that begins with "-", joined by blanks.
std::string getCommand(const std::vector<std::string>& args);

// The folder that holds the application folder: VESK_CLI_HOME when set (even
// empty), else the user's home folder; a fatal stop when neither is known.
std::string homeDir();

// Server URL set together with an API key or a JWT given as a flag.
bool UseNonWritableMode();

// Start-up hooks, run in this order before every runnable command.
void initAppFolder();
void loadConfig();
void loadSession();

// Prints the error line, writes an empty line on the standard logger and ends
// the process with status 1.
[[noreturn]] void fatalStop(std::string_view text);

// "op path: reason" for a failed file operation, reason in lower case.
std::string osErrorText(std::string_view op, const std::string& path, int errnum);

}  // namespace veskv2::cmd
