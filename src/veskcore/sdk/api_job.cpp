/*
 * Fetches one job by its id: GetJob packs the id into a request, and Execute sends it through
 * GetJobExecute.
 */
#include "sdk/api_job.h"

namespace veskv2::sdk {
namespace {

constexpr Operation kGetJob{
    .service = "JobApiService", .name = "GetJob", .method = "GET", .path = "/api/jobs/{jobId}", .accepts = kAcceptV3};

}  // namespace

// The list gives one value for the one placeholder in the path, so jobId "42" asks for
// /api/jobs/42.
ApiGetJobRequest::ApiGetJobRequest(std::shared_ptr<const Context> ctx, const JobApiService* service, std::string jobId)
    : RequestBuilder(std::move(ctx), service, kGetJob, {std::move(jobId)}) {}
ApiResult<sdk::Job> ApiGetJobRequest::Execute() const {
  return RunOn(ApiService, &JobApiService::GetJobExecute, *this);
}
ApiGetJobRequest JobApiService::GetJob(std::shared_ptr<const Context> ctx, std::string jobId) const {
  return ApiGetJobRequest(std::move(ctx), this, std::move(jobId));
}
ApiResult<sdk::Job> JobApiService::GetJobExecute(const ApiGetJobRequest& r) const {
  return ExecuteFor<sdk::Job>(*client, kGetJob, r.ctx.get(), r.Values());
}

}  // namespace veskv2::sdk
