#pragma once
// The service's error body, returned with every failed operation.
#include "sdk/model_core.h"

namespace veskv2::sdk {

#define VESK_FIELDS_Problem(F)              \
  F(std::string, Id, optional)              \
  F(std::string, Type, required)            \
  F(std::string, Title, required)           \
  F(int32_t, Status, required)              \
  F(std::string, Detail, optional)          \
  F(std::string, Instance, optional)        \
  F(Map<std::string>, Parameters, required) \
  F(Time, Timestamp, required)
VESK_RECORD(Problem)

}  // namespace veskv2::sdk
