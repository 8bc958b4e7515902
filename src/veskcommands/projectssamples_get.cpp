/*
 * Prints one sample, found by name or else by id. If several samples share the name,
 * getProjectSampleByIDorName lists them and asks for an id, so the command can wait for input.
 */
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {

void defineProjectSamplesGet(support::cli::Command& cmd) {
  cmd.Long =
      "This command fetches the details a sample using the argument as a name, if nothing found, the argument is used "
      "as an id (uuid).";
  cmd.RunE = [](support::cli::Command&, const support::cli::ArgList& args) {
    return printRecord(getProjectSampleByIDorName(args[0]));
  };
}

}  // namespace veskv2::cmd::vesk
