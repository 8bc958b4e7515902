/*
 * Expands the definition macro for the analysis records, one line per VESK_RECORD in the header; a
 * new record needs a line in both places.
 */
#include "sdk/model_analysis.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(Application)
VESK_DEFINE_RECORD(ApplicationV4)
VESK_DEFINE_RECORD(AnalysisTag)
VESK_DEFINE_RECORD(WorkflowSessionTag)
VESK_DEFINE_RECORD(WorkflowV3)
VESK_DEFINE_RECORD(WorkflowV4)
VESK_DEFINE_RECORD(WorkflowSessionV3)
VESK_DEFINE_RECORD(WorkflowSessionV4)
VESK_DEFINE_RECORD(AnalysisV3)
VESK_DEFINE_RECORD(AnalysisV4)
VESK_DEFINE_RECORD(AnalysisPagedListV3)

}  // namespace veskv2::sdk
