/*
 * Defines the descriptors that drive reading and writing of both field records.
 */
#include "sdk/model_field.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(Field)
VESK_DEFINE_RECORD(FieldId)

}  // namespace veskv2::sdk
