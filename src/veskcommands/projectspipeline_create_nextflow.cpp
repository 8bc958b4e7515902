/*
 * Offers the creation of a Nextflow pipeline with an XML parameter file: the define function
 * registers the Nextflow and XML flags that nextflowKind's form needs, and the run passes that
 * kind to createPipeline.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_create.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr PipelineKind nextflowKind{Format::XML, Language::Nextflow, "createNextflowPipeline", 1};

support::Err createPipelineNextflow(support::cli::Command& cmd, const support::cli::ArgList& args) {
  return createPipeline(nextflowKind, cmd, args);
}

}  // namespace

void defineProjectsPipelineCreateNextflow(support::cli::Command& cmd) {
  cmd.Long = "This command creates a Nextflow pipeline in the current project";
  cmd.RunE = createPipelineNextflow;
  addCreateNextflowCommonFlags(cmd);
  addCreateXMLFormatFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
