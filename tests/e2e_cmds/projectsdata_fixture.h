#pragma once
// A project with data items in the fake store, for the projectdata commands.
#include <string>
#include <vector>

#include "e2e_cmds/cmds_fixture.h"
#include "support/term/term.h"

namespace cmdse2e {

// Whether out holds a control character (or a byte that is no UTF-8) other
// than the line breaks, tabs and carriage returns that lay it out and the
// bold sequences of table headers.
inline bool HasRawControls(std::string out) {
  for (const std::string& own : {B, R}) {
    for (size_t at; (at = out.find(own)) != std::string::npos;) out.erase(at, own.size());
  }
  std::erase_if(out, [](char c) { return c == '\n' || c == '\t' || c == '\r'; });
  return support::term::EscapeControls(out) != out;
}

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
