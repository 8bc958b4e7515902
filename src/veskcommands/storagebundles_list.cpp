/*
 * Lists the storage bundles and offers two ways to fetch them: the full list, or the bundles of
 * one region. Both return the same list type, so a caller can treat them alike.
 */
#include "cmd/api_session.h"
#include "sdk/api_storage_bundle.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

std::string filterOnRegionId;

support::Result<sdk::StorageBundleList> fetchStorageBundles() {
  return recordOf(NewConsoleClient()->StorageBundleApi->GetStorageBundles(nullptr).Execute());
}

// Fetches the full list and filters it here, so it costs the same request as fetchStorageBundles.
// The region is compared by id, not by code; a region without bundles gives an empty list, not an
// error.
support::Result<sdk::StorageBundleList> fetchStorageBundlesForRegion(const std::string& region) {
  auto all = fetchStorageBundles();
  if (!all) return all;
  std::vector<sdk::StorageBundle> kept;
  for (const sdk::StorageBundle& b : all->GetItems()) {
    if (b.GetRegion().GetId() == region) kept.push_back(b);
  }
  sdk::StorageBundleList out;
  out.SetItems(std::move(kept));
  return out;
}

support::Err listStorageBundles() {
  return runListing<sdk::StorageBundle>(
      {"ID", "NAME", "OWNER", "REGION"},
      [](const sdk::StorageBundle& b) {
        // The region is shown by its code, although the filter above works on its id.
        return std::vector<std::string>{b.GetId(), b.GetBundleName(), b.GetOwnerId(), b.GetRegion().GetCode()};
      },
      [](const std::string&) {
        return wholePage(filterOnRegionId.empty() ? fetchStorageBundles() : fetchStorageBundlesForRegion(regionId));
      });
}

void defineStorageBundlesList(support::cli::Command& cmd) {
  filterOnRegionId.clear();
  cmd.Long = "This command lists all the storage bundles id's";
  cmd.RunE = [](support::cli::Command&, const support::cli::ArgList&) { return listStorageBundles(); };
}

}  // namespace veskv2::cmd::vesk
