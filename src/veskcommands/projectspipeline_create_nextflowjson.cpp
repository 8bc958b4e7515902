/*
 * Binds one fixed pipeline kind, JSON format in the Nextflow language, to the shared
 * createPipeline; the define function sets the handler and adds the common Nextflow flags, then
 * those of the JSON format.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_create.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr PipelineKind nextflowJsonKind{Format::JSON, Language::Nextflow, "createNextflowJsonPipeline", 2};

support::Err createPipelineNextflowJson(support::cli::Command& cmd, const support::cli::ArgList& args) {
  return createPipeline(nextflowJsonKind, cmd, args);
}

}  // namespace

void defineProjectsPipelineCreateNextflowJson(support::cli::Command& cmd) {
  cmd.Long = "This command creates a Nextflow Json pipeline in the current project";
  cmd.RunE = createPipelineNextflowJson;
  addCreateNextflowCommonFlags(cmd);
  addCreateJSONFormatFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
