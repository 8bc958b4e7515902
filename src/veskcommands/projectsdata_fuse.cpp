#include <string>

#include "cmd/api_session.h"
#include "cmd/projectsdata_mounts.h"
#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/mounts.h"
#include "veskcommands/tree.h"
#include "veskfs/mount.h"

namespace veskv2::cmd::vesk {
namespace {

bool allowOtherFuse = false;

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
  // The working folder may change once mounted, and the unmount at the end goes by this path.
  // The file system asks for the session's client at each call, which renews an expired token.
  fuse::veskfs::Run(absoluteFromWorkingFolder(args[0]), MountFsName, ProjectId, allowOtherFuse, NewConsoleClientForFuse,
                    report);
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
