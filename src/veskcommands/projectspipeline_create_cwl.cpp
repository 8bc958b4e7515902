/*
 * Offers the creation of a CWL pipeline whose parameters come as an XML file: the define function
 * registers the CWL and XML flags that cwlKind's form needs, and the run passes that kind to
 * createPipeline.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_create.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr PipelineKind cwlKind{Format::XML, Language::CWL, "createCwlPipeline", 1};

support::Err createPipelineCwl(support::cli::Command& cmd, const support::cli::ArgList& args) {
  return createPipeline(cwlKind, cmd, args);
}

}  // namespace

void defineProjectsPipelineCreateCwl(support::cli::Command& cmd) {
  cmd.Long = "This command creates a CWL pipeline in the current project using the argument as code for the pipeline";
  cmd.RunE = createPipelineCwl;
  addCreateCWLCommonFlags(cmd);
  addCreateXMLFormatFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
