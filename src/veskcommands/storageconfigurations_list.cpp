/*
 * Lists the storage configurations with their status, owner and region. The run function gives
 * runListing the column names, a function that makes a row from a configuration, and one that
 * fetches the whole list in a single request.
 */
#include "cmd/api_session.h"
#include "sdk/api_storage_configuration.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err listStorageConfigurationsId(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::StorageConfigurationWithDetails>(
      {"ID", "NAME", "DESCRIPTION", "STATUS", "OWNER", "REGION"},
      [](const sdk::StorageConfigurationWithDetails& c) {
        // The values must stay in the order of the column names above.
        return std::vector<std::string>{c.GetId(),     c.GetName(),    c.GetDescription(),
                                        c.GetStatus(), c.GetOwnerId(), c.GetRegion().GetCode()};
      },
      [](const std::string&) {
        return wholePage(
            recordOf(NewConsoleClient()->StorageConfigurationApi->GetStorageConfigurations(nullptr).Execute()));
      });
}

}  // namespace

void defineStorageConfigurationsList(support::cli::Command& cmd) {
  cmd.Long = "This command lists all the storage configurations";
  cmd.RunE = listStorageConfigurationsId;
}

}  // namespace veskv2::cmd::vesk
