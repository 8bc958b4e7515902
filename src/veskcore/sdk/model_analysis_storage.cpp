/*
 * Expands the definition macro for both storage versions and their list records.
 */
#include "sdk/model_analysis_storage.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(AnalysisStorageV3)
VESK_DEFINE_RECORD(AnalysisStorageV4)
VESK_DEFINE_RECORD(AnalysisStorageListV3)
VESK_DEFINE_RECORD(AnalysisStorageListV4)

}  // namespace veskv2::sdk
