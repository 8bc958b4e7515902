/*
 * Holds the definitions for the pipeline records, from the small nested ones up to the bundles and
 * the lists that wrap them.
 */
#include "sdk/model_pipeline.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(PipelineLanguageVersion)
VESK_DEFINE_RECORD(PipelineReportConfig)
VESK_DEFINE_RECORD(PipelineTag)
VESK_DEFINE_RECORD(PipelineV3)
VESK_DEFINE_RECORD(PipelineV4)
VESK_DEFINE_RECORD(PipelineBundle)
VESK_DEFINE_RECORD(ProjectPipeline)
VESK_DEFINE_RECORD(InputParameter)
VESK_DEFINE_RECORD(PipelineList)
VESK_DEFINE_RECORD(PipelineLanguageVersionList)
VESK_DEFINE_RECORD(ProjectPipelineList)
VESK_DEFINE_RECORD(InputParameterList)

}  // namespace veskv2::sdk
