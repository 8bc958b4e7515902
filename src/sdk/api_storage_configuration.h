/*
 * Declares a storage configuration service that takes its constructors from ServiceBase.
 */
#pragma once
// StorageConfigurationApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class StorageConfigurationApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
