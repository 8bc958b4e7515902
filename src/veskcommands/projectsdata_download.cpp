#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/root.h"
#include "support/common/cancel.h"
#include "support/common/signals.h"
#include "support/http/url.h"
#include "transfer/download.h"
#include "utils/helpers.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/projectsdata.h"

namespace veskv2::cmd::vesk {
namespace {

const std::string excludeFilterFlagName = "exclude";
const std::string excludeSourcePathFlagName = "exclude-source-path";
std::string excludeFilterFlagValue;
bool excludeSourcePathFlagValue = false;
// The worker count of a batch: only the upload command has a flag for it.
constexpr int numWorkersFlagValue = 0;

const std::string batchError = "Errors during downloading files, please check output.";

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

support::Result<std::string> currentDirectory() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return support::Error(std::strerror(errno));
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// A name that stays one entry of the folder it is put in.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

// The part of a platform path that is written below the target: "/" and
// plain names only, so that the file cannot land outside the target.
bool staysInside(std::string_view relative) {
  if (relative.empty() || relative.front() != '/' || relative.back() == '/') return false;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view segment = relative.substr(start, end - start);
    if (!segment.empty() && !isPlainName(segment)) return false;
    start = end + 1;
  }
  return true;
}

// The folder part of a platform path (up to and including its last "/"),
// with the source folder taken out under --exclude-source-path.
std::string localFolderPart(const std::string& path, const std::string& sourcePath, bool excludeSourcePath) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (excludeSourcePath && !sourcePath.empty()) {
    if (size_t at = folder.find(sourcePath); at != std::string::npos) folder.replace(at, sourcePath.size(), "/");
  }
  return folder;
}

std::string lastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

support::Err makeFolders(const std::string& folder) {
  std::string path;
  for (size_t start = 0; start <= folder.size();) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    path = folder.substr(0, end);
    start = end + 1;
    if (path.empty() || isDirectory(path)) continue;
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && isDirectory(path))) {
      return support::Error("mkdir " + path + ": " + std::strerror(errno));
    }
  }
  return std::nullopt;
}

// A local path with every run of "/" read as one, as the file system reads it.
std::string collapsedSlashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  }
  return out;
}

// For each local path below the target, the one where it clashes with
// another file's: its own when another file has it too, or a folder of it
// that is another file's path (that file clashes there as well). Empty when
// it clashes with none. Names are compared byte for byte, as Linux does.
std::vector<std::string> localClashes(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  std::map<std::string, std::vector<size_t>, std::less<>> byPath;
  for (size_t i = 0; i < paths.size(); ++i) {
    keys.push_back(collapsedSlashes(paths[i]));
    byPath[keys.back()].push_back(i);
  }
  std::vector<std::string> at(paths.size());
  for (const auto& [path, files] : byPath) {
    if (files.size() < 2) continue;
    for (size_t i : files) at[i] = path;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = keys[i];
    for (size_t slash = key.find('/', 1); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      auto file = byPath.find(key.substr(0, slash));
      if (file == byPath.end()) continue;
      if (at[i].empty()) at[i] = file->first;
      for (size_t j : file->second) {
        if (at[j].empty()) at[j] = file->first;
      }
    }
  }
  return at;
}

// The size that the service gives for an item, when it gives one.
std::optional<uint64_t> sizeOf(const sdk::DataDetails& details) {
  const int64_t* size = details.GetFileSizeInBytesOk().first;
  if (size == nullptr || *size < 0) return std::nullopt;
  return static_cast<uint64_t>(*size);
}

// The files of a folder listing that are to come down: available, not
// folders, not excluded by the filter, each id once, in listing order.
struct Selection {
  std::vector<std::string> ids;
  std::map<std::string, const sdk::DataDetails*> details;  // by data id
};
Selection selectFiles(const std::vector<sdk::ProjectData>& items, const std::string& filter) {
  Selection out;
  for (const sdk::ProjectData& item : items) {
    const sdk::Data& data = item.GetData();
    const sdk::DataDetails& details = data.GetDetails();
    if (details.GetStatus() != "AVAILABLE" || details.GetDataType() == "FOLDER") continue;
    if (!filter.empty() && utils::Match(filter, details.GetName())) continue;
    if (out.details.emplace(data.GetId(), &details).second) out.ids.push_back(data.GetId());
  }
  return out;
}

