/*
 * Makes a service type of its own from ServiceBase, inheriting its constructors.
 */
#pragma once
// DataFormatApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class DataFormatApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
