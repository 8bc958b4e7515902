/*
 * Describes activation codes as field lists that the record macros expand. A detail record carries
 * the slot counts and the pipeline bundle of a code, and its Usages list breaks the use down into
 * entries that may each name a project.
 */
#pragma once
// Activation-code records.
#include "sdk/model_core.h"
#include "sdk/model_pipeline.h"
#include "sdk/model_project.h"

namespace veskv2::sdk {

// Project is the only optional field, so a usage entry can exist without one and readers must
// allow for that.
#define VESK_FIELDS_ActivationCodeDetailUsage(F) \
  F(std::string, Id, required)                   \
  F(Project, Project, optional)                  \
  F(int32_t, UsedSlots, required)                \
  F(int32_t, AllowedSlots, required)
VESK_RECORD(ActivationCodeDetailUsage)

#define VESK_FIELDS_ActivationCodeDetail(F)   \
  F(std::string, Id, required)                \
  F(int32_t, AllowedSlots, required)          \
  F(int32_t, UsedSlots, required)             \
  F(int32_t, MovedSlots, required)            \
  F(int32_t, OriginalSlots, required)         \
  F(PipelineBundle, PipelineBundle, required) \
  F(List<ActivationCodeDetailUsage>, Usages, required)
VESK_RECORD(ActivationCodeDetail)

}  // namespace veskv2::sdk
