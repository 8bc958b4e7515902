/*
 * Lists pipelines as a three-column table by giving runListing the headers, a row maker and a page
 * reader.
 */
#include "cmd/api_session.h"
#include "sdk/api_pipeline.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err listPipelines(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::PipelineV3>(
      {"ID", "CODE", "DESCRIPTION"},
      [](const sdk::PipelineV3& p) {
        // The values must stay in the order of the headers above.
        return std::vector<std::string>{p.GetId(), p.GetCode(), p.GetDescription()};
      },
      [](const std::string&) {
        // The page token is ignored, since one call is taken as the whole listing.
        return wholePage(recordOf(NewConsoleClient()->PipelineApi->GetPipelines(nullptr).Execute()));
      });
}

}  // namespace

void definePipelinesList(support::cli::Command& cmd) {
  cmd.Long = "This command lists the pipelines without the context of a project";
  cmd.RunE = listPipelines;
}

}  // namespace veskv2::cmd::vesk
