/*
 * Fetches one job by id and prints it. The request is kept apart from the printing, so other
 * commands can call getSingleJob and receive the record or its error.
 */
#include "cmd/api_session.h"
#include "sdk/api_job.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

support::Result<sdk::Job> getSingleJob(const std::string& jobId) {
  return recordOf(NewConsoleClient()->JobApi->GetJob(nullptr, jobId).Execute());
}

namespace {

support::Err getJob(support::cli::Command&, const support::cli::ArgList& args) {
  // args[0] is read without a count check, so at least one argument must be present.
  return printRecord(getSingleJob(args[0]));
}

}  // namespace

void defineJobsGet(support::cli::Command& cmd) {
  cmd.Long = "This command fetches the details of a job using the argument as an id (uuid).";
  cmd.RunE = getJob;
}

}  // namespace veskv2::cmd::vesk
