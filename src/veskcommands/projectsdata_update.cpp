/*
 * Changes the tags, format and archive or delete dates of one item by reading it, editing the copy
 * and sending the whole record back. Details are taken apart from the outside in and put back from
 * the inside out: tags into details, details into data, data into the request body. Dates and
 * format are validated before the update request, so a bad value changes nothing on the platform.
 */
#include <optional>
#include <string>
#include <vector>

#include "cmd/api_session.h"
#include "cmd/group.h"
#include "cmd/root.h"
#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "utils/helpers.h"
#include "veskcommands/index.h"
#include "veskcommands/listing.h"
#include "veskcommands/lookups.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

std::vector<std::string> addUserTags;
std::vector<std::string> removeUserTags;
std::vector<std::string> addTechTags;
std::vector<std::string> removeTechTags;
std::string willBeArchivedAt;
std::string willBeDeletedAt;
std::string formatCode;

// The tags after the additions (repeats dropped) and the removals. A list
// present as read stays present, empty when every tag was removed.
sdk::List<std::string> changedTags(const sdk::List<std::string>& read, const std::vector<std::string>& add,
                                   const std::vector<std::string>& remove) {
  // With no change asked for, the list goes back exactly as read, including whether it was present
  // at all.
  if (add.empty() && remove.empty()) return read;
  sdk::List<std::string> tags = read;
  if (!add.empty()) {
    // Additions come before removals, so a tag named in both ends up removed. With a and b read, b
    // and c added and a removed, the joined list is a, b, b, c; dropping the repeat and then a
    // leaves b and c.
    std::vector<std::string> all = read.Items();
    all.insert(all.end(), add.begin(), add.end());
    tags = utils::RemoveDuplicates(all);
  }
  if (!remove.empty()) tags = utils::RemoveArrayFromArray(tags.Items(), remove);
  // Removing the last tag can leave a list that counts as absent. An explicit empty list keeps "no
  // tags" distinct from "not given" in the request.
  if (!tags.IsPresent() && read.IsPresent()) tags = sdk::List<std::string>::Empty();
  return tags;
}

// A YYYY-MM-DD date in the future, or nothing for an empty text.
support::Result<std::optional<sdk::Time>> futureDate(const std::string& text) {
  // An empty text means the flag was not used. That is a success without a date, so the caller
  // leaves the stored date alone.
  if (text.empty()) return std::optional<sdk::Time>();
  auto date = utils::IsValidDate(text);
  if (!date) return date.error();
  auto future = utils::IsDateInFuture(*date);
  if (!future) return future.error();
  return std::optional<sdk::Time>(*future);
}

support::Err updateProjectData(support::cli::Command&, const support::cli::ArgList& args) {
  // The item is read first; every check then comes before the one write.
  auto item = readProjectData(args[0]);
  if (!item) return item.error();
  sdk::Data data = item->GetData();
  // Without details there is nothing to merge the changes into, and sending back a newly built set
  // could lose stored values.
  if (data.GetDetailsOk().first == nullptr) {
    return support::Error("Data " + data.GetId() + " was read without details; nothing was updated");
  }
  auto archiveAt = futureDate(willBeArchivedAt);
  if (!archiveAt) return archiveAt.error();
  auto deleteAt = futureDate(willBeDeletedAt);
  if (!deleteAt) return deleteAt.error();
  sdk::DataDetails details = data.GetDetails();
  sdk::DataTag tags = details.GetTags();
  tags.SetUserTags(changedTags(tags.GetUserTags(), addUserTags, removeUserTags));
  tags.SetTechnicalTags(changedTags(tags.GetTechnicalTags(), addTechTags, removeTechTags));
  details.SetTags(std::move(tags));
  // The first star reaches the optional, which is empty when the flag was not given; the second
  // reaches the date itself.
  if (*archiveAt) details.SetWillBeArchivedAt(**archiveAt);
  if (*deleteAt) details.SetWillBeDeletedAt(**deleteAt);
  // The format list is fetched only when a code was given. An unknown code ends the run here,
  // still ahead of the update.
  if (!formatCode.empty()) {
    auto formats = fetchDataFormatList();
    if (!formats) return formats.error();
    auto format = fetchDataFormatByName(*formats, formatCode);
    if (!format) return format.error();
    details.SetFormat(std::move(*format));
  }
  data.SetDetails(std::move(details));
  // The id is copied now because data is moved into the body before the request is built.
  const std::string dataId = data.GetId();
  // Starting from the record as read keeps its other fields; only the data part is replaced.
  sdk::ProjectData body = std::move(*item);
  body.SetData(std::move(data));

  auto updated = recordOf(NewConsoleClient()
                              ->ProjectDataApi->UpdateProjectData(nullptr, ProjectId, dataId)
                              .ProjectData(std::move(body))
                              .Execute());
  if (!updated) return updated.error();
  // What is printed comes from the platform's reply, not from the values that were sent.
  Output(&updated->GetData());
  return std::nullopt;
}

}  // namespace

void defineProjectsDataUpdate(support::cli::Command& cmd) {
  cmd.Long =
      "This command updates some details of a data. Only user/tech tags, format and dates of will be archived/delete "
      "can be updated.";
  cmd.RunE = updateProjectData;
  auto& f = cmd.Flags();
  f.StringArrayVar(&addUserTags, "add-user-tag", {}, "User tag to add. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeUserTags, "remove-user-tag", {},
                   "User tag to remove. Add flag multiple times for multiple values.");
  f.StringArrayVar(&addTechTags, "add-tech-tag", {}, "Tech tag to add. Add flag multiple times for multiple values.");
  f.StringArrayVar(&removeTechTags, "remove-tech-tag", {},
                   "Tech tag to remove. Add flag multiple times for multiple values.");
  f.StringVar(&willBeArchivedAt, "will-be-archived-at", "",
              "Time when data will be archived. Format is YYYY-MM-DD. Time is set to 00:00:00UTC time. Only available "
              "for files.");
  f.StringVar(&willBeDeletedAt, "will-be-deleted-at", "",
              "Time when data will be deleted. Format is YYYY-MM-DD. Time is set to 00:00:00UTC time. Only available "
              "for files.");
  f.StringVar(&formatCode, "format-code", "", "Format to assign to the data. Only available for files.");
}

}  // namespace veskv2::cmd::vesk
