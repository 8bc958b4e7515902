/*
 * Defines the project records and the factory that starts a CreateProject from its required
 * fields.
 */
#include "sdk/model_project.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(ProjectTag)
VESK_DEFINE_RECORD(Project)
VESK_DEFINE_RECORD(CreateProject)
VESK_DEFINE_RECORD(ProjectPagedList)

CreateProject NewCreateProject(std::string name, std::string regionId, std::string billingMode, bool dataSharingEnabled,
                               std::string storageBundleId) {
  // The five arguments match the fields marked required in the header; the optional ones are left
  // for the caller.
  CreateProject p;
  p.SetName(std::move(name));
  p.SetRegionId(std::move(regionId));
  p.SetBillingMode(std::move(billingMode));
  p.SetDataSharingEnabled(dataSharingEnabled);
  p.SetStorageBundleId(std::move(storageBundleId));
  return p;
}

}  // namespace veskv2::sdk
