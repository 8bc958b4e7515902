/*
 * Changes the user and technical tags of an analysis by reading it, working out the new lists and
 * sending the whole analysis back. The flags fill four lists, an add and a remove list for each
 * kind of tag, and updatedTags merges each pair with the tags read.
 */
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_analysis.h"
#include "sdk/client.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectsanalyses.h"

namespace veskv2::cmd::vesk {
namespace {

std::vector<std::string> addUserTag;
std::vector<std::string> addTechTag;
std::vector<std::string> removeUserTag;
std::vector<std::string> removeTechTag;

// The tags read, then those added, each once at its first place, less those
// removed. A list left empty goes back as an empty list; only one read as
// absent or null, with nothing added, stays so.
sdk::List<std::string> updatedTags(const sdk::List<std::string>& read, const std::vector<std::string>& add,
                                   const std::vector<std::string>& remove) {
  // The tags read come first, so they keep their places and new ones follow.
  std::vector<std::string> all(read.begin(), read.end());
  all.insert(all.end(), add.begin(), add.end());
  // Removal comes last, so a tag both added and removed ends up removed. Reading [a, b], adding
  // [b, c] and removing [a] gives [b, c].
  sdk::List<std::string> kept = utils::RemoveArrayFromArray(utils::RemoveDuplicates(all).Items(), remove);
  if (kept.IsPresent() || (!read.IsPresent() && all.empty())) return kept;
  // Reached, for instance, when the only tag read is removed: the list is then sent as empty, not
  // as absent.
  return sdk::List<std::string>::Empty();
}

support::Err updateProjectAnalisesTags(support::cli::Command&, const support::cli::ArgList& args) {
  const std::string analysisId = args[0];
  // The update sends a full AnalysisV4, so the current one must be read first to keep its other
  // fields.
  support::Result<sdk::AnalysisV4> analysis = fetchAnalysis(ProjectId, analysisId);
  if (!analysis) return analysis.error();
  sdk::AnalysisTag tags = analysis->GetTags();
  tags.SetUserTags(updatedTags(tags.GetUserTags(), addUserTag, removeUserTag));
  tags.SetTechnicalTags(updatedTags(tags.GetTechnicalTags(), addTechTag, removeTechTag));
  // The edited tags are a separate object and must be put back before the analysis is moved into
  // the request.
  analysis->SetTags(std::move(tags));
  return apiErr(NewConsoleClient()
                    ->ProjectAnalysisApi->UpdateAnalysis(nullptr, ProjectId, analysisId)
                    .AnalysisV4(std::move(*analysis))
                    .Execute());
}

}  // namespace

void defineProjectAnalysesUpdate(support::cli::Command& cmd) {
  cmd.Long = "Updates the user and technical tags of an analysis";
  cmd.RunE = updateProjectAnalisesTags;
  auto& f = cmd.Flags();
  f.StringArrayVar(&addUserTag, "add-user-tag", {},
                   "User tag to add to analysis. Add flag multiple times for multiple values.");
  f.StringArrayVar(&addTechTag, "add-tech-tag", {},
                   "Tech tag to add to analysis. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeUserTag, "remove-user-tag", {},
                   "User tag to remove from analysis. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeTechTag, "remove-tech-tag", {},
                   "Tech tag to remove from analysis. Add flag multiple times for multiple values.");
}

}  // namespace veskv2::cmd::vesk
