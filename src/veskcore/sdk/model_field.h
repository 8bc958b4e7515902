/*
 * Declares a metadata field that can nest further fields, and a record carrying only a field's id.
 */
#pragma once
// Metadata field records of the sample search conditions.
#include "sdk/model_core.h"

namespace veskv2::sdk {

class Field;
// Fields and EnumerationValues use optional, not optional_list, so a std::optional wraps the list:
// after SetFields(List<Field>()) HasFields() is true although the list itself is absent.
// GetRequired() also answers false when unset; HasRequired() tells the difference.
#define VESK_FIELDS_Field(F)            \
  F(std::string, Id, required)          \
  F(std::string, Name, optional)        \
  F(std::string, Description, optional) \
  F(std::string, FieldType, optional)   \
  F(bool, Required, optional)           \
  F(bool, Multivalued, optional)        \
  F(bool, FilledByPipeline, optional)   \
  F(List<Field>, Fields, optional)      \
  F(List<std::string>, EnumerationValues, optional)
VESK_RECORD(Field)
using NullableField = Nullable<Field>;
inline NullableField NewNullableField(std::optional<Field> v) { return NewNullable(std::move(v)); }

#define VESK_FIELDS_FieldId(F) F(std::string, Id, required)
VESK_RECORD(FieldId)
using NullableFieldId = Nullable<FieldId>;
inline NullableFieldId NewNullableFieldId(std::optional<FieldId> v) { return NewNullable(std::move(v)); }

}  // namespace veskv2::sdk
