/*
 * Offers the creation of a CWL pipeline whose parameters come as a JSON input form: the define
 * function registers the CWL and JSON flags that cwlJsonKind's form needs, and the run passes that
 * kind to createPipeline.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectspipeline_create.h"

namespace veskv2::cmd::vesk {
namespace {

constexpr PipelineKind cwlJsonKind{Format::JSON, Language::CWL, "createCwlJsonPipeline", 2};

support::Err createPipelineCwlJson(support::cli::Command& cmd, const support::cli::ArgList& args) {
  return createPipeline(cwlJsonKind, cmd, args);
}

}  // namespace

void defineProjectsPipelineCreateCwlJson(support::cli::Command& cmd) {
  cmd.Long =
      "This command creates a CWL Json pipeline in the current project using the argument as code for the pipeline";
  cmd.RunE = createPipelineCwlJson;
  addCreateCWLCommonFlags(cmd);
  addCreateJSONFormatFlags(cmd);
}

}  // namespace veskv2::cmd::vesk
