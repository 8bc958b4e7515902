/*
 * Starts a copy of project data and then follows the batch that the start call returns. The flag
 * variables are file-level state: the define function binds them to the command line, and the run
 * function reads them once the flags are parsed. The polling settings are shared in the same way
 * between flag registration and the follow-up.
 */
#include <string>

#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

std::string sourceProjectId;
std::string destinationFolder;
bool copyUserTags = false;
bool copyTechnicalTags = false;
bool copyInstrumentInfo = false;
std::string actionOnExist;
BatchPolling polling{.progress = "Copying", .sleep = {}};

support::Err copyProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  // The three bools sit side by side and so do several strings, so a swapped pair would still
  // compile; keep this order in step with the declaration.
  auto batch = copyProjectData(args[0], sourceProjectId, destinationFolder, copyUserTags, copyTechnicalTags,
                               copyInstrumentInfo, actionOnExist);
  if (!batch) return batch.error();
  // The batch is moved out here and must not be read afterwards; an error from the start call has
  // already returned, so there is one to move.
  return followBatch<sdk::ProjectDataCopyBatch>(std::move(*batch), polling, getProjectDataCopyBatch);
}

}  // namespace

void defineProjectsDataCopy(support::cli::Command& cmd) {
  cmd.Long =
      "This command copies data between projects. Use data id or a combination of path and --source-project-id to "
      "identify the source data. By default, the root folder of your current project will be used as destination. "
      "If you want to specify a destination, use --destination-folder to specify the destination path or folder id.";
  cmd.RunE = copyProjectsData;
  auto& f = cmd.Flags();
  f.StringVar(&sourceProjectId, "source-project-id", "",
              "project ID from where the data needs to be copied, mandatory when using source path notation");
  f.StringVar(&destinationFolder, "destination-folder", "",
              "folder id or path to where you want to copy the data, default root of project");
  f.BoolVar(&copyUserTags, "copy-user-tags", false, "copy user tags form source data to destination data");
  f.BoolVar(&copyTechnicalTags, "copy-technical-tags", false,
            "copy technical tags form source data to destination data");
  f.BoolVar(&copyInstrumentInfo, "copy-instrument-info", false,
            "copy instrument info form source data to destination data");
  // Without the flag "SKIP" is sent; a given value reaches copyProjectData exactly as typed.
  f.StringVar(&actionOnExist, "action-on-exist", "SKIP",
              "what to do when a file or folder with the same name already exists: OVERWRITE|SKIP|RENAME");
  batchPollingFlags(cmd, polling);
}

}  // namespace veskv2::cmd::vesk
