/*
 * Changes the name, description and tags of a sample by reading, editing and writing back its
 * whole record. The run function fetches the sample by id, applies the flags that were given to a
 * copy, puts the copy back into the fetched record and sends that. Fields without a flag thus go
 * back with the values just read. A change made by someone else between the read and the write may
 * be overwritten.
 */
#include <string>
#include <utility>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_sample.h"
#include "sdk/client.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {
namespace {

// The new values, bound to the flags; an empty one means no change.
std::string sampleName;
std::string sampleDescription;
std::vector<std::string> addUserTag;
std::vector<std::string> removeUserTag;
std::vector<std::string> addTechTag;
std::vector<std::string> removeTechTag;

// The tags with the added ones (repeats then dropped) and without the removed
// ones. A list the flags empty is sent as [] rather than null; a list they do
// not touch goes back as read.
sdk::List<std::string> changedTags(const sdk::List<std::string>& tags, const std::vector<std::string>& add,
                                   const std::vector<std::string>& remove) {
  // With nothing to add, a missing list has nothing to remove either, so it stays missing instead
  // of turning into an empty one.
  if (add.empty() && (remove.empty() || !tags.IsPresent())) return tags;
  std::vector<std::string> out = tags.Items();
  // Adding comes before removing, so a tag given to both flags ends up removed. Tags [a, b] with
  // add [b, c] and remove [a] become [a, b, b, c], then [a, b, c], then [b, c].
  if (!add.empty()) {
    out.insert(out.end(), add.begin(), add.end());
    out = utils::RemoveDuplicates(out).Items();
  }
  if (!remove.empty()) out = utils::RemoveArrayFromArray(out, remove).Items();
  return sdk::List<std::string>(std::move(out));
}

support::Err updateProjectSample(support::cli::Command&, const support::cli::ArgList& args) {
  // The argument is used as an id only; a name is not looked up here.
  auto fetched = fetchProjectSample(ProjectId, args[0]);
  if (!fetched) return fetched.error();
  sdk::Sample sample = fetched->GetSample();
  // An empty text counts as not given, so these flags can replace a name or description but not
  // clear it.
  if (!sampleName.empty()) sample.SetName(sampleName);
  if (!sampleDescription.empty()) sample.SetDescription(sampleDescription);
  // Works on copies, so the tags must be set back into the sample and the sample into the record,
  // or the changes would not be sent.
  sdk::SampleTag tags = sample.GetTags();
  tags.SetUserTags(changedTags(tags.GetUserTags(), addUserTag, removeUserTag));
  tags.SetTechnicalTags(changedTags(tags.GetTechnicalTags(), addTechTag, removeTechTag));
  sample.SetTags(std::move(tags));
  fetched->SetSample(std::move(sample));
  return printRecord(recordOf(NewConsoleClient()
                                  ->ProjectSampleApi->UpdateProjectSample(nullptr, ProjectId, args[0])
                                  .ProjectSample(std::move(*fetched))
                                  .Execute()));
}

}  // namespace

void defineProjectSamplesUpdate(support::cli::Command& cmd) {
  cmd.Long = "This command updates a sample for a project. Name,description, user and technical tags can be updated";
  cmd.RunE = updateProjectSample;
  auto& f = cmd.Flags();
  f.StringVar(&sampleName, "name", "", "Name ");
  f.StringVar(&sampleDescription, "description", "", "Description ");
  f.StringArrayVar(&addUserTag, "add-user-tag", {}, "User tag to add. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeUserTag, "remove-user-tag", {},
                   "User tag to remove. Add flag multiple times for multiple values.");
  f.StringArrayVar(&addTechTag, "add-tech-tag", {}, "Tech tag to add. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeTechTag, "remove-tech-tag", {},
                   "Tech tag to remove. Add flag multiple times for multiple values.");
}

}  // namespace veskv2::cmd::vesk