// One file to download as the URL reply names it.
struct BatchFile {
  std::string dataId;
  std::string dataPath;
  const std::string* url;  // nullptr: the reply has none
};
// The files of the reply, then those it left out, in listing order.
std::vector<BatchFile> batchFiles(const std::vector<sdk::DataUrlWithPath>& urls, const Selection& wanted) {
  std::vector<BatchFile> files;
  std::set<std::string> answered;
  for (const sdk::DataUrlWithPath& entry : urls) {
    files.push_back({entry.GetDataId(), entry.GetDataPath(), &entry.GetUrl()});
    answered.insert(entry.GetDataId());
  }
  for (const std::string& id : wanted.ids) {
    if (!answered.contains(id)) files.push_back({id, wanted.details.at(id)->GetPath(), nullptr});
  }
  return files;
}

// What a folder download does, decided before anything is written: the
// files refused (each with its line) and the jobs, each with the local
// folder to make before it runs.
struct DownloadPlan {
  struct Job {
    transfer::download::DownloadJob job;
    std::string folder;  // empty when the job has failed already (no URL, a local path refused)
  };
  std::vector<std::string> refusals;
  std::vector<Job> jobs;
};

DownloadPlan planDownload(const std::vector<BatchFile>& files, const Selection& wanted, const std::string& target,
                          const std::string& sourcePath, bool excludeSourcePath) {
  DownloadPlan plan;
  // Where each file lands below the target; a file that would leave it is refused.
  struct Placed {
    const BatchFile* file;
    std::string folder;
    std::string relative;
  };
  std::vector<Placed> placed;
  std::vector<std::string> relatives;
  for (const BatchFile& file : files) {
    std::string folder = localFolderPart(file.dataPath, sourcePath, excludeSourcePath);
    std::string relative = folder + lastElement(file.dataPath);
    if (!staysInside(relative)) {
      plan.refusals.push_back("Refused " + file.dataPath + ": it would be written outside " + target +
                              ", not downloaded.");
      continue;
    }
    relatives.push_back(relative);
    placed.push_back({&file, std::move(folder), std::move(relative)});
  }
  // Files that need one local path would overwrite each other: none of them
  // is downloaded (nor its folder made), each is named.
  const std::vector<std::string> clashes = localClashes(relatives);
  for (size_t i = 0; i < placed.size(); ++i) {
    if (clashes[i].empty()) continue;
    const BatchFile& file = *placed[i].file;
    plan.refusals.push_back("Not downloaded: data id " + file.dataId + ", path " + file.dataPath +
                            ": another item of the folder also needs the local path " + target + clashes[i]);
  }

  for (size_t i = 0; i < placed.size(); ++i) {
    if (!clashes[i].empty()) continue;
    const BatchFile& file = *placed[i].file;
    DownloadPlan::Job planned{
        .job = {.S3url = "", .LocalPath = target + placed[i].relative, .Size = std::nullopt, .Failure = {}},
        .folder = ""};
    transfer::download::DownloadJob& job = planned.job;
    if (auto it = wanted.details.find(file.dataId); it != wanted.details.end()) job.Size = sizeOf(*it->second);
    if (file.url == nullptr) {
      job.Failure = support::Error("no download URL came for data id " + file.dataId);
    } else if (auto err = transfer::download::CheckLocalPath(job.LocalPath)) {
      job.Failure = err;
    } else {
      job.S3url = *file.url;
      planned.folder = target + placed[i].folder;
    }
    plan.jobs.push_back(std::move(planned));
  }
  return plan;
}

// Names the refused files, makes the folders and runs the jobs; fails when
// any file was refused or did not come down.
support::Err runDownload(DownloadPlan plan) {
  for (const std::string& line : plan.refusals) (void)utils::PrintlnError(line);
  std::vector<transfer::download::DownloadJob> jobs;
  jobs.reserve(plan.jobs.size());
  std::map<std::string, support::Err> folders;  // local folder -> the outcome of making it
  for (DownloadPlan::Job& planned : plan.jobs) {
    if (!planned.folder.empty()) {
      auto made = folders.find(planned.folder);
      if (made == folders.end()) made = folders.emplace(planned.folder, makeFolders(planned.folder)).first;
      planned.job.Failure = made->second;
    }
    jobs.push_back(std::move(planned.job));
  }
  if (!jobs.empty()) {
    // Ctrl-C, SIGTERM, SIGHUP or a closed output stops the workers and removes their temp files; the run then
    // ends by that signal.
    support::CancelToken cancel;
    support::SignalScope stoppedBySignals(cancel);
    auto downloader = transfer::download::NewDownloader(std::move(jobs), numWorkersFlagValue);
    downloader.transfer.cancel = &cancel;
    if (auto err = downloader.Download()) return err;
  }
  if (!plan.refusals.empty()) return support::Error(batchError);
  return std::nullopt;
}

