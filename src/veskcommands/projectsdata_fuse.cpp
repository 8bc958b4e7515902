#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "cmd/api_session.h"
#include "cmd/projectsdata_mounts.h"
#include "cmd/rest_session.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/mounts.h"
#include "veskcommands/tree.h"
#include "veskfs/mount.h"

namespace veskv2::cmd::vesk {
namespace {

bool allowOtherFuse = false;

// How long before its expiry the mount's token is renewed.
constexpr std::chrono::seconds tokenRenewAhead{60};

support::Err fuseProjectsDataPreRun(support::cli::Command& cmd, const support::cli::ArgList& args) {
  (void)preRunProjectE(cmd, args);
  if (args.empty()) return support::Error("Missing argumernt mount path.");
  if (auto problem = mountPointProblem(args[0])) return support::Error(*problem);
  // Without a project every request would fail: nothing is served.
  if (ProjectId.empty()) return support::Error("Project Id is not available.");
  return std::nullopt;
}

support::Err fuseProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  fuse::veskfs::RunReport report;
  // Started by the mount command, which waits for the report: once mounted,
  // what is shared with the caller is let go, so that it can return. Nobody
  // to hear the report: the mount is undone.
  if (const int status = takeStatusFd(); status >= 0) {
    report.mounted = [status] {
      detachFromCaller();
      return reportMounted(status);
    };
    report.refused = [status](const std::string& line) { reportFailure(status, line); };
  }
  // The file system asks the session for its client at each call, within
  // the call's limits; the token is renewed ahead of its expiry, so that the
  // requests seldom wait for a renewal. The session is made at the first
  // call, as a command makes its client at its first request.
  struct Lazy {
    std::once_flag made;
    std::shared_ptr<RestSession> session;
  };
  auto lazy = std::make_shared<Lazy>();
  auto client = [lazy](const fuse::veskfs::Call& call) {
    std::call_once(lazy->made, [&] { lazy->session = NewRunSession(/*forFuse=*/true, tokenRenewAhead); });
    return lazy->session->AuthorizedClient(call.rest);
  };
  // The working folder may change once mounted, and the unmount at the end goes by this path.
  fuse::veskfs::Run(absoluteFromWorkingFolder(args[0]), MountFsName, ProjectId, allowOtherFuse, client, report);
  return std::nullopt;
}

}  // namespace

void defineProjectsDataFuse(support::cli::Command& cmd) {
  cmd.Long = "This command runs a FUSE driver for the project data";
  cmd.Flags().BoolVar(&allowOtherFuse, "allow-other", false, "Allow other users to access this project");
  (void)cmd.Flags().MarkHidden("allow-other");
  cmd.PreRunE = fuseProjectsDataPreRun;
  cmd.RunE = fuseProjectsData;
}

}  // namespace veskv2::cmd::vesk
