/*
 * Makes a separate service type that is built just like ServiceBase.
 */
#pragma once
// EntitlementDetailApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class EntitlementDetailApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
