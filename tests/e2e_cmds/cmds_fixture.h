#pragma once
// A configured home folder and the fake REST service with its catalogue, for
// running the resource commands end to end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_frame/frame_fixture.h"
#include "support/fake_catalogue.h"
#include "support/fake_rest.h"
#include "support/fake_store.h"

namespace cmdse2e {

inline const std::string B = "\x1b[1m";
inline const std::string R = "\x1b[0m";
inline const std::string HTTP = "Using HTTP...\n";

// The table layout: bold headers padded to the column width, " \t" between
// them; cells padded and followed by a tab; then the item count.
inline std::string Table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(headers.size());
  for (size_t c = 0; c < headers.size(); ++c) {
    widths[c] = headers[c].size();
    for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
  }
  auto padded = [&](const std::string& s, size_t c) { return s + std::string(widths[c] - s.size(), ' '); };
  std::string out;
  for (size_t c = 0; c < headers.size(); ++c)
    out += B + padded(headers[c], c) + R + (c + 1 < headers.size() ? " \t" : "  ");
  out += "\n";
  for (const auto& row : rows) {
    for (size_t c = 0; c < headers.size(); ++c) out += padded(row[c], c) + "\t";
    out += "\n";
  }
  return out + "No of items :  " + std::to_string(rows.size()) + "\n";
}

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
