#pragma once
// A project with data items in the fake store, for the projectdata commands.
#include <string>
#include <vector>

#include "e2e_cmds/cmds_fixture.h"

namespace cmdse2e {

class DataTest : public CmdsTest {
 protected:
  static constexpr const char* P = "prj-1";
  static inline const std::string Data = "/projects/prj-1/data";

  // A command of the projectdata group in project P.
  testsupport::RunResult RunData(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), "projectdata");
    args.insert(args.end(), {"--project-id", P});
    return Run(args, std::move(env));
  }
  // "METHOD target" of every request but the token fetch, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const auto& r : ServiceRequests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

}  // namespace cmdse2e
