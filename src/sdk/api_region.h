/*
 * Declares a region service that takes its constructors from ServiceBase.
 */
#pragma once
// RegionApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class RegionApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
