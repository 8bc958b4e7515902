/*
 * Describes the places and resources that other records refer to: regions and their countries,
 * storage bundles and configurations, and bundles with their metadata model and links. Simple
 * records come first and are then used as fields of the larger ones, so Country precedes Region,
 * and Region precedes whatever is located in one. A configuration with details reuses the whole
 * StorageConfiguration field list and appends one field, so a change to that list reaches both
 * records.
 */
#pragma once
// Catalogue records: regions, countries, storage bundles and configurations, bundles and links.
#include "sdk/model_core.h"
#include "sdk/model_families.h"
#include "sdk/model_metadata_model.h"

namespace veskv2::sdk {

// Region is a plain string here, although Region is also a record that holds a Country. This keeps
// the two from containing each other and lets Country be declared first.
#define VESK_FIELDS_Country(F)   \
  VESK_FIELDS_AUDIT(F)           \
  F(std::string, Code, required) \
  F(std::string, Name, required) \
  F(std::string, Region, required)
VESK_RECORD(Country)

#define VESK_FIELDS_Region(F)    \
  VESK_FIELDS_AUDIT(F)           \
  F(std::string, Code, required) \
  F(Country, Country, required)  \
  F(std::string, CityName, required)
VESK_RECORD(Region)

#define VESK_FIELDS_StorageBundle(F)        \
  VESK_FIELDS_AUDIT(F)                      \
  F(std::string, BundleName, required)      \
  F(std::string, EntitlementName, required) \
  F(Region, Region, required)
VESK_RECORD(StorageBundle)

#define VESK_FIELDS_StorageConfiguration(F)       \
  VESK_FIELDS_AUDIT(F)                            \
  F(std::string, Name, required)                  \
  F(std::string, Description, optional_nullable)  \
  F(std::string, Type, required)                  \
  F(std::string, Status, required)                \
  F(std::string, ErrorMessage, optional_nullable) \
  F(Region, Region, required)                     \
  F(bool, IsDefault, required)
VESK_RECORD(StorageConfiguration)

#define VESK_FIELDS_AWSDetails(F)                                  \
  F(std::string, BucketName, required)                             \
  F(std::string, KeyPrefix, optional_nullable)                     \
  F(std::string, ServerSideEncryptionAlgorithm, optional_nullable) \
  F(std::string, ServerSideEncryptionKey, optional_nullable)
VESK_RECORD(AWSDetails)
using NullableAWSDetails = Nullable<AWSDetails>;
// The optional is passed by value and moved on, so handing over a temporary avoids copying its
// strings.
inline NullableAWSDetails NewNullableAWSDetails(std::optional<AWSDetails> v) { return NewNullable(std::move(v)); }

// The single field may be missing or null. StorageConfigurationWithDetails requires this wrapper,
// yet that does not promise any AwsS3 content, so readers must check the inner field as well.
#define VESK_FIELDS_StorageConfigurationDetails(F) F(AWSDetails, AwsS3, optional_nullable)
VESK_RECORD(StorageConfigurationDetails)

#define VESK_FIELDS_StorageConfigurationWithDetails(F) \
  VESK_FIELDS_StorageConfiguration(F) F(StorageConfigurationDetails, StorageConfigurationDetails, required)
VESK_RECORD(StorageConfigurationWithDetails)

#define VESK_FIELDS_Link(F)      \
  F(std::string, Name, required) \
  F(std::string, Url, required)
VESK_RECORD(Link)

// Each list is absent until set and present, even when empty, once set.
#define VESK_FIELDS_Links(F)         \
  F(List<Link>, Links, optional)     \
  F(List<Link>, Licenses, optional)  \
  F(List<Link>, Homepages, optional) \
  F(List<Link>, Publications, optional)
VESK_RECORD(Links)
using NullableLinks = Nullable<Links>;
// A missing Links record is different from one whose lists are all absent; the optional lets the
// caller express the first case.
inline NullableLinks NewNullableLinks(std::optional<Links> v) { return NewNullable(std::move(v)); }

// Links and MetadataModel may each be missing or null, so check the record before reaching into
// it. Categories is an optional_list, while the lists inside Links are plain optional, so do not
// assume the two modes treat an empty list alike.
#define VESK_FIELDS_Bundle(F)                         \
  VESK_FIELDS_AUDIT(F)                                \
  F(std::string, Name, required)                      \
  F(std::string, ShortDescription, optional_nullable) \
  F(Region, Region, required)                         \
  F(MetadataModel, MetadataModel, optional_nullable)  \
  F(std::string, ReleaseVersion, required)            \
  F(std::string, VersionComment, optional_nullable)   \
  F(std::string, Status, required)                    \
  F(List<std::string>, Categories, optional_list)     \
  F(Links, Links, optional_nullable)
VESK_RECORD(Bundle)
using NullableBundle = Nullable<Bundle>;
// Moves the whole bundle, nested region and links included, out of the by-value argument.
inline NullableBundle NewNullableBundle(std::optional<Bundle> v) { return NewNullable(std::move(v)); }

// The list records have Items as their only field and no paging fields. The required mode does not
// fill Items on construction: it stays absent until set, as NewStorageBundleListWithDefaults
// shows.
#define VESK_FIELDS_RegionList(F) F(List<Region>, Items, required)
VESK_RECORD(RegionList)
#define VESK_FIELDS_StorageBundleList(F) F(List<StorageBundle>, Items, required)
VESK_RECORD(StorageBundleList)
#define VESK_FIELDS_StorageConfigurationWithDetailsList(F) F(List<StorageConfigurationWithDetails>, Items, required)
VESK_RECORD(StorageConfigurationWithDetailsList)
#define VESK_FIELDS_BundleList(F) F(List<Bundle>, Items, required)
VESK_RECORD(BundleList)

// An empty list whose Items is absent.
inline StorageBundleList NewStorageBundleListWithDefaults() { return StorageBundleList(); }

}  // namespace veskv2::sdk
