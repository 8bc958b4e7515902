/*
 * Unmounts project data, either at the path given by flag or at every path recorded for the
 * current project. The recorded paths are used only when no path was given and the configuration
 * file exists. If nothing was unmounted, the run prints candidate paths from the system's mount
 * table instead of returning an error.
 */
#include <sys/stat.h>

#include <set>
#include <string>
#include <string_view>

#include "cmd/projectsdata_mounts.h"
#include "cmd/root.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/mounts.h"

namespace veskv2::cmd::vesk {
namespace {

// The most of the mount table's listing that is shown.
constexpr size_t maxMountListing = size_t{1} << 20;

std::string mountPoint;

bool hasConfigFile() {
  struct stat st {};
  return !ConfigFile.empty() && ::stat(ConfigFile.c_str(), &st) == 0;
}

support::Err unmount(const std::string& mountPath) {
  // The "--" ends the options, so a path that begins with a dash is still taken as a path.
  auto pid = startProcess({"fusermount3", "-u", "--", mountPath});
  if (!pid) return support::Error("Unmount failed to start " + pid.error().Text());
  auto code = waitProcess(*pid);
  if (!code) return support::Error("Unmount failed " + code.error().Text());
  if (*code != 0) return support::Error("Unmount failed with exit code " + std::to_string(*code));
  // The record goes only after a zero exit code, so a failed unmount stays listed and can be tried
  // again.
  if (hasConfigFile()) RemoveMount(mountPath);
  return std::nullopt;
}

support::Err unmountProjectsData(support::cli::Command&, const support::cli::ArgList&) {
  bool unmounted = false;
  if (!mountPoint.empty()) {
    // An empty Err means success. A failure leaves the flag false, which leads to the listing
    // below.
    if (!unmount(mountPoint)) {
      utils::PrintLine({"Path: ", utils::Outside(mountPoint), " was unmounted."});
      unmounted = true;
    }
  } else if (hasConfigFile()) {
    // The set drops repeats, so a path recorded twice is unmounted once. Gathering finishes before
    // the first unmount changes the records.
    std::set<std::string> paths;
    for (const std::string& entry : std::vector<std::string>(ProjectDataMounts)) {
      std::string path;
      std::string project;
      if (splitMountEntry(entry, path, project) && project == ProjectId) paths.insert(path);
    }
    for (const std::string& path : paths) {
      if (!unmount(path)) {
        utils::PrintLine(
            {"Project with identifier ", utils::Outside(ProjectId), " was unmounted from ", utils::Outside(path), "."});
        unmounted = true;
      }
    }
  }
  if (!unmounted) {
    utils::PrintLine({"No unmount executed"});
    auto listing = captureOutput({"sh", "-c", "mount | grep VESK-FS"}, maxMountListing);
    if (listing && !listing->empty()) {
      utils::PrintLine({"Possible paths to unmount with directory-path flag:"});
      // The mount table's lines, each shown on its own.
      std::string_view rest = *listing;
      while (!rest.empty()) {
        // Without a final newline, find gives npos: substr then takes all that is left and rest
        // becomes empty, which ends the loop.
        const size_t end = rest.find('\n');
        utils::PrintLine({utils::Outside(rest.substr(0, end))});
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
    } else {
      utils::PrintLine({"There are no paths to unmount"});
    }
  }
  return std::nullopt;
}

}  // namespace

void defineProjectsDataUnmount(support::cli::Command& cmd) {
  cmd.Long = "This command unmounts previously mounted project data";
  cmd.Flags().StringVar(&mountPoint, "directory-path", "", "Set path to unmount");
  cmd.RunE = unmountProjectsData;
}

}  // namespace veskv2::cmd::vesk
