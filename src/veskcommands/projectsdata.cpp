/*
 * Carries the data operations of a project: finding items by id or path, creating them, getting
 * credentials and download URLs, and copying or moving them in batches. Most functions make one
 * call and turn its reply into a record or an error with a prefix naming the step. An argument
 * that starts with "/" is a path and is resolved to an id before a call that needs one. Where a
 * project is not a parameter, the shared ProjectId is used; in copies, moves and links it is the
 * destination, while projectId names the source. Batches are then followed by polling until their
 * job ends.
 */
#include "veskcommands/projectsdata.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "cmd/api_session.h"
#include "cmd/group.h"
#include "cmd/list.h"
#include "cmd/root.h"
#include "sdk/api_project_data.h"
#include "sdk/api_project_data_copy_batch.h"
#include "sdk/api_project_data_move_batch.h"
#include "sdk/client.h"
#include "utils/api_error.h"
#include "utils/output.h"
#include "veskcommands/jobs.h"
#include "veskcommands/listing.h"

namespace veskv2::cmd::vesk {
namespace {

// The most data ids that getDownloadUrls puts into one request.
constexpr size_t downloadUrlBlock = 1000;

// Marks the error of a path shared by several items.
struct RecurringPath : support::ErrorDetail {};

// Shared by the lookups, so that an empty argument gives the same text in each and is refused
// before a request is made.
support::Error emptyArgument() { return support::Error("The data id or path must not be empty"); }

// The leading "/" alone decides between path and id. The empty test comes first because front()
// must not be called on an empty string.
bool isPath(const std::string& idOrPath) { return !idOrPath.empty() && idOrPath.front() == '/'; }

// HandleApiErr's text of a call, under the step's prefix.
template <class T>
support::Result<T> prefixed(const std::string& prefix, sdk::ApiResult<T> reply) {
  if (support::Err e = apiErr(reply)) return support::Error::Wrap(prefix, *e);
  return std::move(reply.record);
}

// The overload for calls whose reply holds no record: success gives no error instead of a value.
support::Err prefixed(const std::string& prefix, const sdk::ApiResponse& reply) {
  if (support::Err e = utils::HandleApiErr(reply.response.get(), reply.err)) return support::Error::Wrap(prefix, *e);
  return std::nullopt;
}

std::string ofItem(const std::string& what, const std::string& dataId, const std::string& projectId) {
  return what + " for data id : " + dataId + " of project id " + projectId;
}

// The path lexically cleaned: repeated "/" and "." elements removed, ".."
// taking the element before it (never above the root); "." when nothing is left.
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  // For a rooted path the leading "/" is part of out from the start and is never cut off, so "/.."
  // becomes "/".
  const bool rooted = p.front() == '/';
  std::string out = rooted ? "/" : "";
  const size_t floor = out.size();  // ".." never removes below here
  size_t dotdot = floor;            // nor an earlier ".." of a relative path
  size_t r = 0;
  while (r < p.size()) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == p.size() || p[r + 1] == '/')) {
      // Skips a "." element. When this test fails on a ".", another character must follow, which
      // is why the next test can read p[r + 1].
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == p.size() || p[r + 2] == '/')) {
      r += 2;
      // There is an element to take back: out is cut at its last "/", but not below floor. For
      // "/a/../b", "/a" shrinks to "/" and the result is "/b".
      if (out.size() > dotdot) {
        size_t cut = out.find_last_of('/');
        out.resize(cut == std::string::npos || cut < floor ? floor : cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator is needed only after an earlier element; at floor, out is empty or already
      // ends in the root "/".
      if (out.size() != floor) out += '/';
      while (r < p.size() && p[r] != '/') out += p[r++];
    }
  }
  return out.empty() ? "." : out;
}

