#pragma once
// ProjectDataApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectDataApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
