/*
 * Makes a service type for jobs, constructed with ServiceBase's own constructors.
 */
#pragma once
// JobApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class JobApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
