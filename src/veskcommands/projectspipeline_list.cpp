/*
 * Lists the pipelines of the current project by id, code and description. The handler gives
 * runListing the column titles, a function that turns a record into a row, and a page function
 * that makes one request.
 */
#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_pipeline.h"
#include "sdk/client.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

ListPage listProjectsPipelinePage(const std::string&) {
  return wholePage(recordOf(NewConsoleClient()->ProjectPipelineApi->GetProjectPipelines(nullptr, ProjectId).Execute()));
}

support::Err listProjectsPipeline(support::cli::Command&, const support::cli::ArgList&) {
  return runListing<sdk::ProjectPipeline>(
      {"ID", "CODE", "DESCRIPTION"},
      [](const sdk::ProjectPipeline& p) {
        const sdk::PipelineV3& pipeline = p.GetPipeline();
        // The columns come from the pipeline inside the project record, and their order must match
        // the titles above.
        return std::vector<std::string>{pipeline.GetId(), pipeline.GetCode(), pipeline.GetDescription()};
      },
      listProjectsPipelinePage);
}

}  // namespace

void defineProjectsPipelineList(support::cli::Command& cmd) {
  cmd.Long = "This command lists the pipelines for a given project";
  cmd.RunE = listProjectsPipeline;
}

}  // namespace veskv2::cmd::vesk
