/*
 * Defines the field descriptors of the format records, each built on first use.
 */
#include "sdk/model_dataformat.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(DataFormat)
VESK_DEFINE_RECORD(DataFormatPagedList)

}  // namespace veskv2::sdk