// The folder part of a file path ("/a/b" for "/a/b/c.txt", "/" for "/c.txt",
// "." without any "/"), with backslashes turned into "/".
std::string folderOf(const std::string& path) {
  // The part up to and including the last "/" is cleaned, which also drops that "/" unless it is
  // the root. Without any "/", the empty text cleans to ".".
  size_t slash = path.rfind('/');
  std::string dir =
      cleanPath(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1));
  std::replace(dir.begin(), dir.end(), '\\', '/');
  return dir;
}

// The last element of a path that does not end in "/".
std::string lastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path can be resolved only within a project, so it needs one. A data id passes without, because
// getDataIdByIdOrPath returns it unread.
support::Err requireSourceProject(const std::string& idOrPath, const std::string& projectId) {
  if (isPath(idOrPath) && projectId.empty()) {
    return support::Error("source-project-id is mandatory when using source path.");
  }
  return std::nullopt;
}

// The source id in projectId and the destination folder id (empty when none is given) in ProjectId.
struct SourceAndDestination {
  std::string source;
  std::string destination;
};
support::Result<SourceAndDestination> resolveBatchItems(const std::string& idOrPath, const std::string& projectId,
                                                        const std::string& destinationFolder) {
  // Both arguments are checked before the first request, so a malformed destination is refused
  // without looking up the source.
  for (const std::string* path : {&idOrPath, &destinationFolder}) {
    if (!isPath(*path)) continue;
    if (support::Err e = checkPlatformPath(*path)) return *e;
  }
  auto source = getDataIdByIdOrPath(idOrPath, projectId);
  if (!source) return source.error();
  SourceAndDestination out{std::move(*source), ""};
  // An empty destination must be skipped here, since getDataIdByIdOrPath refuses an empty
  // argument.
  if (!destinationFolder.empty()) {
    auto destination = getDataIdByIdOrPath(destinationFolder, ProjectId);
    if (!destination) return destination.error();
    out.destination = std::move(*destination);
  }
  return out;
}

void sleepFor(std::chrono::seconds interval) {
  // In steps of a day, so no conversion of a huge interval can overflow.
  constexpr std::chrono::seconds day{86400};
  // An interval of 100000 seconds is slept as 86400 and then 13600; zero or a negative one returns
  // at once.
  while (interval.count() > 0) {
    std::chrono::seconds step = std::min(interval, day);
    std::this_thread::sleep_for(step);
    interval -= step;
  }
}

}  // namespace

// Recognises the error by its attached detail and not by its text, so the message can be reworded
// freely. The detail is attached in fetchProjectDataIdByPath.
bool isRecurringPath(const support::Error& err) { return err.As<RecurringPath>() != nullptr; }

