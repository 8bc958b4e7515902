/*
 * Makes a service type for pipelines, constructed as ServiceBase is.
 */
#pragma once
// PipelineApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class PipelineApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
