#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/list.h"
#include "cmd/projectsdata_mounts.h"
#include "cmd/root.h"
#include "support/common/cancel.h"
#include "support/common/signals.h"
#include "support/common/unique_fd.h"
#include "veskcommands/index.h"
#include "veskcommands/lookups.h"
#include "veskcommands/mounts.h"
#include "veskcommands/tree.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr std::string_view allowOtherFlagName = "allow-other";
// The longest wait for the serving process to report its mount.
constexpr std::chrono::seconds mountWait{30};

bool listMounts = false;
bool allowOther = false;

support::Err mountProjectsDataPreRun(support::cli::Command& cmd, const support::cli::ArgList& args) {
  if (listMounts) return std::nullopt;
  if (support::Err err = preRunProjectE(cmd, args)) return err;
  if (args.empty()) return support::Error("Missing argument mount path.");
  if (auto problem = mountPointProblem(args[0])) return support::Error(*problem);
  return std::nullopt;
}

ListPage listMountedProjects(const std::string&) {
  ListPage page;
  for (Mount& m : GetMounts()) page.items.push_back(std::make_shared<Mount>(std::move(m)));
  return page;
}

support::Err startFuseProcessDetached(const std::string& mountPath, bool allowOtherUsers) {
  // From the check of the mount point until the mount is recorded or has
  // failed, a second mount command on it is refused.
  auto claim = claimMountPoint(mountPath);
  if (!claim) return claim.error();
  auto exe = executablePath();
  if (!exe) return support::Error("Error finding the required program. " + exe.error().Text());
  std::vector<std::string> argv = {*exe, "projectdata", "fuse", mountPath, "--" + ProjectIdFlagName, ProjectId};
  std::vector<std::string> env;
  const bool nonWritable = UseNonWritableMode();
  if (nonWritable) {
    argv.insert(argv.end(), {"-s", ServerURL});
    env.push_back("VESKV2_FUSE_API_KEY=" + APIKey);
  }
  if (allowOtherUsers) argv.push_back("--" + std::string(allowOtherFlagName));
  // The serving process leaves the working folder once mounted: a home given
  // relative to it is passed on whole.
  if (const char* home = std::getenv("VESK_CLI_HOME"); home != nullptr && home[0] != '/') {
    env.push_back("VESK_CLI_HOME=" + absoluteFromWorkingFolder(home));
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return support::Error("Error starting the required process. " + std::string(std::strerror(errno)));
  }
  support::UniqueFd statusRead(fds[0]);
  support::UniqueFd statusWrite(fds[1]);
  env.push_back(std::string(statusFdVariable) + "=" + std::to_string(childStatusFd));
  // SIGINT, SIGTERM or SIGHUP before the mount is recorded ends the child and
  // leaves nothing recorded; the run then ends by that signal. The scope
  // stays open until the record is written, so that no signal cuts the write.
  support::CancelToken cancel;
  int pid = -1;
  bool recorded = false;
  {
    support::SignalScope stoppedBySignals(cancel);
    auto started = startDetached(argv, env, statusWrite.get());
    statusWrite.reset();
    if (!started) return support::Error("Error starting the required process. " + started.error().Text());
    pid = *started;
    // The child serves until it is unmounted; it is waited for only until its
    // file system is mounted, and only a mount in place is recorded.
    auto interrupted = [&cancel]() -> support::Err {
      if (cancel.Cancelled()) return cancel.CancelledError("Mount");
      return std::nullopt;
    };
    if (support::Err err = waitUntilMounted(pid, statusRead.get(), mountWait, interrupted)) return err;
    if (!nonWritable && !cancel.Cancelled()) {
      AddMount(mountPath, ProjectId);
      recorded = true;
    }
  }
  // The scope is closed: the token says for good whether a signal came. One
  // that came after the wait ends the child and takes the record back.
  if (cancel.Cancelled()) {
    (void)endChild(pid);
    if (recorded) RemoveMount(mountPath);
    return cancel.CancelledError("Mount");
  }
  return std::nullopt;
}

support::Err mountProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  if (listMounts) {
    if (UseNonWritableMode()) return support::Error("list is not available in non writable mode");
    Headers = {"MOUNTPATH", "PROJECTID"};
    TableTransformer = [](const support::Encodable& item) {
      const auto& m = static_cast<const Mount&>(item);
      return std::vector<std::string>{m.MountPath, m.ProjectId};
    };
    return List(listMountedProjects);
  }
  ProjectReply reply = fetchProjectById(ProjectId);
  if (reply.response && reply.response->statusCode == 404) {
    return support::Error("Project with project id " + ProjectId + " not found");
  }
  // Any other failed read (no reply, or an error status) starts no child.
  if (reply.err) return reply.err;
  return startFuseProcessDetached(args[0], allowOther);
}

}  // namespace

void defineProjectsDataMount(support::cli::Command& cmd) {
  cmd.Long = "This command mounts the project data as a file system directory for a given project";
  cmd.Flags().BoolVar(&listMounts, "list", false, "List currently mounted projects");
  cmd.Flags().BoolVar(&allowOther, allowOtherFlagName, false, "Allow other users to access this project");
  cmd.PreRunE = mountProjectsDataPreRun;
  cmd.RunE = mountProjectsData;
}

}  // namespace veskv2::cmd::vesk
