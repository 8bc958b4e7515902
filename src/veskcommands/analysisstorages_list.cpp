/*
 * Lists the analysis storages by id, name and owner id. The define step only stores the long text
 * and run function; once run, the command makes one request and hands its whole reply to the
 * cursor pager as a single page.
 */
#include "cmd/api_session.h"
#include "sdk/api_analysis_storage.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err listAnalysisStorages(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::AnalysisStorageV3>(
      {"ID", "NAME", "OWNER"},
      [](const sdk::AnalysisStorageV3& s) {
        return std::vector<std::string>{s.GetId(), s.GetName(), s.GetOwnerId()};
      },
      [](const std::string&) {
        // The token parameter goes unused: wholePage sets no next-page token, so there is no
        // second page to ask for.
        return wholePage(
            recordOf(NewConsoleClient()->AnalysisStorageApi->GetAnalysisStorageOptions(nullptr).Execute()));
      });
}

}  // namespace

void defineAnalysisStoragesList(support::cli::Command& cmd) {
  cmd.Long = "This command lists all the analysis storage id's";
  cmd.RunE = listAnalysisStorages;
}

}  // namespace veskv2::cmd::vesk
