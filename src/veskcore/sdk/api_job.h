/*
 * Offers the lookup of a single job, as a request made by GetJob and run by Execute.
 */
#pragma once
// JobApiService: server-side jobs.
#include <memory>
#include <string>
#include <vector>

#include "sdk/model_batch.h"
#include "sdk/operation.h"

namespace veskv2::sdk {

class JobApiService;

class ApiGetJobRequest : public RequestBuilder<ApiGetJobRequest, JobApiService> {
 public:
  ApiGetJobRequest(std::shared_ptr<const Context> ctx, const JobApiService* service, std::string jobId);
  ApiGetJobRequest() : ApiGetJobRequest(nullptr, nullptr, "") {}
  ApiResult<sdk::Job> Execute() const;
};

class JobApiService : public ServiceBase {
 public:
  using ServiceBase::ServiceBase;
  // ctx has no default here because jobId follows it without one; pass nullptr where no context is
  // wanted.
  ApiGetJobRequest GetJob(std::shared_ptr<const Context> ctx, std::string jobId) const;
  ApiResult<sdk::Job> GetJobExecute(const ApiGetJobRequest& r) const;
};

}  // namespace veskv2::sdk