// Refuses paths that hold "//" or a "." or ".." element, instead of cleaning them. A single "/" at
// the start or end is allowed, and names such as "..a" pass because whole elements are compared.
support::Err checkPlatformPath(std::string_view path) {
  const std::string shown(path);
  if (path.find("//") != std::string_view::npos) {
    return support::Error("The path " + shown + " holds an empty element; give the path without \"//\"");
  }
  // "/a/.." is read as "", "a" and "..", and the last is refused. The bound includes path.size(),
  // where substr still gives a valid empty element after a final "/".
  for (size_t start = 0; start <= path.size();) {
    // find gives npos after the last "/", which min turns into the end of the path.
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view element = path.substr(start, end - start);
    if (element == "." || element == "..") {
      return support::Error("The path " + shown + " holds a \".\" or \"..\" element; give the path without them");
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Checks a single name, not a path: any "/" is refused, because the folder is given separately.
support::Err checkItemName(std::string_view name) {
  const std::string shown(name);
  if (name.empty()) return support::Error("The name must not be empty");
  if (name == "." || name == "..") {
    return support::Error("The name " + shown + " is \".\" or \"..\"; give the item another name");
  }
  if (name.find('/') != std::string_view::npos) {
    return support::Error("The name " + shown + " holds a \"/\"; give its folder with --folder-path");
  }
  return std::nullopt;
}

// Returns an id unchanged and without a request, so its existence is not checked here. Only a path
// is looked up, in projectId and with no status filter.
support::Result<std::string> getDataIdByIdOrPath(const std::string& idOrPath, const std::string& projectId) {
  if (idOrPath.empty()) return emptyArgument();
  if (!isPath(idOrPath)) return idOrPath;
  auto item = fetchProjectDataIdByPath(projectId, idOrPath, "");
  if (!item) return item.error();
  return item->GetId();
}

// Reads the argument as an id first, whatever its form, and falls back to a path lookup. The path
// form is checked before that first read, as the argument is passed to it unchanged.
support::Result<sdk::Data> getProjectDataFromPathOrId(const std::string& dataIdOrPath) {
  if (dataIdOrPath.empty()) return emptyArgument();
  if (isPath(dataIdOrPath)) {
    if (support::Err e = checkPlatformPath(dataIdOrPath)) return *e;
  }
  ProjectDataReply read = fetchProjectDataById(ProjectId, dataIdOrPath);
  if (!read.err) return read.projectData.GetData();
  // The response may be null, so it is tested before its status code is read.
  const bool missing = read.response && read.response->statusCode == 404;
  // For an id, only a 404 leads on to the path lookup and other errors are returned as they are.
  // For a path, any failed id read leads there.
  if (!missing && !isPath(dataIdOrPath)) return *read.err;
  return fetchProjectDataIdByPath(ProjectId, dataIdOrPath, "");
}

// Finds the one item whose full path equals path. The server is asked for a narrowed list, and the
// exact comparison is made here; no match and several matches are both errors.
support::Result<sdk::Data> fetchProjectDataIdByPath(const std::string& projectId, const std::string& path,
                                                    const std::string& status) {
  if (path.empty()) return emptyArgument();
  // A data id that is read as a path (getProjectDataFromPathOrId) is left as it is.
  if (isPath(path)) {
    if (support::Err e = checkPlatformPath(path)) return *e;
  }
  auto request = NewConsoleClient()->ProjectDataApi->GetProjectDataList(nullptr, projectId);
  // A path with a final "/" is sent whole as the file path. Otherwise it is split: "/a/b/c.txt"
  // asks for the name "c.txt" in the folder "/a/b". back() is valid because an empty path was
  // refused above.
  if (path.back() == '/') {
    request = request.FilePath({path});
  } else {
    request = request.FilePath({folderOf(path)}).Filename({lastElement(path)}).FilenameMatchMode("EXACT");
  }
  if (!status.empty()) request = request.Status({status});
  auto list = prefixed("Error in get data for path " + path, request.Execute());
  if (!list) return list.error();

  std::vector<sdk::ProjectData> matches;
  for (const sdk::ProjectData& item : list->GetItems()) {
    // The filters only narrow the list; this comparison decides, and it is case sensitive.
    if (item.GetData().GetDetails().GetPath() == path) matches.push_back(item);
  }
  if (matches.empty()) return support::Error("No data found for path <" + path + ">. Path is case sensitive.");
  if (matches.size() > 1) {
    // The candidates are printed before the error is returned, so the user can pick a data id from
    // the table. The attached detail lets isRecurringPath recognise the case.
    printDuplicateItems(matches);
    return support::Error(std::string(recurringPathHint), std::make_shared<RecurringPath>());
  }
  return matches.front().GetData();
}

// Replaces the shared Headers and TableTransformer, so a caller that prints its own table
// afterwards must set them again.
void printDuplicateItems(const std::vector<sdk::ProjectData>& items) {
  Headers = {"DATA ID", "PATH", "OWNING PROJECT ID", "OWNING PROJECT"};
  TableTransformer = [](const support::Encodable& item) {
    const sdk::Data& data = static_cast<const sdk::ProjectData&>(item).GetData();
    const sdk::DataDetails& details = data.GetDetails();
    return std::vector<std::string>{data.GetId(), details.GetPath(), details.GetOwningProjectId(),
                                    details.GetOwningProjectName()};
  };
  ListItems rows;
  rows.reserve(items.size());
  // TransformTable takes shared pointers, so each item is copied into one of its own.
  for (const sdk::ProjectData& item : items) rows.push_back(std::make_shared<sdk::ProjectData>(item));
  utils::PrintTable(Headers, TransformTable(rows));
}

// Returns the response together with the record or the error, so that callers can tell a 404 from
// other failures. projectData is filled only on success.
ProjectDataReply fetchProjectDataById(const std::string& projectId, const std::string& dataId) {
  auto reply = NewConsoleClient()->ProjectDataApi->GetProjectData(nullptr, projectId, dataId).Execute();
  ProjectDataReply out;
  out.response = reply.response;
  if (support::Err e = apiErr(reply)) {
    out.err = support::Error::Wrap("Error in get data for an id ", *e);
  } else {
    out.projectData = std::move(reply.record);
  }
  return out;
}

// Returns the full project data record for an id or a path. A path takes two requests, because the
// path lookup yields only the inner Data and its id is then read again.
support::Result<sdk::ProjectData> readProjectData(const std::string& idOrPath) {
  std::string dataId = idOrPath;
  // An empty argument also goes to the path lookup, which refuses it with the shared message;
  // testing it first keeps front() valid.
  if (idOrPath.empty() || idOrPath.front() == '/') {
    auto found = fetchProjectDataIdByPath(ProjectId, idOrPath, "");
    if (!found) return found.error();
    dataId = found->GetId();
  }
  ProjectDataReply read = fetchProjectDataById(ProjectId, dataId);
  // Tested before the general error so that a missing item is reported with the argument the user
  // gave.
  if (read.response && read.response->statusCode == 404) {
    return support::Error("No data found for project id " + ProjectId + " and data id " + idOrPath);
  }
  if (read.err) return *read.err;
  return std::move(read.projectData);
}

// Creates an item of the given data type. Empty optional arguments are left out of the request,
// and the function does not choose between a folder id and a folder path when both are given.
support::Result<sdk::Data> createProjectsData(const std::string& projectId, const std::string& name,
                                              const std::string& dataType, const std::string& folderId,
                                              const std::string& folderPath, const std::string& formatCode) {
  sdk::CreateData body = sdk::NewCreateData(name, dataType);
  if (!folderId.empty()) body.SetFolderId(folderId);
  // The root is expressed by sending no folder path, so "/" is treated like an empty one.
  if (!folderPath.empty() && folderPath != "/") body.SetFolderPath(folderPath);
  if (!formatCode.empty()) body.SetFormatCode(formatCode);
  auto created =
      prefixed("Error in Create project data service ", NewConsoleClient()
                                                            ->ProjectDataApi->CreateDataInProject(nullptr, projectId)
                                                            .CreateData(std::move(body))
                                                            .Execute());
  if (!created) return created.error();
  return created->GetData();
}

// Creates a file and gets its credentials in one call, where createProjectsData only creates the
// item. The optional arguments follow the same rules.
support::Result<DataWithCredentials> createFileTemporaryCredentials(const std::string& projectId,
                                                                    const std::string& name,
                                                                    const std::string& folderId,
                                                                    const std::string& folderPath,
                                                                    const std::string& formatCode) {
  sdk::CreateFileAndTemporaryCredentials body = sdk::NewCreateFileAndTemporaryCredentials(name);
  if (!folderId.empty()) body.SetFolderId(folderId);
  if (!folderPath.empty() && folderPath != "/") body.SetFolderPath(folderPath);
  if (!formatCode.empty()) body.SetFormatCode(formatCode);
  auto created = prefixed("Error in Create file project data service ",
                          NewConsoleClient()
                              ->ProjectDataApi->CreateFileWithTemporaryCredentials(nullptr, projectId)
                              .CreateFileAndTemporaryCredentials(std::move(body))
                              .Execute());
  if (!created) return created.error();
  return DataWithCredentials{created->GetData(), created->GetTempCredentials()};
}

// For an item that exists already; createFileTemporaryCredentials gets them along with a new file.
support::Result<sdk::TempCredentials> getTemporaryCredentials(const std::string& projectId, const std::string& dataId) {
  return prefixed(
      "Error in get temporary credentials service ",
      NewConsoleClient()->ProjectDataApi->CreateTemporaryCredentialsForData(nullptr, projectId, dataId).Execute());
}

// Creates a folder and opens its upload session in one call; folderUploadSessions opens one on a
// folder that is already there.
support::Result<DataWithSession> createFolderUploadSession(const std::string& projectId, const std::string& name,
                                                           const std::string& folderId, const std::string& folderPath) {
  sdk::CreateFolderAndTemporaryCredentials body = sdk::NewCreateFolderAndTemporaryCredentials(name);
  if (!folderId.empty()) body.SetFolderId(folderId);
  if (!folderPath.empty() && folderPath != "/") body.SetFolderPath(folderPath);
  auto created = prefixed("Error in Create folder project data service ",
                          NewConsoleClient()
                              ->ProjectDataApi->CreateFolderWithUploadSession(nullptr, projectId)
                              .CreateFolderAndTemporaryCredentials(std::move(body))
                              .Execute());
  if (!created) return created.error();
  return DataWithSession{created->GetData(), created->GetUploadSession()};
}

// The session this opens is ended with folderUploadSessionsComplete, which needs the same project
// and data ids and the session's id.
support::Result<sdk::FolderUploadSession> folderUploadSessions(const std::string& projectId,
                                                               const std::string& dataId) {
  return prefixed("Error in create folder upload session data service ",
                  NewConsoleClient()->ProjectDataApi->CreateFolderUploadSession(nullptr, projectId, dataId).Execute());
}

support::Result<sdk::FolderUploadSession> folderUploadSessionsComplete(const std::string& projectId,
                                                                       const std::string& dataId,
                                                                       const std::string& folderUploadSessionId,
                                                                       int64_t numFilesToUpload) {
  // The request field holds 32 bits, so the count is checked before it is narrowed: 2147483647 is
  // accepted, while 2147483648 and -1 are refused without a request.
  if (numFilesToUpload < 0 || numFilesToUpload > std::numeric_limits<int32_t>::max()) {
    return support::Error("An upload session cannot expect " + std::to_string(numFilesToUpload) + " files");
  }
  sdk::CompleteFolderUploadSession body;
  body.SetNumberOfExpectedUploadedFiles(static_cast<int32_t>(numFilesToUpload));
  return prefixed("Error in create folder upload session data service ",
                  NewConsoleClient()
                      ->ProjectDataApi->CompleteFolderUploadSession(nullptr, projectId, dataId, folderUploadSessionId)
                      .CompleteFolderUploadSession(std::move(body))
                      .Execute());
}

// Reads one page of a folder's children, asking for up to 1000. Reading on is left to the caller,
// who passes the token of the next page.
support::Result<sdk::ProjectDataPagedList> getChildren(const std::string& projectId, const std::string& dataId,
                                                       const std::string& nextPageToken) {
  return prefixed("Error in get children for data id : " + dataId + " of project id " + projectId,
                  NewConsoleClient()
                      ->ProjectDataApi->GetProjectDataChildren(nullptr, projectId, dataId)
                      .PageToken(nextPageToken)
                      .PageSize("1000")
                      .Execute());
}

support::Result<sdk::Download> getDownloadUrl(const std::string& projectId, const std::string& dataId) {
  return prefixed(ofItem("Error in get download url", dataId, projectId),
                  NewConsoleClient()->ProjectDataApi->CreateDownloadUrlForData(nullptr, projectId, dataId).Execute());
}

// Makes the same call as getDownloadUrl and differs only in the wording of its error.
support::Result<sdk::Download> getDownloadUrlProjectData(const std::string& projectId, const std::string& dataId) {
  return prefixed(ofItem("Error during get download url", dataId, projectId),
                  NewConsoleClient()->ProjectDataApi->CreateDownloadUrlForData(nullptr, projectId, dataId).Execute());
}

// Collects the URLs block by block, in the order of the blocks. A failed block ends the work and
// drops the URLs gathered so far; an empty id list gives an empty result without a request.
support::Result<std::vector<sdk::DataUrlWithPath>> getDownloadUrls(const std::string& projectId,
                                                                   const std::vector<std::string>& dataIds) {
  std::vector<sdk::DataUrlWithPath> urls;
  for (size_t start = 0; start < dataIds.size(); start += downloadUrlBlock) {
    // The last block may be shorter: 2500 ids are sent as 1000, 1000 and 500.
    const size_t end = std::min(dataIds.size(), start + downloadUrlBlock);
    sdk::DataIdOrPathList body;
    body.SetDataIds(std::vector<std::string>(dataIds.begin() + static_cast<std::ptrdiff_t>(start),
                                             dataIds.begin() + static_cast<std::ptrdiff_t>(end)));
    auto block = prefixed("Error in get download urls for data ids of project id " + projectId,
                          NewConsoleClient()
                              ->ProjectDataApi->CreateDownloadUrlsForData(nullptr, projectId)
                              .DataIdOrPathList(std::move(body))
                              .Execute());
    if (!block) return block.error();
    const auto& items = block->GetItems();
    urls.insert(urls.end(), items.begin(), items.end());
  }
  return urls;
}

// Like the unarchive and delete calls below, this yields no record, so only success or a prefixed
// error comes back.
support::Err archiveProjectData(const std::string& projectId, const std::string& dataId) {
  return prefixed(ofItem("Error during archive", dataId, projectId),
                  NewConsoleClient()->ProjectDataApi->ArchiveData(nullptr, projectId, dataId).Execute());
}

support::Err unarchiveProjectData(const std::string& projectId, const std::string& dataId) {
  return prefixed(ofItem("Error during unarchive", dataId, projectId),
                  NewConsoleClient()->ProjectDataApi->UnarchiveData(nullptr, projectId, dataId).Execute());
}

support::Err deleteProjectData(const std::string& projectId, const std::string& dataId) {
  return prefixed(ofItem("Error during delete", dataId, projectId),
                  NewConsoleClient()->ProjectDataApi->DeleteData(nullptr, projectId, dataId).Execute());
}

// The item is looked up in the source project projectId, but the link is made in or removed from
// the current ProjectId.
support::Err linkOrUnlinkProjectData(const std::string& idOrPath, bool link, const std::string& projectId) {
  if (support::Err e = requireSourceProject(idOrPath, projectId)) return e;
  auto dataId = getDataIdByIdOrPath(idOrPath, projectId);
  if (!dataId) return dataId.error();
  const auto& api = NewConsoleClient()->ProjectDataApi;
  if (link) return apiErr(api->LinkDataToProject(nullptr, ProjectId, *dataId).Execute());
  // Unlinking replies without a record, so its error is read from the bare response and not
  // through apiErr.
  sdk::ApiResponse reply = api->UnlinkDataFromProject(nullptr, ProjectId, *dataId).Execute();
  return utils::HandleApiErr(reply.response.get(), reply.err);
}

// Starts a copy and returns its batch without waiting for the job. The source is resolved in
// projectId, while the batch and its destination folder belong to the current ProjectId.
support::Result<sdk::ProjectDataCopyBatch> copyProjectData(const std::string& idOrPath, const std::string& projectId,
                                                           const std::string& destinationFolder, bool copyUserTags,
                                                           bool copyTechnicalTags, bool copyInstrumentInfo,
                                                           const std::string& actionOnExist) {
  if (support::Err e = requireSourceProject(idOrPath, projectId)) return *e;
  auto ids = resolveBatchItems(idOrPath, projectId, destinationFolder);
  if (!ids) return ids.error();
  sdk::CreateProjectDataCopyBatch body =
      sdk::NewCreateProjectDataCopyBatch({sdk::NewCreateProjectDataCopyBatchItem(ids->source)}, copyUserTags,
                                         copyTechnicalTags, copyInstrumentInfo, actionOnExist);
  // Without a destination folder the field stays unset, rather than being sent as an empty id.
  if (!destinationFolder.empty()) body.SetDestinationFolderId(ids->destination);
  return recordOf(NewConsoleClient()
                      ->ProjectDataCopyBatchApi->CreateProjectDataCopyBatch(nullptr, ProjectId)
                      .CreateProjectDataCopyBatch(std::move(body))
                      .Execute());
}

// Has the form followBatch needs for its read argument: a batch id in, the current batch or an
// error out.
support::Result<sdk::ProjectDataCopyBatch> getProjectDataCopyBatch(const std::string& batchId) {
  return recordOf(
      NewConsoleClient()->ProjectDataCopyBatchApi->GetProjectDataCopyBatch(nullptr, ProjectId, batchId).Execute());
}

// Resolves its arguments as copyProjectData does, but a move takes no choice of tags, instrument
// information or action on existing items.
support::Result<sdk::ProjectDataMoveBatch> moveProjectData(const std::string& idOrPath, const std::string& projectId,
                                                           const std::string& destinationFolder) {
  if (support::Err e = requireSourceProject(idOrPath, projectId)) return *e;
  auto ids = resolveBatchItems(idOrPath, projectId, destinationFolder);
  if (!ids) return ids.error();
  sdk::CreateProjectDataMoveBatch body =
      sdk::NewCreateProjectDataMoveBatch({sdk::NewCreateProjectDataMoveBatchItem(ids->source)});
  if (!destinationFolder.empty()) body.SetDestinationFolderId(ids->destination);
  return recordOf(NewConsoleClient()
                      ->ProjectDataMoveBatchApi->CreateProjectDataMoveBatch(nullptr, ProjectId)
                      .CreateProjectDataMoveBatch(std::move(body))
                      .Execute());
}

support::Result<sdk::ProjectDataMoveBatch> getProjectDataMoveBatch(const std::string& batchId) {
  return recordOf(
      NewConsoleClient()->ProjectDataMoveBatchApi->GetProjectDataMoveBatch(nullptr, ProjectId, batchId).Execute());
}

// Counts as existing when the server lists at least one item of type FOLDER for the path filter; a
// failed call is returned as an error, not as false.
support::Result<bool> folderExists(const std::string& folderPath) {
  auto request = NewConsoleClient()->ProjectDataApi->GetProjectDataList(nullptr, ProjectId);
  // For the root no path filter is sent, so the list covers the folders of the project without
  // one.
  if (!folderPath.empty() && folderPath != "/") request = request.FilePath({folderPath});
  auto list = recordOf(request.Type_("FOLDER").Execute());
  if (!list) return list.error();
  return !list->GetItems().empty();
}

// Only binds the flags. The lower limit on the interval is applied in followBatch, so
// polling.interval may hold a smaller number until then.
void batchPollingFlags(support::cli::Command& cmd, BatchPolling& polling) {
  auto& f = cmd.Flags();
  f.IntVar(&polling.interval, "polling-interval", minPollingInterval,
           "polling interval in seconds for job status, values lower than 30 will be set to 30");
  f.BoolVar(&polling.background, "background", false,
            "starts job in background on server. Does not provide upload progress updates. Use veskv2 jobs get with "
            "the current job.id value");
}

// Follows a batch to the end of its job: prints the job id, then waits and reads the batch again
// until the job's state is final. It succeeds only for the status SUCCEEDED. A failed read ends
// the following at once, without a retry.
template <class Batch>
support::Err followBatch(Batch batch, const BatchPolling& polling,
                         const std::function<support::Result<Batch>(const std::string& batchId)>& read) {
  // In background mode, or when the batch came without a job, there is nothing to follow: the
  // batch is printed as it is and the command succeeds.
  if (polling.background || !batch.GetJobOk().second) {
    Output(&batch);
    return std::nullopt;
  }
  // An interval below the minimum is raised to it here, whatever value the flag holds.
  const std::chrono::seconds interval{std::max(polling.interval, minPollingInterval)};
  const std::string batchId = batch.GetId();
  utils::PrintLine({"job.id   ", utils::Outside(batch.GetJob().GetId())});
  int pollsWithoutJob = 0;
  // A job that is already final skips the loop, so nothing is waited for or read again.
  while (!isFinalJobState(batch.GetJob().GetStatus())) {
    utils::PrintLine({utils::Own(polling.progress)});
    // A caller can supply its own wait, which then replaces the real sleep.
    if (polling.sleep) {
      polling.sleep(interval);
    } else {
      sleepFor(interval);
    }
    auto next = read(batchId);
    if (!next) return next.error();
    batch = std::move(*next);
    // Counts replies in a row without a job, and one reply with a job starts the count afresh:
    // missing, missing, present, missing counts 1, 2, 0, 1.
    pollsWithoutJob = batch.GetJobOk().first == nullptr ? pollsWithoutJob + 1 : 0;
    // Gives up on a job that stays missing, while a few gaps are tolerated.
    if (pollsWithoutJob >= maxPollsWithoutJob) {
      return support::Error("The job of batch " + batchId + " is still unknown after " +
                            std::to_string(maxPollsWithoutJob) + " polls");
    }
  }
  // The batch is printed before the status is judged, so that its details are shown for a failed
  // job too.
  Output(&batch);
  const sdk::Job& job = batch.GetJob();
  if (job.GetStatus() != "SUCCEEDED") {
    return support::Error("Job " + job.GetId() + " ended with status " + job.GetStatus());
  }
  return std::nullopt;
}

// The template's body is in this source file, so each batch type used elsewhere must be
// instantiated here; a new type needs a line of its own or it will not link.
template support::Err followBatch<sdk::ProjectDataCopyBatch>(
    sdk::ProjectDataCopyBatch, const BatchPolling&,
    const std::function<support::Result<sdk::ProjectDataCopyBatch>(const std::string&)>&);
template support::Err followBatch<sdk::ProjectDataMoveBatch>(
    sdk::ProjectDataMoveBatch, const BatchPolling&,
    const std::function<support::Result<sdk::ProjectDataMoveBatch>(const std::string&)>&);

// Registers the filter flags on variables owned by the caller. The flag set is given their
// addresses, so they must live until the command line has been parsed.
void dataFilterFlags(support::cli::FlagSet& f, std::string& dataType, std::vector<std::string>& statuses,
                     std::vector<std::string>& fileNames, std::string& matchMode, bool& parentFolder) {
  f.StringVar(&dataType, "data-type", "", "Data type. Available values : FILE or FOLDER");
  f.StringArrayVar(&statuses, "status", {},
                   "Add the status of the data. Available values : PARTIAL, AVAILABLE, ARCHIVING, ARCHIVED, "
                   "UNARCHIVING, DELETING. Add flag multiple times for multiple values.");
  f.StringArrayVar(&fileNames, "file-name", {},
                   "The filenames to filter on. The filenameMatchMode-parameter determines how the filtering is done. "
                   "Add flag multiple times for multiple values.");
  f.StringVar(&matchMode, "match-mode", "",
              "Match mode for the file name. Available values : EXACT (default), EXCLUDE, FUZZY.");
  f.BoolVar(&parentFolder, "parent-folder", false,
            "Indicates that the given argument is path of the parent folder. All children are selected for list, not "
            "the folder itself. This flag needs no value, adding it sets the value to true.");
}

}  // namespace veskv2::cmd::vesk
