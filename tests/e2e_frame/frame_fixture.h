/*
 * Gives a test a home folder of its own, runs the built binary against it and reads back what the
 * run left there. The path methods name the files below .veskv2, the write methods lay down a
 * starting state, and the reading helpers inspect the result. Runs on one Home share its folder,
 * so a later run sees the files of an earlier one.
 */
#pragma once
// Runs the built binary with a fresh home folder as VESK_CLI_HOME.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace framee2e {

// What `version` prints for this build's settings.
inline const std::string versionLine = "Version: 2.37.0, BuildNumber: 1, BuildTime: 2025-06-04T07:37:26\n";

class Home {
 public:
  const std::string& Path() const { return dir_.path(); }
  std::string AppFolder() const { return dir_.path() + "/.veskv2"; }
  std::string ConfigPath() const { return AppFolder() + "/config.yaml"; }
  std::string SessionPath(const std::string& label) const { return AppFolder() + "/.session." + label + ".yaml"; }
  // The link itself is examined, so a dangling link counts as existing.
  bool Exists(const std::string& path) const { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

  // Writes a file of the application folder (created when missing), mode 0600.
  void Write(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(AppFolder());
    testsupport::WriteFile(path, text);
    chmod(path.c_str(), 0600);
  }
  void WriteConfig(const std::string& text) const { Write(ConfigPath(), text); }
  std::string Read(const std::string& path) const { return testsupport::ReadFile(path); }

  testsupport::RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                             const std::string& stdinText = "") const {
    testsupport::RunOptions opts;
    // emplace leaves an entry that is already there, so a test can pass its own VESK_CLI_HOME.
    env.emplace("VESK_CLI_HOME", dir_.path());
    opts.env = std::move(env);
    opts.stdinText = stdinText;
    return testsupport::RunVeskv2(args, opts);
  }

 private:
  testsupport::TempDir dir_;
};

// A configuration as the first run writes it.
inline std::string ConfigText(const std::string& server, const std::string& key, const std::string& format = "table",
                              const std::string& colors = "none") {
  // Tests compare this text literally, so a value that YAML must quote is passed with its quotes,
  // as in '[::1]:8443'.
  return "access-token: \"\"\ncolormode: " + colors + "\noutput-format: " + format + "\nserver-url: " + server +
         "\nx-api-key: " + key + "\n";
}

// Permission bits without the file type, or -1 when stat fails, which equals no real mode.
inline int FileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace framee2e
