#pragma once
// The process's API client pointed at an in-process fake REST service, with
// the API key given as by --x-api-key and a fresh home folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "support/fake_rest.h"
#include "support/process.h"

namespace veskv2::cmd::vesk {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VESK_CLI_HOME", home.path().c_str(), 1);
    setenv("VESK_USE_HTTP", "1", 1);
    unsetenv("VESKV2_X_API_KEY");
    Initialize();
    resetConsoleClient();
    useHTTPPrinted = true;
    ServerURL = rest.HostPort();
    APIKey_FLAG = rest.ApiKey();
  }
  void TearDown() override {
    resetConsoleClient();
    unsetenv("VESK_USE_HTTP");
  }

  testsupport::TempDir home;
  testsupport::FakeRest rest;
};

}  // namespace veskv2::cmd::vesk
