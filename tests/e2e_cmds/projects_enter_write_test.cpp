// projects enter when the session file cannot be written: the cause is
// named, and the project is not reported as entered.
#include <filesystem>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {
namespace {

class ProjectsEnterWriteTest : public CmdsTest {};

TEST_F(ProjectsEnterWriteTest, AnUnwritableSessionFileFailsWithItsCause) {
  rest.AddProject("alpha");
  // A folder where the session file belongs can be neither read nor replaced.
  std::filesystem::remove(home.SessionPath("127"));
  std::filesystem::create_directories(home.SessionPath("127") + "/x");
  // The API key spares the session write of a fetched JWT.
  const std::map<std::string, std::string> env = {{"VESKV2_X_API_KEY", rest.ApiKey()}};
  const std::string cause = "read " + home.SessionPath("127") + ": Is a directory";
  auto r = Run({"projects", "enter", "alpha"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "Failed write project to config file.: " + cause + "\n");
  // exit passes the registry's error on unchanged.
  r = Run({"projects", "exit"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, cause + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(home.SessionPath("127") + "/x"));
}

// A write failure whose text says "Not Found" (here through the folder's
// name) is still a write failure, not a missing session file.
TEST_F(ProjectsEnterWriteTest, AWriteFailureNamingNotFoundKeepsItsCause) {
  rest.AddProject("alpha");
  const std::string homeDir = home.Path() + "/Not Found";
  const std::string appFolder = homeDir + "/.veskv2";
  std::filesystem::create_directories(appFolder);
  testsupport::WriteFile(appFolder + "/config.yaml", framee2e::ConfigText(rest.HostPort(), rest.ApiKey()));
  const std::string session = appFolder + "/.session.127.yaml";
  std::filesystem::create_directories(session + "/x");
  auto r = Run({"projects", "enter", "alpha"}, {{"VESK_CLI_HOME", homeDir}, {"VESKV2_X_API_KEY", rest.ApiKey()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, HTTP + "Failed write project to config file.: read " + session + ": Is a directory\n");
}

}  // namespace
}  // namespace cmdse2e
