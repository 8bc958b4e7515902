/*
 * Describes the storage an analysis uses, in a V3 and a V4 shape, each with its own list record
 * that wraps the entries in Items.
 */
#pragma once
// Analysis storage records.
#include "sdk/model_core.h"
#include "sdk/model_families.h"

namespace veskv2::sdk {

// V3 begins with the shared audit fields, whereas V4 has just Id, Name and Description, so code
// for one shape cannot assume the other's fields.
#define VESK_FIELDS_AnalysisStorageV3(F) \
  VESK_FIELDS_AUDIT(F)                   \
  F(std::string, Name, required)         \
  F(std::string, Description, optional_nullable)
VESK_RECORD(AnalysisStorageV3)

#define VESK_FIELDS_AnalysisStorageV4(F) \
  F(std::string, Id, required)           \
  F(std::string, Name, required)         \
  F(std::string, Description, optional_nullable)
VESK_RECORD(AnalysisStorageV4)

#define VESK_FIELDS_AnalysisStorageListV3(F) F(List<AnalysisStorageV3>, Items, required)
VESK_RECORD(AnalysisStorageListV3)
#define VESK_FIELDS_AnalysisStorageListV4(F) F(List<AnalysisStorageV4>, Items, required)
VESK_RECORD(AnalysisStorageListV4)

}  // namespace veskv2::sdk
