/*
 * Makes a service type for pipeline languages, constructed as ServiceBase is.
 */
#pragma once
// PipelineLanguageApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class PipelineLanguageApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
