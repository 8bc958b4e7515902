/*
 * Prints the status of one folder upload session, fetched with a single request that three command
 * arguments identify.
 */
#include "cmd/api_session.h"
#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err folderUploadSessionProjectData(support::cli::Command&, const support::cli::ArgList& args) {
  // Each one names a segment of the request's path.
  for (const std::string& arg : args) {
    if (arg.empty()) return support::Error("The project id, data id and folder upload session id must not be empty");
  }
  // The arguments count by position: project id, data id, session id. The project is thus named on
  // the command line, where the sibling commands use ProjectId, and swapped arguments would simply
  // address something else.
  auto session = recordOf(
      NewConsoleClient()->ProjectDataApi->GetFolderUploadSession(nullptr, args[0], args[1], args[2]).Execute());
  if (!session) return session.error();
  utils::PrintLine({"Status of upload sessions :  ", utils::Outside(session->GetStatus())});
  return std::nullopt;
}

}  // namespace

void defineProjectsDataFolderUploadSession(support::cli::Command& cmd) {
  cmd.Long = "This command fetches the details a folder upload";
  cmd.RunE = folderUploadSessionProjectData;
}

}  // namespace veskv2::cmd::vesk
