/*
 * Holds the definitions of the metadata model records declared in the header.
 */
#include "sdk/model_metadata_model.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(MetadataModel)
VESK_DEFINE_RECORD(MetadataModelList)

}  // namespace veskv2::sdk
