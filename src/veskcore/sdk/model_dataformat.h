/*
 * Declares a data format and its paged list on top of shared field runs.
 */
#pragma once
// Data format records.
#include "sdk/model_core.h"
#include "sdk/model_families.h"

namespace veskv2::sdk {

// The audit run comes first, so its fields lead the YAML form; JSON sorts by key instead.
#define VESK_FIELDS_DataFormat(F)                \
  VESK_FIELDS_AUDIT(F)                           \
  F(std::string, Code, required)                 \
  F(std::string, Description, optional_nullable) \
  F(std::string, MimeType, optional_nullable)
VESK_RECORD(DataFormat)
using NullableDataFormat = Nullable<DataFormat>;
inline NullableDataFormat NewNullableDataFormat(std::optional<DataFormat> v) { return NewNullable(std::move(v)); }

// A fresh page writes items as null; set List<DataFormat>::Empty() for an empty array.
#define VESK_FIELDS_DataFormatPagedList(F) \
  F(List<DataFormat>, Items, required)     \
  VESK_FIELDS_PAGING(F)
VESK_RECORD(DataFormatPagedList)

}  // namespace veskv2::sdk
