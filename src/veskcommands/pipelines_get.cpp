/*
 * Fetches one pipeline by id and prints it. The lookup stands outside the unnamed namespace so
 * that other code can call it, while the handler only passes its result, record or error, on to
 * printRecord.
 */
#include "cmd/api_session.h"
#include "sdk/api_pipeline.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"

namespace veskv2::cmd::vesk {

support::Result<sdk::PipelineV3> fetchPipelineById(const std::string& pipelineId) {
  return recordOf(NewConsoleClient()->PipelineApi->GetPipeline(nullptr, pipelineId).Execute());
}

namespace {

support::Err getPipeline(support::cli::Command&, const support::cli::ArgList& args) {
  return printRecord(fetchPipelineById(args[0]));
}

}  // namespace

void definePipelinesGet(support::cli::Command& cmd) {
  cmd.Long = "This command fetches the details of a pipeline without a project context";
  cmd.RunE = getPipeline;
}

}  // namespace veskv2::cmd::vesk
