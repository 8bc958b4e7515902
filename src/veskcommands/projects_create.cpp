/*
 * Creates a project from a name and flags, and prints the record the server returns. The flags
 * fill the variables at the top, and createProject turns them into one request body. A region or
 * storage bundle left empty is settled first: the only one available is taken, otherwise a listing
 * is shown and the user is asked for an id. The region has to come first, because the bundles are
 * fetched for it.
 */
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/group.h"
#include "sdk/api_project.h"
#include "sdk/client.h"
#include "support/common/ascii.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

// Unlike the variables below, this one has external linkage, so its name is shared across the
// program. It is written by the --region flag and, when that is empty, by createProject.
std::string regionId;

namespace {

std::string projectName;
std::string shortDescription;
std::string information;
std::string owner;
std::string billingMode;
bool dataSharing = false;
std::vector<std::string> technicalTags;
std::vector<std::string> userTags;
std::string storageBundleId;
std::string metadataModelId;
std::string storageConfigurationId;
std::string storageConfigurationSubfolder;

// A listing shown before a question: its REST error is printed by the pager,
// any other failure here; neither stops the choice.
void showListing(support::Err (*listing)()) {
  // listing is a plain function without parameters, so any filter it needs must be set beforehand
  // in a shared variable.
  support::Err e = listing();
  if (e && e->As<RestErrorPrinted>() == nullptr) utils::PrintlnError(e->Text());
}

// Returns the id of the region to use: an error when there is none, the single one without a
// question, or the user's answer when there are several.
support::Result<std::string> selectRegion() {
  auto regions = fetchRegions();
  if (!regions) return regions.error();
  const auto& items = regions->GetItems();
  if (items.empty()) return support::Error("There are no regions available. Creation project is not possible.");
  if (items.size() == 1) return items[0].GetId();
  showListing(listRegions);
  return utils::GetStandardInput("Please enter the id of the region you want to use : ");
}

// Works as selectRegion does, but over the bundles of one region.
support::Result<std::string> selectStorageBundle(const std::string& region) {
  auto bundles = fetchStorageBundlesForRegion(region);
  if (!bundles) return bundles.error();
  const auto& items = bundles->GetItems();
  if (items.empty()) {
    return support::Error("There are no storagebundles available. Creation project is not possible.");
  }
  if (items.size() == 1) return items[0].GetId();
  // The listing takes no argument, so the region reaches it through this shared variable, which is
  // set before the listing runs.
  filterOnRegionId = region;
  showListing(listStorageBundles);
  return utils::GetStandardInput("Please enter the storage bundle you want to use : ");
}

support::Err createProject(support::cli::Command&, const support::cli::ArgList& args) {
  projectName = args[0];
  if (regionId.empty()) {
    auto chosen = selectRegion();
    if (!chosen) return chosen.error();
    regionId = std::move(*chosen);
  }
  // By now regionId is filled, either by the flag or by the choice above.
  if (storageBundleId.empty()) {
    auto chosen = selectStorageBundle(regionId);
    if (!chosen) return chosen.error();
    storageBundleId = std::move(*chosen);
  }

  // The billing mode is put in upper case, so "project" on the command line is sent as "PROJECT".
  sdk::CreateProject body =
      sdk::NewCreateProject(projectName, regionId, support::ToUpperAscii(billingMode), dataSharing, storageBundleId);
  // Optional values are set only when given, so that an empty flag is not sent as an empty value.
  if (!shortDescription.empty()) body.SetShortDescription(shortDescription);
  if (!information.empty()) body.SetInformation(information);
  if (!owner.empty()) body.SetProjectOwnerId(owner);
  // The tag object is attached when at least one list has values, and a list without values is
  // left at its default within it.
  if (!technicalTags.empty() || !userTags.empty()) {
    sdk::ProjectTag tags = sdk::NewProjectTagWithDefaults();
    if (!technicalTags.empty()) tags.SetTechnicalTags(technicalTags);
    if (!userTags.empty()) tags.SetUserTags(userTags);
    body.SetTags(std::move(tags));
  }
  if (!metadataModelId.empty()) body.SetMetadataModelId(metadataModelId);
  // The subfolder belongs to the storage configuration and is sent only together with its id.
  if (!storageConfigurationId.empty()) {
    body.SetStorageConfigurationId(storageConfigurationId);
    body.SetStorageConfigurationSubfolder(storageConfigurationSubfolder);
  }

  auto reply = NewConsoleClient()->ProjectApi->CreateProject(nullptr).CreateProject(std::move(body)).Execute();
  if (support::Err e = apiErr(reply)) return e;
  Output(&reply.record);
  return std::nullopt;
}

}  // namespace

// Binds each flag to the variable that createProject reads. The empty defaults of --region and
// --storage-bundle are what lead to the automatic choice or the question.
void defineProjectsCreate(support::cli::Command& cmd) {
  cmd.Long = "This command creates a project.";
  cmd.RunE = createProject;
  auto& f = cmd.Flags();
  f.StringVar(&shortDescription, "short-descr", "", "Short pipelineDescription of the project");
  f.StringVar(&information, "info", "", "Info about the project");
  f.StringVar(&owner, "owner", "", "Owner of the project. Default is the current user");
  f.StringVar(&regionId, "region", "",
              "Region of the project. When not specified : takes a default when there is only 1 region, else a "
              "choice will be given.");
  f.StringVar(&billingMode, "billing-mode", "PROJECT", "Billing mode , defaults to PROJECT");
  f.BoolVar(&dataSharing, "data-sharing", false,
            "Indicates whether the data and samples created in this project can be linked to other Projects. This "
            "flag needs no value, adding it sets the value to true.");
  f.StringArrayVar(&technicalTags, "technical-tag", {},
                   "Technical tags for this project. Add flag multiple times for multiple values.");
  f.StringArrayVar(&userTags, "user-tag", {},
                   "User tags for this project. Add flag multiple times for multiple values.");
  f.StringVar(&storageBundleId, "storage-bundle", "",
              "Id of the storage bundle. When not specified : takes a default when there is only 1 bundle, else a "
              "choice will be given. ");
  f.StringVar(&metadataModelId, "metadata-model", "", "Id of the metadata model. ");
  f.StringVar(&storageConfigurationId, "storage-config", "",
              "An optional storage configuration id to have self managed storage.");
  f.StringVar(&storageConfigurationSubfolder, "storage-config-sub-folder", "",
              "Required when specifying a storageConfigurationId. The subfolder determines the object prefix of your "
              "self managed storage.");
}

}  // namespace veskv2::cmd::vesk
