/*
 * Prints one analysis of the current project, passing the result of the shared lookup, record or
 * error, straight to printRecord.
 */
#include <string>

#include "cmd/root.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectsanalyses.h"

namespace veskv2::cmd::vesk {
namespace {

support::Err getProjectsAnalysis(support::cli::Command&, const support::cli::ArgList& args) {
  return printRecord(fetchAnalysis(ProjectId, args[0]));
}

}  // namespace

void defineProjectAnalysesGet(support::cli::Command& cmd) {
  cmd.Long = "This command returns all the details of a analysis.";
  cmd.RunE = getProjectsAnalysis;
}

}  // namespace veskv2::cmd::vesk
