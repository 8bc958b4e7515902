#pragma once
// ProjectDataCopyBatchApiService: server-side copy batches of project data.
#include "sdk/api_data_batch.h"

namespace veskv2::sdk {

VESK_DATA_BATCH_API(Copy)

}  // namespace veskv2::sdk
