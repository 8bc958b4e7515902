/*
 * Joins the build's version, number and time into one line, which the version command prints when
 * it runs.
 */
#include "cmd/version.h"

#include "utils/output.h"
#include "version/version.h"

namespace veskv2::cmd {

std::string BuildVersion() {
  return "Version: " + version::Version + ", BuildNumber: " + version::BuildNumber +
         ", BuildTime: " + version::BuildTime;
}

std::unique_ptr<support::cli::Command> NewVersionCmd() {
  auto c = std::make_unique<support::cli::Command>();
  c->Use = "version";
  c->Short = "The version of this application";
  c->Long = "The version of this application";
  c->Args = support::cli::NoArgs();
  c->RunE = [](support::cli::Command&, const support::cli::ArgList&) -> support::Err {
    utils::PrintLine({utils::Own(BuildVersion())});
    // Reports success even so: Execute learns of a failed write from FinishOutput and returns
    // status 1.
    return std::nullopt;
  };
  return c;
}

}  // namespace veskv2::cmd
