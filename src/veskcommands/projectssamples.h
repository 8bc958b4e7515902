#pragma once
// The samples of a project: what the projectsamples commands share, and the
// sample steps of projectdata upload (--new-sample, --existing-sample).
// Errors are HandleApiErr's one-line texts unless said otherwise. Every call
// works in the project ProjectId unless it takes a project id.
#include <string>
#include <vector>

#include "cmd/list.h"
#include "sdk/model_sample.h"
#include "support/common/error.h"

namespace veskv2::cmd::vesk {

// The filters of the sample search (none: every sample that is not deleted).
struct SampleSearch {
  std::vector<std::string> userTags;
  std::vector<std::string> techTags;
  bool includeDeleted = false;
};

// The pages of the sample search, their items ProjectSample records.
CursorPageFunc sampleSearchPages(SampleSearch search);

// Lists the samples of the pages as projectsamples list shows them (table, or the items envelope).
support::Err listProjectsSamples(const CursorPageFunc& pageFunc);

// The sample with that id.
support::Result<sdk::ProjectSample> fetchProjectSample(const std::string& projectId, const std::string& sampleId);

// Every sample of the search over all pages, in order; a failed page, or a page token that comes back, fails it.
support::Result<std::vector<sdk::ProjectSample>> fetchAllProjectSamplesForProject(const SampleSearch& search = {});

// Creates a sample: the description only when not empty, tags only the lists that are not empty. Error: "Error in
// Create project sample service : " followed by the cause.
support::Result<sdk::ProjectSample> createProjectsSample(const std::string& projectId, const std::string& name,
                                                         const std::string& description,
                                                         const std::vector<std::string>& userTags,
                                                         const std::vector<std::string>& technicalTags);

// The sample named text (several: listed, and the one whose id the user types), else the one whose id text is;
// a failed search, an unknown answer or a reply without a sample id is an error, so a result is always a sample.
support::Result<sdk::ProjectSample> getProjectSampleByIDorName(const std::string& text);

// Links the data item to the sample.
support::Err linkDataToSample(const std::string& sampleId, const std::string& dataId);

// Completes the sample (status "Available", and the service's sample-completed event).
support::Err completeSample(const std::string& sampleId);

}  // namespace veskv2::cmd::vesk
