// The sample helpers shared by the projectsamples commands and the upload.
#include "veskcommands/projectssamples.h"

#include <memory>
#include <utility>

#include "cmd/api_session.h"
#include "cmd/root.h"
#include "sdk/api_project_sample.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "utils/output.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

// The values joined with ",", empty ones included (["", "b"] gives ",b").
std::string joined(const sdk::List<std::string>& values) {
  std::string out;
  // A flag, not out.empty(), marks the first value: after a leading empty value out is still empty
  // and the comma would be lost.
  bool first = true;
  for (const std::string& v : values) {
    if (!first) out += ',';
    first = false;
    out += v;
  }
  return out;
}

// Requests one page of the search in the project ProjectId. An empty pageToken asks for the first
// page.
sdk::ApiResult<sdk::ProjectSamplePagedList> searchSamples(const SampleSearch& search, const std::string& pageToken) {
  sdk::FindProjectSamples body = sdk::NewFindProjectSamplesWithDefaults();
  // The four condition lists are set to empty ones, so only the tags and the deleted switch narrow
  // this search.
  body.SetConditions(sdk::List<sdk::FindSampleCondition>::Empty());
  body.SetDateConditions(sdk::List<sdk::FindSampleDateCondition>::Empty());
  body.SetNumberConditions(sdk::List<sdk::FindSampleNumberCondition>::Empty());
  body.SetBooleanConditions(sdk::List<sdk::FindSampleBooleanCondition>::Empty());
  body.SetIncludeDeleted(search.includeDeleted);
  // A tag list without entries is left out of the body, so it does not act as a filter.
  if (!search.userTags.empty()) body.SetUserTags(search.userTags);
  if (!search.techTags.empty()) body.SetTechTags(search.techTags);
  return NewConsoleClient()
      ->ProjectSampleApi->GetProjectSamples(nullptr, ProjectId)
      .PageToken(pageToken)
      .FindProjectSamples(std::move(body))
      .Execute();
}

// Turns one reply into a ListPage. On failure only restError is filled and the page has no items,
// so callers must look at the error before they use the page.
ListPage listProjectsSamplePage(const SampleSearch& search, const std::string& pageToken) {
  auto reply = searchSamples(search, pageToken);
  ListPage page;
  if (support::Err e = apiErr(reply)) {
    page.restError = std::move(e);
    return page;
  }
  // The token is copied before the record is moved from below, because next may point into that
  // record. Without a token nextPageToken stays empty, which ends the paging.
  if (const std::string* next = reply.record.GetNextPageTokenOk().first) page.nextPageToken = *next;
  page.items = shareItems(std::move(reply.record));
  return page;
}

// Lists the samples that share a name, as projectsamples list would.
void printProjectSamplesForList(const std::vector<sdk::ProjectSample>& samples) {
  // The samples are copied into shared items, the form a page carries, so the caller's vector
  // stays intact and can still be searched by id afterwards.
  ListItems items;
  items.reserve(samples.size());
  for (const sdk::ProjectSample& s : samples) items.push_back(std::make_shared<const sdk::ProjectSample>(s));
  (void)listProjectsSamples([&items](const std::string&) {
    // A single page without a next token, so the listing ends after it. The items are moved out,
    // hence the function can deliver them only once.
    ListPage page;
    page.items = std::move(items);
    return page;
  });
}

}  // namespace

// The returned function owns its copy of the filters, so it may outlive the caller's SampleSearch
// and sends the same filters for each page.
CursorPageFunc sampleSearchPages(SampleSearch search) {
  return [search = std::move(search)](const std::string& token) { return listProjectsSamplePage(search, token); };
}

// Shared by the list command and by the choice among samples of the same name, so both show the
// same columns. The pages must hold ProjectSample items, as runListing is told that type.
support::Err listProjectsSamples(const CursorPageFunc& pageFunc) {
  return runListing<sdk::ProjectSample>(
      {"ID", "NAME", "STATUS", "DESCRIPTION", "USER TAGS", "TECHNICAL TAGS"},
      [](const sdk::ProjectSample& ps) {
        const sdk::Sample& s = ps.GetSample();
        return std::vector<std::string>{s.GetId(),
                                        s.GetName(),
                                        s.GetStatus(),
                                        s.GetDescription(),
                                        joined(s.GetTags().GetUserTags()),
                                        joined(s.GetTags().GetTechnicalTags())};
      },
      pageFunc);
}

