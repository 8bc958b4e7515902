/*
 * Declares the project pipeline service, which takes its constructors from ServiceBase.
 */
#pragma once
// ProjectPipelineApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectPipelineApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
