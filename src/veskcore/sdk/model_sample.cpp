/*
 * Holds the definitions for samples, their tags, metadata and sequencing runs, and the body that
 * creates a sample.
 */
#include "sdk/model_sample.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(SampleTag)
VESK_DEFINE_RECORD(OptionalSampleTags)
VESK_DEFINE_RECORD(MetadataField)
VESK_DEFINE_RECORD(SequencingRun)
VESK_DEFINE_RECORD(Sample)
VESK_DEFINE_RECORD(ProjectSample)
VESK_DEFINE_RECORD(ProjectSamplePagedList)
VESK_DEFINE_RECORD(CreateSample)

}  // namespace veskv2::sdk
