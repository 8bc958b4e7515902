/*
 * Declares a service that adds only inherited constructors to ServiceBase.
 */
#pragma once
// ProjectAnalysisApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectAnalysisApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
