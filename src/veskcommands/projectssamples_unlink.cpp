/*
 * Removes data items from a sample, one service call for each --data-id value. The sample is given
 * by its id as the first argument, and its data ids come from the variable that the flag fills.
 */
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_sample.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "veskcommands/index.h"

namespace veskv2::cmd::vesk {
namespace {

std::vector<std::string> unlinkDataIds;

// Stops at the first failure; the data unlinked before it stay unlinked.
support::Err unlinkProjectSample(support::cli::Command&, const support::cli::ArgList& args) {
  // The ids are handled in the order of the list and each reply is checked before the next call.
  // After a failure the remaining ids are not tried; an empty list makes no call and succeeds.
  for (const std::string& dataId : unlinkDataIds) {
    auto reply =
        NewConsoleClient()->ProjectSampleApi->UnlinkDataFromSample(nullptr, ProjectId, args[0], dataId).Execute();
    if (support::Err e = utils::HandleApiErr(reply.response.get(), reply.err)) return e;
  }
  return std::nullopt;
}

}  // namespace

void defineProjectSamplesUnlink(support::cli::Command& cmd) {
  cmd.Long = "This command removes data from a project sample. Argument is the id of the project sample";
  cmd.RunE = unlinkProjectSample;
  cmd.Flags().StringArrayVar(&unlinkDataIds, "data-id", {},
                             "(*) Data id of the data that will be removed from the project sample. Add flag multiple "
                             "times for multiple values.");
}

}  // namespace veskv2::cmd::vesk
