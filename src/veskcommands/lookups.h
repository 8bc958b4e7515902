#pragma once
// Lookups of projects and catalogue records that several commands share.
// Errors are HandleApiErr's one-line texts; nothing here prints.
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/model_batch.h"
#include "sdk/model_catalogue.h"
#include "sdk/model_dataformat.h"
#include "sdk/model_pipeline.h"
#include "sdk/model_project.h"
#include "support/common/error.h"
#include "support/http/http.h"

namespace veskv2::cmd::vesk {

// The region chosen by projects create; the storage-bundle listing shows only
// its bundles while filterOnRegionId is set.
extern std::string regionId;
extern std::string filterOnRegionId;

// The id of the one project whose name equals name exactly, over all pages of
// a name search. Errors: "no matching project found", or
// "N projects found for given name : <name>. Please use projectId".
support::Result<std::string> LookUpProjectId(const std::string& name);

struct ProjectReply {
  sdk::Project project;                                     // empty on failure
  std::shared_ptr<const support::http::Response> response;  // absent when no reply came
  support::Err err;
};
// One project by id; on failure the reply (when one came) is returned with the error.
ProjectReply fetchProjectById(const std::string& projectId);

support::Result<sdk::RegionList> fetchRegions();
support::Result<sdk::StorageBundleList> fetchStorageBundles();
// The bundles whose region id equals regionId exactly, in the service's order.
support::Result<sdk::StorageBundleList> fetchStorageBundlesForRegion(const std::string& regionId);

// The characters of text in lower case, for comparing names without regard
// to case; a byte that is not UTF-8 matches only itself.
std::u32string toLowerText(std::string_view text);

// The last of items whose name(item) equals text without regard to case, or nullptr.
template <class Items, class Name>
auto lastMatchIgnoringCase(const Items& items, std::string_view text, Name name) -> decltype(&*std::begin(items)) {
  const std::u32string wanted = toLowerText(text);
  decltype(&*std::begin(items)) found = nullptr;
  for (const auto& item : items) {
    if (toLowerText(name(item)) == wanted) found = &item;
  }
  return found;
}

// Every data format, over all pages.
support::Result<std::vector<sdk::DataFormat>> fetchDataFormatList();
// The last format whose code equals code without regard to case.
// Error: "No data format found for code: <code>".
support::Result<sdk::DataFormat> fetchDataFormatByName(const std::vector<sdk::DataFormat>& formats,
                                                       const std::string& code);

// The listings of regions list and storagebundles list, in the session's output format.
support::Err listRegions();
support::Err listStorageBundles();

support::Result<sdk::Job> getSingleJob(const std::string& jobId);
support::Result<sdk::PipelineV3> fetchPipelineById(const std::string& pipelineId);

}  // namespace veskv2::cmd::vesk
