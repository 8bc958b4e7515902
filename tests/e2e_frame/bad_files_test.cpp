// Configuration and session files that cannot be taken as they are: every
// command still runs, reports what the file's kind of failure calls for and
// leaves a file it cannot read as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "frame_fixture.h"

namespace framee2e {
namespace {

namespace fs = std::filesystem;

const std::string defaultSettings = "access-token: \"\"\noutput-format: table\nserver-url: \"\"\nx-api-key: \"\"\n";

struct BadFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  std::string error;  // the read's error text; PATH stands for the file's path
  bool malformed;     // a write replaces it (an unreadable file is left alone)
};

const std::vector<BadFile>& badFiles() {
  static const std::vector<BadFile> files = {
      {"alias cycle", [](const std::string& p) { testsupport::WriteFile(p, "loop: &a [*a]\n"); },
       "While parsing config: error at line 1, column 11: aliases are not accepted", true},
      {"nested aliases",
       [](const std::string& p) { testsupport::WriteFile(p, "a: &a [x, x, x]\nb: &b [*a, *a, *a]\nc: [*b, *b]\n"); },
       "While parsing config: error at line 2, column 8: aliases are not accepted", true},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "read PATH: not a regular file", false},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "read PATH: not a regular file",
       false},
      {"larger than 16 MiB",
       [](const std::string& p) {
         testsupport::WriteFile(p, "server-url: big.example.com\n");
         fs::resize_file(p, (uintmax_t{16} << 20) + 1);
       },
       "read PATH: larger than 16 MiB", false},
  };
  return files;
}

std::string withPath(std::string text, const std::string& path) {
  if (auto at = text.find("PATH"); at != std::string::npos) text.replace(at, 4, path);
  return text;
}

// The kind of file at path and, for a regular file, its size.
std::pair<fs::file_type, uintmax_t> shape(const std::string& path) {
  auto type = fs::symlink_status(path).type();
  return {type, type == fs::file_type::regular ? fs::file_size(path) : 0};
}

const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(BadFilesE2E, ConfigurationFileThatCannotBeReadIsAWarning) {
  for (const auto& bad : badFiles()) {
    Home home;
    fs::create_directories(home.AppFolder());
    bad.make(home.ConfigPath());
    auto before = shape(home.ConfigPath());

    // config get reports nothing and shows what flags and defaults give.
    auto r = home.Run({"config", "get"});
    EXPECT_EQ(r.status, 0) << bad.name << "\n" << r.err;
    EXPECT_EQ(r.out, defaultSettings) << bad.name;
    EXPECT_EQ(r.err, "") << bad.name;

    // Any other command logs the error and the warning, and goes on.
    r = home.Run({"version"});
    EXPECT_EQ(r.status, 0) << bad.name << "\n" << r.err;
    EXPECT_EQ(r.out, versionLine) << bad.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex(stamp + "([^\n]*)\n" + stamp + "([^\n]*)\n"))) << bad.name << "\n"
                                                                                                     << r.err;
    EXPECT_EQ(m[1].str(), withPath(bad.error, home.ConfigPath())) << bad.name;
    EXPECT_EQ(m[2].str(), "warn: Unable to read config file.") << bad.name;

    EXPECT_EQ(shape(home.ConfigPath()), before) << bad.name << ": the file is left as it is";
  }
}

TEST(BadFilesE2E, SessionFileThatCannotBeReadIsAnEmptySession) {
  for (const auto& bad : badFiles()) {
    Home home;
    home.WriteConfig(ConfigText("alpha.example.com", "k"));
    const std::string session = home.SessionPath("alpha");
    bad.make(session);
    auto before = shape(session);

    auto r = home.Run({"config", "get"});
    EXPECT_EQ(r.status, 0) << bad.name << "\n" << r.err;
    EXPECT_EQ(r.err, "") << bad.name;
    EXPECT_THAT(r.out, ::testing::HasSubstr("server-url: alpha.example.com\n")) << bad.name;

    // Nothing is reported; the project of VESK_PROJECT_UUID is stored by
    // replacing a malformed file, and not at all in one that cannot be read.
    r = home.Run({"version"}, {{"VESK_PROJECT_UUID", "p-9"}});
    EXPECT_EQ(r.status, 0) << bad.name << "\n" << r.err;
    EXPECT_EQ(r.out, versionLine) << bad.name;
    EXPECT_EQ(r.err, "") << bad.name;
    if (bad.malformed) {
      EXPECT_EQ(home.Read(session), "project-id: p-9\n") << bad.name;
    } else {
      EXPECT_EQ(shape(session), before) << bad.name << ": the file is left as it is";
    }
    EXPECT_EQ(home.Read(home.ConfigPath()), ConfigText("alpha.example.com", "k")) << bad.name;
  }
}

}  // namespace
}  // namespace framee2e
