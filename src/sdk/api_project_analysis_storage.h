/*
 * Declares a ServiceBase subclass without operations of its own, inheriting the constructors.
 */
#pragma once
// ProjectAnalysisStorageApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectAnalysisStorageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
