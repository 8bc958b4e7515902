/*
 * Defines, through the shared batch macro, the Copy variant of the API.
 */
#include "sdk/api_project_data_copy_batch.h"

namespace veskv2::sdk {

VESK_DATA_BATCH_API_DEFINE(Copy)

}  // namespace veskv2::sdk
