/*
 * Defines the sample search records and the factory for a search request that leaves out deleted
 * samples.
 */
#include "sdk/model_sample_search.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(FindSampleCondition)
VESK_DEFINE_RECORD(FindSampleDateCondition)
VESK_DEFINE_RECORD(FindSampleNumberCondition)
VESK_DEFINE_RECORD(FindSampleBooleanCondition)
VESK_DEFINE_RECORD(FindProjectSamples)

FindProjectSamples NewFindProjectSamplesWithDefaults() {
  FindProjectSamples f;
  f.SetIncludeDeleted(false);
  return f;
}

}  // namespace veskv2::sdk
