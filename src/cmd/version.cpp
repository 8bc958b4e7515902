/*
 * Supplies the version command and the text it prints. BuildVersion joins the three build values
 * without a line end, and the command adds one.
 */
#include "cmd/version.h"

#include <cstdio>

#include "version/version.h"

namespace veskv2::cmd {

std::string BuildVersion() {
  return "Version: " + version::Version + ", BuildNumber: " + version::BuildNumber +
         ", BuildTime: " + version::BuildTime;
}

std::unique_ptr<support::cli::Command> NewVersionCmd() {
  return std::make_unique<support::cli::Command>(support::cli::CommandSpec{
      .Use = "version",
      .Short = "The version of this application",
      .Long = "The version of this application",
      .Args = support::cli::NoArgs(),
      .RunE = [](support::cli::Command&, const support::cli::ArgList&) -> support::Err {
        // The newline is added here so that other callers of BuildVersion get the bare text;
        // returning nullopt reports success.
        std::string line = BuildVersion() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        return std::nullopt;
      },
  });
}

}  // namespace veskv2::cmd
