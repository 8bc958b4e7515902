/*
 * Declares a project as read back, the body that creates one, and a paged list of projects. The
 * two differ in how they refer to related things: Project embeds the region, storage bundle and
 * metadata model as records, while CreateProject names them by id in RegionId, StorageBundleId and
 * MetadataModelId. DataSharingEnabled is required when creating but optional and nullable when
 * reading. The paged list puts the shared paging fields after Items.
 */
#pragma once
// Project records.
#include "sdk/model_analysis.h"
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"
#include "sdk/model_families.h"
#include "sdk/model_metadata_model.h"

namespace veskv2::sdk {

// Both lists are marked required. NewProjectTagWithDefaults sets neither of them, so the caller
// supplies both, even if a list is to hold no tags.
#define VESK_FIELDS_ProjectTag(F)               \
  F(List<std::string>, TechnicalTags, required) \
  F(List<std::string>, UserTags, required)
// Project requires this record as Tags, whereas CreateProject treats it as optional; both lists of
// fields rely on it being declared first.
VESK_RECORD(ProjectTag)

#define VESK_FIELDS_Project(F)                                       \
  VESK_FIELDS_AUDIT(F)                                               \
  F(std::string, Urn, optional_nullable)                             \
  F(std::string, Name, required)                                     \
  F(bool, Active, required)                                          \
  F(bool, BaseEnabled, optional_nullable)                            \
  F(std::string, ShortDescription, optional_nullable)                \
  F(std::string, Information, optional_nullable)                     \
  F(Region, Region, required)                                        \
  F(std::string, BillingMode, required)                              \
  F(bool, DataSharingEnabled, optional_nullable)                     \
  F(ProjectTag, Tags, required)                                      \
  F(StorageBundle, StorageBundle, optional)                          \
  F(StorageConfiguration, SelfManagedStorageConfiguration, optional) \
  F(std::string, AnalysisPriority, optional_nullable)                \
  F(MetadataModel, MetadataModel, optional_nullable)                 \
  F(Application, Application, optional_nullable)                     \
  F(std::string, ProjectOwner, optional_nullable)
VESK_RECORD(Project)

#define VESK_FIELDS_CreateProject(F)                               \
  F(std::string, Name, required)                                   \
  F(std::string, ShortDescription, optional_nullable)              \
  F(std::string, Information, optional_nullable)                   \
  F(std::string, ProjectOwnerId, optional_nullable)                \
  F(std::string, RegionId, required)                               \
  F(std::string, BillingMode, required)                            \
  F(bool, DataSharingEnabled, required)                            \
  F(ProjectTag, Tags, optional)                                    \
  F(std::string, StorageBundleId, required)                        \
  F(std::string, MetadataModelId, optional_nullable)               \
  F(std::string, StorageConfigurationId, optional_nullable)        \
  F(std::string, StorageConfigurationSubfolder, optional_nullable) \
  F(std::string, AnalysisPriority, optional_nullable)
VESK_RECORD(CreateProject)

#define VESK_FIELDS_ProjectPagedList(F) \
  F(List<Project>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(ProjectPagedList)

CreateProject NewCreateProject(std::string name, std::string regionId, std::string billingMode, bool dataSharingEnabled,
                               std::string storageBundleId);
// A ProjectTag with both lists absent.
inline ProjectTag NewProjectTagWithDefaults() { return ProjectTag(); }

}  // namespace veskv2::sdk
