/*
 * Creates a file or folder entry in the current project from a name argument and the flags, then
 * outputs the created item. The input checks run before the request, so the first one that fails
 * ends the command with nothing created.
 */
#include <string>

#include "cmd/group.h"
#include "cmd/root.h"
#include "support/common/ascii.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

std::string dataType;
std::string folderId;
std::string folderPath;
std::string format;

support::Err createData(support::cli::Command&, const support::cli::ArgList& args) {
  // Upper-cased before the check, so that "folder" is accepted as FOLDER; the request gets this
  // same upper-cased value, not the raw flag.
  const std::string type = support::ToUpperAscii(dataType);
  if (support::Err e = utils::ContainsForField({"FILE", "FOLDER"}, type, "Data type")) return e;
  if (support::Err e = checkItemName(args[0])) return e;
  if (support::Err e = checkPlatformPath(folderPath)) return e;
  // The format gets no check here beyond upper-casing: "bam" is sent as "BAM", and an unset flag
  // as an empty string.
  auto created = createProjectsData(ProjectId, args[0], type, folderId, folderPath, support::ToUpperAscii(format));
  if (!created) return created.error();
  Output(&*created);
  return std::nullopt;
}

}  // namespace

void defineProjectsDataCreate(support::cli::Command& cmd) {
  cmd.Long = "This command creates a data on a project. It takes name of file/folder as an argument";
  cmd.RunE = createData;
  auto& f = cmd.Flags();
  f.StringVar(&dataType, "data-type", "", "(*) Data type : FILE or FOLDER");
  f.StringVar(&folderId, "folder-id", "", "Id of the folder");
  f.StringVar(&folderPath, "folder-path", "", "Folder path under which the new project data will be created.");
  f.StringVar(&format, "format", "", "Only allowed for file, sets the format of the file.");
}

}  // namespace veskv2::cmd::vesk
