/*
 * Lists the metadata models with their state and owner id. The define step stores the run
 * function, which passes the headers, a row function and a page function to runListing; the single
 * request happens only when the pager calls the last of these.
 */
#include "cmd/api_session.h"
#include "sdk/api_metadata_model.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err listMetadataModels(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::MetadataModel>(
      {"ID", "NAME", "DESCRIPTION", "STATE", "OWNER"},
      [](const sdk::MetadataModel& m) {
        // The values must keep the order of the headers above, since they are matched by position
        // alone.
        return std::vector<std::string>{m.GetId(), m.GetName(), m.GetDescription(), m.GetState(), m.GetOwnerId()};
      },
      [](const std::string&) {
        return wholePage(recordOf(NewConsoleClient()->MetadataModelApi->GetMetadataModels(nullptr).Execute()));
      });
}

}  // namespace

void defineMetadataModelsList(support::cli::Command& cmd) {
  cmd.Long = "This command lists all the metadata models";
  cmd.RunE = listMetadataModels;
}

}  // namespace veskv2::cmd::vesk
