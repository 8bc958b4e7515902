/*
 * Declares a metadata model, the list that wraps it in Items, and a nullable form. A model refers
 * to its parent by id, in ParentModelId, and does not contain it.
 */
#pragma once
// Metadata model records.
#include "sdk/model_core.h"
#include "sdk/model_families.h"

namespace veskv2::sdk {

#define VESK_FIELDS_MetadataModel(F)             \
  VESK_FIELDS_AUDIT(F)                           \
  F(std::string, Name, required)                 \
  F(std::string, Description, optional_nullable) \
  F(std::string, State, required)                \
  F(std::string, ParentModelId, optional_nullable)
// Comes before the list record, which names this type as its element.
VESK_RECORD(MetadataModel)

#define VESK_FIELDS_MetadataModelList(F) F(List<MetadataModel>, Items, required)
VESK_RECORD(MetadataModelList)

using NullableMetadataModel = Nullable<MetadataModel>;
inline NullableMetadataModel NewNullableMetadataModel(std::optional<MetadataModel> v) {
  return NewNullable(std::move(v));
}

}  // namespace veskv2::sdk
