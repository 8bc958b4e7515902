#pragma once
// ProjectDataMoveBatchApiService: server-side move batches of project data.
#include "sdk/api_data_batch.h"

namespace veskv2::sdk {

VESK_DATA_BATCH_API(Move)

}  // namespace veskv2::sdk
