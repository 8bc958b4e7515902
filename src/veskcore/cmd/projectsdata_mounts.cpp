/*
 * Keeps the session's list of mounts and compares it with what the host has mounted. AddMount and
 * RemoveMount read the session again, change ProjectDataMounts and write the whole list back
 * through writeConfig. The queries take the host's side from fuseMounts, which parses the mount
 * table afresh on each call. Paths are brought to one form by absoluteMountPath before they are
 * compared as text, while projectMountHolding goes by device number instead.
 */
#include "cmd/projectsdata_mounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

#include "cmd/root.h"
#include "support/json/json.h"
#include "support/registry/registry.h"

namespace veskv2::cmd {
namespace {

constexpr std::string_view separator = "/:";

// Octal escapes of the mount table (\040 for a blank) undone.
std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits in one byte: \377 is 255, and \040 is 4 *
    // 8 = 32, a blank. A backslash without three such digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The session's list as the session file holds it now.
void reloadMounts() {
  auto& session = SessionConfig();
  // Without a session file there is nothing to read again, and the list in memory stays as it is.
  if (session.ConfigFile().empty()) return;
  (void)session.ReadInConfig();
  // Replaces the list in memory, so a change not yet written is lost; callers therefore reload
  // first and edit afterwards.
  ProjectDataMounts = session.GetStringSlice(ProjectDataMountsKey);
}

}  // namespace

support::Result<std::string> Mount::EncodeJson() const {
  support::json::Writer w;
  w.BeginObject().Key("mount-path").String(MountPath).Key("project-id").String(ProjectId).EndObject();
  return w.Take();
}

support::Result<support::yaml::Node> Mount::EncodeYaml() const {
  support::yaml::Node n = support::yaml::Node::Map();
  n.map.emplace_back("mount-path", support::yaml::Node::Str(MountPath));
  n.map.emplace_back("project-id", support::yaml::Node::Str(ProjectId));
  return n;
}

bool splitMountEntry(const std::string& entry, std::string& mountPath, std::string& projectId) {
  // The last separator counts, so a mount path may itself contain "/:". "/mnt/a/:p1" splits into
  // "/mnt/a" and "p1".
  size_t at = entry.rfind(separator);
  if (at == std::string::npos) return false;
  mountPath.assign(entry, 0, at);
  projectId.assign(entry, at + separator.size());
  // "/:p1" has nothing before its separator and means the root. AddMount writes the root as
  // "//:p1", which splits to "/" without this step.
  if (mountPath.empty()) mountPath.assign(1, '/');
  return true;
}

bool checkMountPointExists(const std::string& mountPath) {
  DIR* dir = ::opendir(mountPath.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  // One real entry settles it, so a large folder is not read to its end. An empty folder gives
  // false, which is why GetMounts also asks the mount table.
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    found = true;
    break;
  }
  ::closedir(dir);
  return found;
}

namespace {

// One FUSE file system of the host's mount table.
struct FuseMount {
  std::string device;  // "major:minor"
  std::string point;
  std::string source;
};

// The FUSE file systems in the host's mount table.
std::vector<FuseMount> fuseMounts() {
  std::vector<FuseMount> out;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  // If the table cannot be opened, the loop does not run and no mounts are reported.
  while (std::getline(table, line)) {
    // id parent major:minor root mountpoint options... - fstype source superoptions
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      fields.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    if (fields.size() < 5) continue;
    // The number of optional fields varies, so the type is found from the lone "-". In "36 25 0:45
    // / /mnt/a rw shared:1 - fuse.x src rw" the device is field 2, the mount point field 4, the
    // dash field 7, the type field 8 and the source field 9.
    for (size_t i = 5; i + 1 < fields.size(); ++i) {
      if (fields[i] == "-") {
        // A prefix test, so "fuse", "fuseblk" and types such as "fuse.x" all match.
        if (fields[i + 1].rfind("fuse", 0) == 0) {
          out.push_back({fields[2], unescapeMountField(fields[4]),
                         i + 2 < fields.size() ? unescapeMountField(fields[i + 2]) : std::string()});
        }
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> fuseMountPoints() {
  std::vector<std::string> out;
  for (FuseMount& m : fuseMounts()) out.push_back(std::move(m.point));
  return out;
}

// A FUSE mount at path whose serving process answers: one that has gone
// answers every request with ENOTCONN.
bool answeringFuseMount(const std::string& path) {
  struct stat st {};
  // The table is asked first, because stat alone would also succeed on an ordinary folder.
  return isFuseMountPoint(path) && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool isFuseMountPoint(const std::string& path) {
  // The path is cleaned as text only and symbolic links are not resolved, so a path that reaches
  // the mount through a link does not match.
  const std::string wanted = absoluteMountPath(path);
  for (const std::string& point : fuseMountPoints()) {
    if (point == wanted) return true;
  }
  return false;
}

std::string fuseMountHolding(const std::string& path) {
  const std::string wanted = absoluteMountPath(path);
  std::string best;
  for (const std::string& point : fuseMountPoints()) {
    // The slash test keeps "/mnt/a" from holding "/mnt/ab". The root needs its own case, since no
    // second slash follows it in a cleaned path.
    const bool holds =
        point == wanted || point == "/" ||
        (wanted.size() > point.size() && wanted.compare(0, point.size(), point) == 0 && wanted[point.size()] == '/');
    // The longest mount point is the innermost one: for "/mnt/a/b/c", "/mnt/a/b" wins over
    // "/mnt/a".
    if (holds && point.size() > best.size()) best = point;
  }
  return best;
}

std::vector<Mount> GetMounts() {
  std::vector<Mount> out;
  for (const std::string& entry : ProjectDataMounts) {
    std::string path;
    std::string project;
    if (!splitMountEntry(entry, path, project)) continue;
    // Either sign of life is enough: an empty mount lists nothing but still answers. Entries that
    // fail both are left out of the result but stay in ProjectDataMounts.
    if (checkMountPointExists(path) || answeringFuseMount(path)) out.emplace_back(path, project);
  }
  return out;
}

std::string projectMountHolding(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  // Written as "major:minor" to match the mount table's device field. stat follows symbolic links,
  // so this also finds the mount behind a link.
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  for (FuseMount& m : fuseMounts()) {
    if (m.device == device && m.source == MountFsName) return std::move(m.point);
  }
  return "";
}

int indexOf(const std::vector<std::string>& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return static_cast<int>(i);
  }
  return -1;
}

std::string absoluteMountPath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char buf[4096];
    // If the working directory cannot be read, a relative path is treated as starting at the root:
    // "a/b" becomes "/a/b".
    if (::getcwd(buf, sizeof buf) != nullptr) {
      std::string cwd(buf);
      cwd.push_back('/');
      full = cwd.append(full);
    }
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root is dropped. From /home/u, "../x/./y/" removes u, skips the dot and the
      // empty last part, and gives "/home/x/y".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    out.push_back('/');
    out.append(p);
  }
  return out.empty() ? "/" : out;
}

void AddMount(const std::string& mountPoint, const std::string& projectId) {
  reloadMounts();
  std::string entry = absoluteMountPath(mountPoint);
  entry.append(separator).append(projectId);
  // The whole entry is compared, so the same path with another project is added as a second entry;
  // RemoveMount merges such entries when it next runs.
  if (indexOf(ProjectDataMounts, entry) != -1) return;
  ProjectDataMounts.push_back(std::move(entry));
  writeConfig();
}

void RemoveMount(const std::string& mountPath) {
  reloadMounts();
  const std::string gone = absoluteMountPath(mountPath);
  std::vector<std::string> kept;
  std::map<std::string, size_t> entryOf;  // mount path -> its entry in kept
  for (const std::string& entry : ProjectDataMounts) {
    std::string path;
    std::string project;
    if (!splitMountEntry(entry, path, project)) {
      // Text without a separator is not understood here but is kept, once, rather than dropped.
      if (indexOf(kept, entry) == -1) kept.push_back(entry);
      continue;
    }
    const std::string full = absoluteMountPath(path);
    if (full == gone) continue;
    // The entries of one mount path collapse into one, with the project of the last.
    auto [it, first] = entryOf.try_emplace(full, kept.size());
    if (first) {
      kept.push_back(entry);
    } else {
      // The later entry takes the earlier one's place, so the order holds: /a with p1, /b with p2,
      // /a with p3 becomes /a with p3, /b with p2.
      kept[it->second] = entry;
    }
  }
  ProjectDataMounts = std::move(kept);
  writeConfig();
}

void writeConfig() {
  auto& session = SessionConfig();
  session.Set(ProjectDataMountsKey, ProjectDataMounts);
  (void)session.WriteConfig();
}

}  // namespace veskv2::cmd
