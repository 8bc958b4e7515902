#pragma once
// The download engine in process: its output collected, a fake service that
// serves the downloads, and a folder for the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_rest.h"
#include "support/process.h"
#include "utils/output.h"

namespace veskv2::transfer::download {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { utils::SetOutputStream(&out); }
  void TearDown() override { utils::SetOutputStream(nullptr); }
  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::ostringstream out;
  testsupport::FakeRest rest;
  testsupport::TempDir dir;
};

}  // namespace veskv2::transfer::download