support::Result<sdk::ProjectSample> fetchProjectSample(const std::string& projectId, const std::string& sampleId) {
  return recordOf(NewConsoleClient()->ProjectSampleApi->GetProjectSample(nullptr, projectId, sampleId).Execute());
}

// Collects the pages in memory before returning. An error on a later page discards the samples
// read so far, so the caller gets the full list or an error.
support::Result<std::vector<sdk::ProjectSample>> fetchAllProjectSamplesForProject(const SampleSearch& search) {
  const CursorPageFunc pages = sampleSearchPages(search);
  std::vector<sdk::ProjectSample> all;
  std::string token;
  PageTokens tokens("sample search");
  do {
    // The first round passes the empty token, which is why the loop tests the token only at its
    // end.
    ListPage page = pages(token);
    if (page.restError) return std::move(*page.restError);
    if (page.error) return std::move(*page.error);
    // The cast is unchecked. It holds because sampleSearchPages takes its items from a
    // ProjectSamplePagedList.
    for (const ListItem& item : page.items) all.push_back(static_cast<const sdk::ProjectSample&>(*item));
    token = std::move(page.nextPageToken);
    // Guards against an endless loop: a page token that comes back ends the search with an error.
    if (support::Err e = tokens.Follow(token)) return *e;
  } while (!token.empty());
  return all;
}

support::Result<sdk::ProjectSample> createProjectsSample(const std::string& projectId, const std::string& name,
                                                         const std::string& description,
                                                         const std::vector<std::string>& userTags,
                                                         const std::vector<std::string>& technicalTags) {
  sdk::CreateSample body;
  body.SetName(name);
  if (!description.empty()) body.SetDescription(description);
  // The tags object is added only if one of the lists has entries. With user tags ["a"] and no
  // technical tags, it carries just the user list.
  if (!userTags.empty() || !technicalTags.empty()) {
    sdk::OptionalSampleTags tags = sdk::NewOptionalSampleTagsWithDefaults();
    if (!userTags.empty()) tags.SetUserTags(userTags);
    if (!technicalTags.empty()) tags.SetTechnicalTags(technicalTags);
    body.SetTags(std::move(tags));
  }
  auto created = recordOf(NewConsoleClient()
                              ->ProjectSampleApi->CreateSampleInProject(nullptr, projectId)
                              .CreateSample(std::move(body))
                              .Execute());
  if (!created) return support::Error::Wrap("Error in Create project sample service ", created.error());
  return created;
}

support::Result<sdk::ProjectSample> getProjectSampleByIDorName(const std::string& text) {
  // Names are compared here and not by the service, so all pages are read first. The default
  // search leaves deleted samples out, so they are not matched by name.
  auto samples = fetchAllProjectSamplesForProject();
  if (!samples) return samples.error();
  std::vector<sdk::ProjectSample> named;
  // Exact, case-sensitive match. Matches are moved out of the list, which is not used again.
  for (sdk::ProjectSample& s : *samples) {
    if (s.GetSample().GetName() == text) named.push_back(std::move(s));
  }
  if (named.size() == 1) return std::move(named[0]);
  if (named.size() > 1) {
    printProjectSamplesForList(named);
    const std::string id = utils::GetStandardInput(
        "There are multiple samples with same name. Please enter the sample ID you want to use : ");
    // The typed id must belong to one of the listed samples; the id of a sample with another name
    // is refused.
    for (sdk::ProjectSample& s : named) {
      if (s.GetSample().GetId() == id) return std::move(s);
    }
    return support::Error("No sample with id \"" + id + "\" among the samples named \"" + text + "\"");
  }
  // No sample has that name, so text is tried as an id. A successful reply may still lack a sample
  // id, which counts as not found.
  auto byId = fetchProjectSample(ProjectId, text);
  if (byId && byId->GetSample().GetId().empty()) {
    return support::Error("No sample found with name or id \"" + text + "\"");
  }
  return byId;
}

support::Err linkDataToSample(const std::string& sampleId, const std::string& dataId) {
  auto reply = NewConsoleClient()->ProjectSampleApi->LinkDataToSample(nullptr, ProjectId, sampleId, dataId).Execute();
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

support::Err completeSample(const std::string& sampleId) {
  auto reply = NewConsoleClient()->ProjectSampleApi->CompleteProjectSample(nullptr, ProjectId, sampleId).Execute();
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

}  // namespace veskv2::cmd::vesk
