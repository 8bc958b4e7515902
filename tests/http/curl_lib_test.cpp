/*
 * Checks that libcurl is loaded at run time into a table of entry points, and that commands which
 * send no request start without it. The first test calls entry points but performs no transfer, so
 * no server is needed. The next two hand the loader a library that fails at one of its two stages,
 * opening the file and looking up the symbols. The last runs the program itself and reads the
 * dynamic loader's trace from its standard error.
 */
#include "support/http/curl_lib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace support::http::curl {
namespace {

TEST(CurlLibrary, LoadsOnceWithEveryEntryPoint) {
  std::string why;
  const Api* api = Load(&why);
  ASSERT_NE(api, nullptr) << why;
  // A second call hands back the same table, and the place for the reason may then be null.
  EXPECT_EQ(Load(nullptr), api);
  CURL* h = api->easyInit();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(api->easySetopt(h, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
  long status = -1;
  EXPECT_EQ(api->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  // No transfer has run on this handle, so the code is 0; starting from -1 shows that the call
  // wrote it.
  EXPECT_EQ(status, 0);
  api->easyReset(h);
  api->easyCleanup(h);
  curl_slist* list = api->slistAppend(nullptr, "A: b");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "A: b");
  api->slistFreeAll(list);
  EXPECT_STREQ(api->easyStrerror(CURLE_OK), "No error");
}

TEST(CurlLibrary, MissingLibraryIsAClearError) {
  std::string why;
  EXPECT_EQ(LoadFrom("libcurl-absent.so.4", &why), nullptr);
  EXPECT_EQ(why.rfind("libcurl could not be loaded: ", 0), 0u) << why;
  EXPECT_NE(why.find("libcurl-absent.so.4"), std::string::npos) << why;
}

TEST(CurlLibrary, LibraryWithoutTheEntryPointsIsAClearError) {
  std::string why;
  // The C library opens without trouble but exports no curl function, so the failure comes from
  // the symbol look-up and names the symbol that was missed.
  EXPECT_EQ(LoadFrom("libc.so.6", &why), nullptr);
  EXPECT_EQ(why, "libcurl could not be loaded: no symbol curl_global_init");
}

// Commands that send nothing load neither the network nor the file-system
// libraries, nor any shared C++ library (which would bring the shared C++
// runtime and its relocations into every start).
TEST(CurlLibrary, NotLoadedByCommandsThatSendNothing) {
#ifdef VESK_SANITIZERS
  GTEST_SKIP() << "the " VESK_SANITIZERS " build links libssl and libfuse as shared libraries, loaded at start-up";
#endif
  testsupport::TempDir home;
  std::filesystem::create_directory(home.path() + "/.veskv2");
  const std::string config = home.path() + "/.veskv2/config.yaml";
  testsupport::WriteFile(config, "server-url: 127.0.0.1:9\nx-api-key: k\n");
  std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::vector<std::vector<std::string>> commands = {{"--version"}, {"config", "get"}};
  for (const auto& args : commands) {
    testsupport::RunOptions opts;
    opts.env = {{"VESK_CLI_HOME", home.path()}, {"LD_DEBUG", "libs"}};
    auto r = testsupport::RunVeskv2(args, opts);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // LD_DEBUG=libs makes the loader report its library searches on standard error. Without this
    // check the absences below would also hold if no trace had been written.
    ASSERT_NE(r.err.find("libc.so.6"), std::string::npos) << "no loader trace: " << r.err;
    for (const char* lib : {"libcurl", "libssl", "libfuse", "libstdc++", "libtinyxml2"}) {
      EXPECT_EQ(r.err.find(lib), std::string::npos) << args[0] << " loads " << lib;
    }
  }
}

}  // namespace
}  // namespace support::http::curl
