#pragma once
// Log lines of a test go to a file of its own, at the debug level (or at the
// default level, errors only); the environment and the logger are restored
// at the end.
#include <stdlib.h>

#include <string>

#include "support/process.h"
#include "utils/logger/logger.h"

namespace veskv2::fuse::veskfs {

class LogToFile {
 public:
  explicit LogToFile(bool debug = true) : path_(dir_.path() + "/fs.log") {
    setenv("VESK_LOG", path_.c_str(), 1);
    if (debug) {
      setenv("VESK_DEBUG", "1", 1);
    } else {
      unsetenv("VESK_DEBUG");
    }
    utils::logger::Setup();
  }
  ~LogToFile() {
    unsetenv("VESK_LOG");
    unsetenv("VESK_DEBUG");
    utils::logger::Setup();
  }
  LogToFile(const LogToFile&) = delete;
  LogToFile& operator=(const LogToFile&) = delete;
  std::string Text() const { return testsupport::ReadFile(path_); }

 private:
  testsupport::TempDir dir_;
  std::string path_;
};

}  // namespace veskv2::fuse::veskfs
