#pragma once
// ProjectSampleApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectSampleApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
