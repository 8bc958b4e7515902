/*
 * Expands the definition macro for the catalogue records, one line per VESK_RECORD in the header,
 * including the small nested details, links and list records.
 */
#include "sdk/model_catalogue.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(Country)
VESK_DEFINE_RECORD(Region)
VESK_DEFINE_RECORD(StorageBundle)
VESK_DEFINE_RECORD(StorageConfiguration)
VESK_DEFINE_RECORD(AWSDetails)
VESK_DEFINE_RECORD(StorageConfigurationDetails)
VESK_DEFINE_RECORD(StorageConfigurationWithDetails)
VESK_DEFINE_RECORD(Link)
VESK_DEFINE_RECORD(Links)
VESK_DEFINE_RECORD(Bundle)
VESK_DEFINE_RECORD(RegionList)
VESK_DEFINE_RECORD(StorageBundleList)
VESK_DEFINE_RECORD(StorageConfigurationWithDetailsList)
VESK_DEFINE_RECORD(BundleList)

}  // namespace veskv2::sdk
