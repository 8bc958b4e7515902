/*
 * Makes a distinct service type, constructed exactly as ServiceBase is.
 */
#pragma once
// AnalysisStorageApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class AnalysisStorageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
