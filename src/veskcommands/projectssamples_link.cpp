/*
 * Links data items to a sample, one service call for each --data-id value in the order of the
 * list. The sample is given by its id as the first argument.
 */
#include <string>
#include <vector>

#include "veskcommands/index.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {
namespace {

std::vector<std::string> linkDataIds;

// Stops at the first failure; the links made before it stay.
support::Err linkProjectSample(support::cli::Command&, const support::cli::ArgList& args) {
  // There is no rollback, so an error can leave part of the list linked. An empty list makes no
  // call and succeeds.
  for (const std::string& dataId : linkDataIds) {
    if (support::Err e = linkDataToSample(args[0], dataId)) return e;
  }
  return std::nullopt;
}

}  // namespace

void defineProjectSamplesLink(support::cli::Command& cmd) {
  cmd.Long = "This command adds data to a project sample. Argument is the id of the project sample";
  cmd.RunE = linkProjectSample;
  cmd.Flags().StringArrayVar(&linkDataIds, "data-id", {},
                             "(*) Data id of the data that needs to be linked to the project sample. Add flag multiple "
                             "times for multiple values.");
}

}  // namespace veskv2::cmd::vesk
