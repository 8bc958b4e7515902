/*
 * Declares a storage bundle service that takes its constructors from ServiceBase.
 */
#pragma once
// StorageBundleApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class StorageBundleApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
