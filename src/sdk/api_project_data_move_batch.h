#pragma once
// ProjectDataMoveBatchApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectDataMoveBatchApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
