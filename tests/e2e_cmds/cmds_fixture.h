#pragma once
// A configured home folder and the fake REST service with its store and
// catalogue, for running the resource commands end to end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_frame/frame_fixture.h"
#include "support/fake_catalogue.h"
#include "support/fake_rest.h"
#include "support/fake_store.h"

namespace cmdse2e {

// The REST service's path below the server.
inline const std::string kApi = "/vesk/rest/api";

// Bold and reset around the table headers.
inline const std::string B = "\x1b[1m";
inline const std::string R = "\x1b[0m";
inline const std::string HTTP = "Using HTTP...\n";
// A pipeline id that the pipelines' tests share.
inline const std::string kDragen = "0f8fad5b-d9cb-469f-a165-70867728950e";

class CmdsTest : public ::testing::Test {
 protected:
  void SetUp() override { home.WriteConfig(framee2e::ConfigText(rest.HostPort(), rest.ApiKey())); }

  testsupport::RunResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                             const std::string& stdinText = "") {
    env.emplace("VESK_USE_HTTP", "1");
    return home.Run(args, std::move(env), stdinText);
  }

  // The requests to one path, whatever their query.
  std::vector<testsupport::FakeRequest> To(const std::string& method, const std::string& apiPath) const {
    return rest.RequestsTo(method, "/vesk/rest/api" + apiPath);
  }
  std::vector<std::string> TargetsTo(const std::string& method, const std::string& apiPath) const {
    std::vector<std::string> out;
    for (const auto& r : To(method, apiPath)) out.push_back(r.target);
    return out;
  }
  // Every request except the token fetch of the API session.
  std::vector<testsupport::FakeRequest> ServiceRequests() const {
    std::vector<testsupport::FakeRequest> out;
    for (auto& r : rest.Requests()) {
      if (r.path != "/vesk/rest/api/tokens") out.push_back(r);
    }
    return out;
  }

  std::string Session() const { return home.Read(home.SessionPath("127")); }

  testsupport::FakeRest rest;
  testsupport::FakeStore store{rest};
  testsupport::FakeCatalogue catalogue{rest};
  framee2e::Home home;
};

}  // namespace cmdse2e
