/*
 * Defines, through the shared batch macro, the Move variant of the API.
 */
#include "sdk/api_project_data_move_batch.h"

namespace veskv2::sdk {

VESK_DATA_BATCH_API_DEFINE(Move)

}  // namespace veskv2::sdk
