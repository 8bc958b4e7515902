/*
 * Creates a sample in the current project and prints the record that comes back. Flag parsing
 * fills the three variables bound in the define function, and the run function passes them on with
 * the name from the first argument.
 */
#include <string>
#include <vector>

#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {
namespace {

std::string sampleDescription;
std::vector<std::string> sampleTechnicalTag;
std::vector<std::string> sampleUserTag;

support::Err createProjectSample(support::cli::Command&, const support::cli::ArgList& args) {
  // Flags that were not given arrive as empty values, which createProjectsSample leaves out of the
  // request. printRecord takes the whole result, so a failed creation goes through it too.
  return printRecord(createProjectsSample(ProjectId, args[0], sampleDescription, sampleUserTag, sampleTechnicalTag));
}

}  // namespace

void defineProjectSamplesCreate(support::cli::Command& cmd) {
  cmd.Long = "This command creates a sample for a project. It takes the name of the sample as argument.";
  cmd.RunE = createProjectSample;
  auto& f = cmd.Flags();
  f.StringVar(&sampleDescription, "description", "", "Description ");
  f.StringArrayVar(&sampleTechnicalTag, "technical-tag", {},
                   "Technical tag. Add flag multiple times for multiple values.");
  f.StringArrayVar(&sampleUserTag, "user-tag", {}, "User tag. Add flag multiple times for multiple values.");
}

}  // namespace veskv2::cmd::vesk
