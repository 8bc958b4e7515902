/*
 * Expands the definition macro for the launch and result records of an analysis, one line per
 * VESK_RECORD in the header. A record added there needs its line here too, under exactly the same
 * name.
 */
#include "sdk/model_analysis_io.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(AnalysisInputDataMount)
VESK_DEFINE_RECORD(AnalysisS3DataDetails)
VESK_DEFINE_RECORD(AnalysisDunmereDataDetails)
VESK_DEFINE_RECORD(AnalysisInputExternalData)
VESK_DEFINE_RECORD(AnalysisDataInput)
VESK_DEFINE_RECORD(AnalysisParameterInput)
VESK_DEFINE_RECORD(AnalysisReferenceDataParameter)
VESK_DEFINE_RECORD(AnalysisOutputMapping)
VESK_DEFINE_RECORD(AnalysisData)
VESK_DEFINE_RECORD(AnalysisExternalData)
VESK_DEFINE_RECORD(AnalysisInput)
VESK_DEFINE_RECORD(AnalysisOutput)
VESK_DEFINE_RECORD(AnalysisInputList)
VESK_DEFINE_RECORD(AnalysisOutputList)
VESK_DEFINE_RECORD(AnalysisRawOutput)

}  // namespace veskv2::sdk
