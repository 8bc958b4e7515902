#pragma once
// The session's list of mounts: one entry per started mount, stored under
// ProjectDataMountsKey as the mount path, "/:" and the project id.
#include <string>
#include <vector>

#include "support/common/encodable.h"

namespace veskv2::cmd {

// The file-system name of this program's mounts, shown in the host's mount table.
inline constexpr const char* MountFsName = "VESK-FS";

// One started mount, as listed ("mount-path", "project-id").
class Mount final : public support::Encodable {
 public:
  Mount(std::string mountPath, std::string projectId)
      : MountPath(std::move(mountPath)), ProjectId(std::move(projectId)) {}
  support::Result<std::string> EncodeJson() const override;
  support::Result<support::yaml::Node> EncodeYaml() const override;

  std::string MountPath;
  std::string ProjectId;
};

// The entry's mount path and project id; false for a text without "/:".
bool splitMountEntry(const std::string& entry, std::string& mountPath, std::string& projectId);

// The entries whose mount point is live, in the session's order: it lists an
// entry, or the host's mount table shows a FUSE mount there that answers (a
// mount whose serving process has gone does not).
std::vector<Mount> GetMounts();

// Records a mount (the mount point made absolute) unless the same entry is
// there already; the session's current list is read again first.
void AddMount(const std::string& mountPoint, const std::string& projectId);
// Drops every entry of the mount path (made absolute) and writes the session.
void RemoveMount(const std::string& mountPath);

// True when the path opens as a folder and lists at least one entry besides
// "." and "..".
bool checkMountPointExists(const std::string& mountPath);
// True when the host's mount table has a FUSE file system mounted at path.
bool isFuseMountPoint(const std::string& path);
// The mount point of the host's mount table's innermost FUSE mount that holds
// path (path itself or a folder above it, both made absolute), or empty.
std::string fuseMountHolding(const std::string& path);
// The mount point of the mount of this program (MountFsName) whose file
// system holds path, found by the device of path; empty for any other.
std::string projectMountHolding(const std::string& path);

// The position of the entry equal to text, or -1.
int indexOf(const std::vector<std::string>& list, const std::string& text);

// The path made absolute against the working directory and lexically cleaned.
std::string absoluteMountPath(const std::string& path);

// Writes ProjectDataMounts into the session; a failure is ignored.
void writeConfig();

}  // namespace veskv2::cmd