// The files of a folder listing below the target: planned, then run.
support::Err downloadBatch(const std::vector<sdk::ProjectData>& items, std::string target, const std::string& filter,
                           const std::string& sourcePath, bool excludeSourcePath) {
  if (target.empty() || target.front() != '/') {
    if (!currentDirectory()) return support::Error("failed to resolve absolute path for " + target);
  }
  while (!target.empty() && target.back() == '/') target.pop_back();

  const Selection wanted = selectFiles(items, filter);
  if (wanted.ids.empty()) return std::nullopt;
  auto urls = getDownloadUrls(ProjectId, wanted.ids);
  if (!urls) return urls.error();
  return runDownload(planDownload(batchFiles(*urls, wanted), wanted, target, sourcePath, excludeSourcePath));
}

support::Err downloadSingle(const sdk::Data& item, const std::string& target) {
  std::string localPath = target;
  if (isDirectory(target)) {
    const std::string& name = item.GetDetails().GetName();
    if (!isPlainName(name)) return support::Error("Refused to download a file named \"" + name + "\"");
    localPath = target + (target.back() == '/' ? "" : "/") + name;
  }
  auto download = getDownloadUrl(ProjectId, item.GetId());
  if (!download) return download.error();
  const std::string& url = download->GetUrl();
  utils::PrintLine({utils::Outside(support::http::WithoutQuery(url))});
  // As for a batch: a signal or a closed output stops the transfer (and the pager) and removes the temp file.
  support::CancelToken cancel;
  support::SignalScope stoppedBySignals(cancel);
  transfer::download::TransferOptions options;
  options.cancel = &cancel;
  return transfer::download::DownloadFile(localPath, url, true, sizeOf(item.GetDetails()), options);
}

support::Result<std::vector<sdk::ProjectData>> allChildren(const std::string& folderId) {
  std::vector<sdk::ProjectData> children;
  std::set<std::string> tokens;
  std::string token;
  do {
    auto page = getChildren(ProjectId, folderId, token);
    if (!page) return page.error();
    const auto& items = page->GetItems();
    children.insert(children.end(), items.begin(), items.end());
    const std::string* next = page->GetNextPageTokenOk().first;
    token = next != nullptr ? *next : "";
    if (!token.empty() && !tokens.insert(token).second) {
      return support::Error("Error in get children for data id : " + folderId + ": the page token " + token +
                            " came twice");
    }
  } while (!token.empty());
  return children;
}

support::Err dataDownload(support::cli::Command&, const support::cli::ArgList& args) {
  std::string source = args[0];
  std::string target;
  if (args.size() > 1) {
    target = args[1];
  } else {
    auto cwd = currentDirectory();
    if (!cwd) return support::Error("failed to resolve absolute path for .");
    target = *cwd;
  }
  if (source.empty()) return support::Error("The data id or path must not be empty");
  if (target.empty()) return support::Error("The target path must not be empty");

  sdk::Data item;
  bool folderDownload = false;
  if (source.front() == '/') {
    folderDownload = source.back() == '*';
    if (folderDownload) source.pop_back();
    auto found = fetchProjectDataIdByPath(ProjectId, source, "");
    // Several items on the path: their table is printed, the hint is the error.
    if (!found) return found.error();
    item = std::move(*found);
  } else {
    auto read = fetchProjectDataById(ProjectId, source);
    if (read.err) return read.err;
    item = read.projectData.GetData();
    folderDownload = item.GetDetails().GetDataType() == "FOLDER";
  }
  if (item.GetDetailsOk().first == nullptr) return support::Error("Data " + item.GetId() + " comes without details");
  const sdk::DataDetails& details = item.GetDetails();

  if (folderDownload) {
    auto children = allChildren(item.GetId());
    if (!children) return children.error();
    return downloadBatch(*children, target, excludeFilterFlagValue, details.GetPath(), excludeSourcePathFlagValue);
  }
  if (details.GetDataType() == "FILE") return downloadSingle(item, target);
  return support::Error(details.GetName() + " is not a file. Use * if you want to download folders.");
}

}  // namespace

void defineProjectsDataDownload(support::cli::Command& cmd) {
  cmd.Long =
      "Download a file/folder.  Source path can be a data id or a path. Source path for download of a folder should "
      "end with '*'. For files : Target defines either local folder into which the download will occur, or a path "
      "with a new name for the file. If the  file already exists locally, it is overwritten. For folders : If folder "
      "does not exist locally, it will be created automatically. Overwrite of an existing folder will need to be "
      "acknowledged.";
  cmd.RunE = dataDownload;
  auto& f = cmd.Flags();
  f.StringVar(&excludeFilterFlagValue, excludeFilterFlagName, "",
              "Regex filter for file names to exclude from download.");
  f.BoolVar(&excludeSourcePathFlagValue, excludeSourcePathFlagName, false,
            "Indicates that on folder download, the CLI will not create the parent folders of the downloaded folder "
            "in VESK on your local machine.");
}

}  // namespace veskv2::cmd::vesk
