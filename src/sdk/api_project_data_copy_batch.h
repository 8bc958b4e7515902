#pragma once
// ProjectDataCopyBatchApiService.
#include "sdk/operation.h"

namespace veskv2::sdk {

class ProjectDataCopyBatchApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
};

}  // namespace veskv2::sdk
