/*
 * Lists the regions as a table of id, code, country and tenant. fetchRegions gets them in a single
 * request, and listRegions feeds that reply to runListing as one page.
 */
#include "cmd/api_session.h"
#include "sdk/api_region.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

support::Result<sdk::RegionList> fetchRegions() {
  return recordOf(NewConsoleClient()->RegionApi->GetRegions(nullptr).Execute());
}

support::Err listRegions() {
  return runListing<sdk::Region>(
      {"ID", "CODE", "COUNTRY", "TENANT"},
      [](const sdk::Region& r) {
        return std::vector<std::string>{r.GetId(), r.GetCode(), r.GetCountry().GetName(), r.GetTenantId()};
      },
      [](const std::string&) { return wholePage(fetchRegions()); });
}

void defineRegionsList(support::cli::Command& cmd) {
  cmd.Long = "This command lists all the regions";
  cmd.RunE = [](support::cli::Command&, const support::cli::ArgList&) { return listRegions(); };
}

}  // namespace veskv2::cmd::vesk
