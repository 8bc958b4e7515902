/*
 * Makes a service type for metadata models, constructed as ServiceBase is.
 */
#pragma once
// MetadataModelApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class MetadataModelApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
