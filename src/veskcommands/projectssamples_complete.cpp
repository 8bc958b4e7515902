/*
 * Marks a sample as completed: the command passes its first argument to completeSample as the id,
 * with no lookup by name.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {

void defineProjectSamplesComplete(support::cli::Command& cmd) {
  cmd.Long = "The sample status will be set to 'Available' and a sample completed event will be triggered as well.";
  cmd.RunE = [](support::cli::Command&, const support::cli::ArgList& args) { return completeSample(args[0]); };
}

}  // namespace veskv2::cmd::vesk
