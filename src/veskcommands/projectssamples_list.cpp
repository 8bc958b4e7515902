/*
 * Lists the samples of the current project, narrowed by tags and optionally with the deleted ones.
 * The flags write straight into listFilter, which then drives the paged search.
 */
#include "veskcommands/index.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {
namespace {

SampleSearch listFilter;

support::Err listSamples(support::cli::Command&, const support::cli::ArgList&) {
  // sampleSearchPages copies the filter, so this must happen when the command runs, after the
  // flags were parsed, and not in the define function.
  return listProjectsSamples(sampleSearchPages(listFilter));
}

}  // namespace

void defineProjectSamplesList(support::cli::Command& cmd) {
  cmd.Long = "This command lists the samples for a given project";
  cmd.RunE = listSamples;
  auto& f = cmd.Flags();
  f.StringArrayVar(&listFilter.techTags, "technical-tag", {},
                   "Technical tags to filter on. Add flag multiple times for multiple values.");
  f.StringArrayVar(&listFilter.userTags, "user-tag", {},
                   "User tags to filter on. Add flag multiple times for multiple values.");
  f.BoolVar(&listFilter.includeDeleted, "include-deleted", false,
            "Include the deleted samples in the list. Default set to false.");
}

}  // namespace veskv2::cmd::vesk
