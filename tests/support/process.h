#pragma once
// Runs the built veskv2 binary as a user would: its own environment, standard
// input and arguments; returns what it printed and its exit status.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct RunOptions {
  // The whole environment of the child (nothing is inherited but PATH).
  std::map<std::string, std::string> env;
  std::string stdinText;
  std::optional<std::string> cwd;
  int timeoutSeconds = 120;
};

// Runs program with args (args[0] is not the program name).
RunResult RunProcess(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);

// Runs the veskv2 binary of this build.
RunResult RunVeskv2(const std::vector<std::string>& args, const RunOptions& opts);

// A fresh folder under the temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
