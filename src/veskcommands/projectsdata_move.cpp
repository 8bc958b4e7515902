/*
 * Starts a batch that moves one piece of data between projects, then hands that batch to the
 * shared polling code, which follows its progress. The flag variables are bound when the command
 * is defined and hold the parsed values by the time the run function reads them.
 */
#include <string>

#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

std::string moveSourceProjectId;
std::string moveDestinationFolder;
BatchPolling polling{.progress = "Moving", .sleep = {}};

support::Err moveProjectsData(support::cli::Command&, const support::cli::ArgList& args) {
  // The source project and destination go along as given, so an absent flag arrives as an empty
  // string.
  auto batch = moveProjectData(args[0], moveSourceProjectId, moveDestinationFolder);
  if (!batch) return batch.error();
  // The batch reader is passed uncalled, for the poller to use with this batch type.
  return followBatch<sdk::ProjectDataMoveBatch>(std::move(*batch), polling, getProjectDataMoveBatch);
}

}  // namespace

void defineProjectsDataMove(support::cli::Command& cmd) {
  cmd.Long =
      "This command moves data between projects. Use data id or a combination of path and --source-project-id to "
      "identify the source data. By default, the root folder of your current project will be used as destination. "
      "If you want to specify a destination, use --destination-folder to specify the destination path or folder id.";
  cmd.RunE = moveProjectsData;
  auto& f = cmd.Flags();
  f.StringVar(&moveSourceProjectId, "source-project-id", "",
              "project ID from where the data needs to be moved, mandatory when using source path notation");
  f.StringVar(&moveDestinationFolder, "destination-folder", "",
              "folder id or path to where you want to move the data, default root of project");
  batchPollingFlags(cmd, polling);
}

}  // namespace veskv2::cmd::vesk
