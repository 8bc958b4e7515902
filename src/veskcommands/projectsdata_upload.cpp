/*
 * Uploads a local file or folder to a project and, if asked, links the result to a sample. The
 * pre-run step checks the arguments and resolves an existing sample; the run step then takes the
 * file or the folder route. Both routes obtain temporary storage credentials and hand a file list
 * to the same uploader, and a folder also needs its upload session completed afterwards. Flag
 * values are shared between the steps, and the sample id is filled in along the way, so the
 * pre-run step has to come first.
 */
#include "veskcommands/projectsdata_upload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/group.h"
#include "cmd/root.h"
#include "support/common/cancel.h"
#include "support/common/signals.h"
#include "support/common/unique_fd.h"
#include "transfer/upload.h"
#include "utils/helpers.h"
#include "utils/output.h"
#include "veskcommands/index.h"
#include "veskcommands/projectssamples.h"

namespace veskv2::cmd::vesk {

namespace {

const std::string numWorkersFlagName = "num-workers";

// Read only for folder uploads; a single file is uploaded with a worker count of 0.
int64_t numWorkersFlagValue = 0;
bool existingSample = false;
bool newSample = false;
std::string dataSampleName;
// Starts as the flag's value, then is overwritten with the id of the sample found before the
// upload or created after it. The linking step relies on that final value.
std::string sampleId;
std::string dataSampleDescription;
std::vector<std::string> dataSampleTechnicalTag;
std::vector<std::string> dataSampleUserTag;

struct LocalAndTarget {
  std::string localPath;
  std::string target;
};

// The first word is the local path; the target is the second when there are exactly two.
LocalAndTarget localAndTarget(const support::cli::ArgList& args) { return {args[0], args.size() == 2 ? args[1] : "/"}; }

// The absolute, lexically clean form of path ("." and ".." resolved, no trailing "/" below the root).
support::Result<std::string> absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return support::Error("failed to resolve absolute path for " + path);
  // The cleaning works on the text alone and follows no symbolic links. "/a/b/../c/" becomes
  // "/a/c/", and the loop below trims it to "/a/c"; its size test keeps "/" from becoming empty.
  std::string clean = abs.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty name, so
// callers strip the trailing slash first.
std::string lastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The object-store part of the credentials (absent or null: the error naming what cannot be uploaded).
support::Result<transfer::upload::StorageCredentials> storageCredentials(const sdk::TempCredentials& credentials,
                                                                         const char* what) {
  // Presence and null are tested separately, since the pointer is dereferenced below.
  auto [aws, present] = credentials.GetAwsTempCredentialsOk();
  if (!present || aws == nullptr) {
    return support::Error(std::string("You have no access to AWS to upload this ") + what + ".");
  }
  return transfer::upload::NewStorageCredentials(*aws);
}

// Whether the regular file at path opens and gives its first byte; errors name it as shown.
support::Err checkReadable(const std::string& path, const std::string& shown) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
  // below then refuses it.
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return support::Error("open " + shown + ": " + std::strerror(errno));
  struct stat info {};
  // The check uses the open descriptor, so it describes the very file that is read next, even if
  // the path has been replaced meanwhile.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return support::Error("upload path is not a regular file: " + shown);
  }
  char first;
  // Only a negative result is an error. An empty file gives 0 bytes and passes.
  if (::pread(file.get(), &first, 1, 0) < 0) return support::Error("read " + shown + ": " + std::strerror(errno));
  return std::nullopt;
}

void printBucket(const transfer::upload::StorageCredentials& c) {
  utils::PrintLine({"bucket= ", utils::Outside(c.BucketName), "  prefix= ", utils::Outside(c.UploadLocation)});
}

// Ctrl-C, SIGTERM, SIGHUP or a closed output stops the workers: open multipart uploads are aborted, nothing more is
// sent, and the run ends by that signal.
support::Err upload(std::vector<std::string> files, const std::string& root, int workers,
                    const transfer::upload::StorageCredentials& credentials, const std::string& destination) {
  // The token is declared first so that it outlives the signal scope and the uploader, which both
  // refer to it; locals are destroyed in reverse order.
  support::CancelToken cancel;
  support::SignalScope stoppedBySignals(cancel);
  auto uploader = transfer::upload::NewUploader(std::move(files), root, workers, credentials, &cancel);
  if (!uploader) return uploader.error();
  uploader->Destination = destination;
  return uploader->Upload();
}

// Checks that the sample flags fit together and, for an existing sample, looks it up. This runs
// before the upload, so a wrong name or id is reported before any data is sent.
support::Err sampleChecks() {
  if (newSample && existingSample) return support::Error("new-sample and existing-sample can't both be true");
  if (newSample && dataSampleName.empty()) {
    return support::Error("when creating a new sample sample-name must be set");
  }
  if (!existingSample) return std::nullopt;
  if (dataSampleName.empty() && sampleId.empty()) {
    return support::Error("when using an existing sample sample-name or sample-id must be set");
  }
  // An id wins over a name when both are given. The id found replaces the flag's value, so that
  // linking works the same way for either.
  auto sample = getProjectSampleByIDorName(!sampleId.empty() ? sampleId : dataSampleName);
  if (!sample) return sample.error();
  sampleId = sample->GetSample().GetId();
  return std::nullopt;
}

// Refuses bad input before the run step starts. The split of the arguments is the same one the run
// step makes, so both see the same local path and target.
support::Err filesUploadPreRun(support::cli::Command& cmd, const support::cli::ArgList& args) {
  (void)BindContextFlags(cmd);
  if (ProjectId.empty()) return support::Error("Project Id is not available.");
  const auto [localPath, target] = localAndTarget(args);
  // Before the sample lookups, so that nothing is asked for a target that is refused.
  if (support::Err e = checkPlatformPath(target)) return e;
  if (support::Err e = sampleChecks()) return e;

  struct stat info {};
  if (::stat(localPath.c_str(), &info) != 0) return support::Error(localPath + " does not exist");
  auto abs = absolutePath(localPath);
  if (!abs) return abs.error();
  // The path is checked a second time because ".." was resolved as text: behind a symbolic link,
  // the cleaned path can name a different place from the one given.
  if (::stat(abs->c_str(), &info) != 0) {
    return support::Error::Wrap("file " + *abs + " does not exist", support::Error(std::strerror(errno)));
  }
  // Uploading "/" would walk the whole machine.
  if (*abs == "/") return support::Error("the root folder / cannot be uploaded; name a folder below it");
  // Only success matters here; the file route parses the target again for its parts.
  if (auto parsed = utils::ParsePathWithFilename(target); !parsed) return parsed.error();
  return std::nullopt;
}

// Uploads one regular file to the item at the target (replaced without a question) or to a new one; returns the
// item. Several items on the target path: their table is printed and the hint is the error.
support::Result<std::optional<sdk::Data>> FilesUpload(const std::string& localpath, const std::string& target) {
  auto abs = absolutePath(localpath);
  if (!abs) return abs.error();
  struct stat info {};
  if (::stat(abs->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return support::Error("upload path is not a regular file: " + localpath);
  }
  // Read before the item is looked up or created, so that a file that cannot be read leaves nothing behind.
  if (support::Err e = checkReadable(*abs, localpath)) return *e;
  const std::string localName = lastElement(*abs);
  auto parts = utils::ParsePathWithFilename(target);
  if (!parts) return parts.error();
  // When the target names no file, the local name is appended: target "/" and local file a.txt
  // give "/a.txt" and the new name a.txt. A target that does name a file is used as it stands, and
  // its name replaces the local one.
  const std::string targetPath = parts->fileName.empty() ? target + localName : target;
  const std::string newName = parts->fileName.empty() ? localName : parts->fileName;

  sdk::Data item;
  sdk::TempCredentials credentials;
  // The lookup has three outcomes: a found item gets credentials for its own id, a missing one is
  // created together with its credentials, and any other error is returned so that a failed lookup
  // does not create an item.
  auto found = getProjectDataFromPathOrId(targetPath);
  if (found) {
    item = std::move(*found);
    auto c = getTemporaryCredentials(ProjectId, item.GetId());
    if (!c) return c.error();
    credentials = std::move(*c);
  } else if (found.error().Text().find("No data found for path") != std::string::npos) {
    // Absence is recognised by the wording of the lookup error. If that wording changes, this
    // branch is no longer reached and new files are refused.
    auto created = createFileTemporaryCredentials(ProjectId, newName, "", parts->folderPath, "");
    if (!created) return created.error();
    item = std::move(created->data);
    credentials = std::move(created->credentials);
  } else {
    return found.error();
  }

  auto storage = storageCredentials(credentials, "file");
  if (!storage) return storage.error();
  utils::PrintLine({"oldFilename= ", utils::Outside(localName), " and newFilename= ", utils::Outside(newName)});
  printBucket(*storage);
  // One file needs no root folder to be relative to, hence the empty root.
  if (support::Err e = upload({*abs}, "", 0, *storage, targetPath)) return *e;
  return std::optional<sdk::Data>{std::move(item)};
}

// A folder that exists gets a new session after its creation request; otherwise one request creates both.
support::Result<DataWithSession> FolderUploadSessions(const std::string& name, const std::string& target,
                                                      bool folderExist) {
  const std::string folderPath = target.empty() ? "/" : target;
  if (!folderExist) return createFolderUploadSession(ProjectId, name, "", folderPath);
  auto folder = createProjectsData(ProjectId, name, "FOLDER", "", folderPath, "");
  if (!folder) return folder.error();
  // The session is opened in the project that owns the folder, which need not be the current one,
  // and its completion request uses the same project.
  auto session = folderUploadSessions(folder->GetDetails().GetOwningProjectId(), folder->GetId());
  if (!session) return session.error();
  return DataWithSession{std::move(*folder), std::move(*session)};
}

support::Result<sdk::FolderUploadSession> FolderUploadSessionsComplete(const sdk::Data& data,
                                                                       const sdk::FolderUploadSession& session,
                                                                       int64_t numFilesToUpload) {
  return folderUploadSessionsComplete(data.GetDetails().GetOwningProjectId(), data.GetId(), session.GetId(),
                                      numFilesToUpload);
}

// Uploads a folder in a fixed order: list the files, settle whether an existing folder may be
// overwritten, open a session, send the files, then complete the session. Listing comes first so
// that an unreadable top folder fails before anything is created. An empty optional means the user
// declined, which is not an error.
support::Result<std::optional<sdk::Data>> FolderUpload(std::string localpath, const std::string& destination) {
  // Without this, "photos/" would have an empty last element instead of the name photos.
  if (!localpath.empty() && localpath.back() == '/') localpath.pop_back();
  auto abs = absolutePath(localpath);
  if (!abs) return abs.error();
  struct stat info {};
  if (::stat(abs->c_str(), &info) != 0) {
    if (errno == ENOENT) return support::Error("upload folder does not exist: " + localpath);
    return support::Error("stat " + *abs + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) return support::Error("upload path is not a directory: " + localpath);
  // The folder name is appended directly to the destination, so "/in/" and photos give
  // "/in/photos". Without the slash the two names would run together.
  if (destination.empty() || destination.back() != '/') {
    return support::Error("Destination folder must end with a /");
  }

  auto listing = enumerateFilesInDirectory(*abs);
  if (!listing) return listing.error();
  // The count is taken before the list is moved into the upload. It covers the files found, not
  // the paths left out, and is the number reported when the session is completed.
  const auto numFiles = static_cast<int64_t>(listing->files.size());
  const std::vector<LeftOutPath> leftOut = std::move(listing->leftOut);
  // "." and ".." name the folder they stand for.
  std::string name = lastElement(localpath);
  if (name.empty() || name == "." || name == "..") name = lastElement(*abs);

  auto exists = folderExists(destination + name);
  if (!exists) return exists.error();
  if (*exists) {
    auto overwrite = utils::AskYesNo(
        "Folder already exists. Upload may overwrite existing content. Do you want to continue? (y/n): ");
    if (!overwrite) return overwrite.error();
    if (!*overwrite) {
      if (newSample) {
        utils::PrintLine({"Folder exists and user did not want to overwrite, No Sample was created."});
      } else if (existingSample) {
        utils::PrintLine({"Folder exists and user did not want to overwrite, No data was linked to sample."});
      } else {
        utils::PrintLine({"Folder exists and user did not want to overwrite."});
      }
      // The caller takes the empty value as a normal end: nothing is printed as output and no
      // sample is created or linked.
      return std::optional<sdk::Data>{};
    }
  }

  auto session = FolderUploadSessions(name, destination, *exists);
  if (!session) return session.error();
  auto storage = storageCredentials(session->session.GetTempCredentials(), "folder");
  if (!storage) return storage.error();
  printBucket(*storage);
  // The cap is applied in 64 bits before the narrowing, so a huge flag value becomes
  // maxUploadWorkers instead of wrapping around in the cast.
  const int workers = static_cast<int>(std::min<int64_t>(numWorkersFlagValue, maxUploadWorkers));
  // Both references point into the session result, which has to stay alive and unmoved until the
  // function ends.
  const sdk::Data& folder = session->data;
  const sdk::FolderUploadSession& opened = session->session;
  support::Err err = upload(std::move(listing->files), *abs, workers, *storage, destination);
  if (!err) {
    // The session is completed only after an upload without errors; a failed or interrupted one
    // skips the request. The empty last argument selects the real one-second sleep.
    err = completeFolderUpload(numFiles, [&] { return FolderUploadSessionsComplete(folder, opened, numFiles); }, {});
  }
  // What the walk could not read is missing from the platform's folder: each such path is named, whatever became
  // of the rest (unless the run was interrupted), and the run fails.
  if (err && err->As<support::Interrupted>() != nullptr) return *err;
  for (const auto& l : leftOut) (void)utils::PrintlnError("Skipped " + l.path + ": " + l.reason);
  if (err) return *err;
  if (!leftOut.empty()) {
    const bool one = leftOut.size() == 1;
    return support::Error(std::to_string(leftOut.size()) + (one ? " path below " : " paths below ") + localpath +
                          " could not be read and " + (one ? "was" : "were") + " not uploaded");
  }
  return std::optional<sdk::Data>{folder};
}

// Sends the data first and deals with the sample afterwards, so a failed upload leaves no new
// sample behind. If a sample step fails, the uploaded data stays and its output has already been
// printed.
support::Err filesUpload(support::cli::Command&, const support::cli::ArgList& args) {
  const auto [localPath, target] = localAndTarget(args);
  struct stat info {};
  // A path that cannot be examined counts as no folder, and the file route then reports it.
  const bool folder = ::stat(localPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  auto item = folder ? FolderUpload(localPath, target) : FilesUpload(localPath, target);
  if (!item) return item.error();
  if (!item->has_value()) return std::nullopt;
  const sdk::Data& data = **item;
  Output(&data);
  if (newSample) {
    auto created = createProjectsSample(ProjectId, dataSampleName, dataSampleDescription, dataSampleUserTag,
                                        dataSampleTechnicalTag);
    if (!created) return created.error();
    // From here on a new sample and an existing one are handled alike through the shared id.
    sampleId = created->GetSample().GetId();
  }
  if (newSample || existingSample) {
    // The data is linked before the sample is completed, and a failed link leaves the sample
    // uncompleted.
    if (support::Err e = linkDataToSample(sampleId, data.GetId())) return e;
    if (support::Err e = completeSample(sampleId)) return e;
    utils::PrintLine({"Data successfully linked to sample: ", utils::Outside(sampleId)});
  }
  return std::nullopt;
}

}  // namespace

// Walks a folder tree depth first with its own stack instead of recursion, so deep trees do not
// use up the call stack. Files come out in path order within each folder, and unreadable entries
// are collected with their reasons. A path that is not a folder gives a list with just itself.
support::Result<FolderFiles> enumerateFilesInDirectory(const std::string& directoryPath) {
  FolderFiles out;
  struct stat info {};
  if (::lstat(directoryPath.c_str(), &info) != 0) {
    return support::Error("lstat " + directoryPath + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    out.files.push_back(directoryPath);
    return out;
  }
  // An entry still to visit; one that cannot be read carries the reason.
  struct Entry {
    std::string path;
    bool isDir = false;
    std::string unreadable;
  };
  // The next one last; a folder is replaced by its entries.
  std::vector<Entry> pending{{directoryPath, true, ""}};
  bool top = true;
  while (!pending.empty()) {
    Entry next = std::move(pending.back());
    pending.pop_back();
    if (!next.unreadable.empty()) {
      out.leftOut.push_back({std::move(next.path), std::move(next.unreadable)});
      continue;
    }
    // Everything that is not a folder is listed as a file, symbolic links included. Links are not
    // followed, so a link back to a parent cannot make the walk endless.
    if (!next.isDir) {
      out.files.push_back(std::move(next.path));
      continue;
    }
    // True for the first folder taken from the stack and false for those after it.
    const bool isTop = std::exchange(top, false);
    // A folder that cannot be listed to its end is left out whole; the top folder fails the walk.
    auto leaveOut = [&](const char* op) -> support::Err {
      // The reason comes from errno, so this must be called right after the failing call, before
      // anything else can change it. It may also move the path out of next, which is why callers
      // go straight on to another entry.
      std::string reason = std::strerror(errno);
      if (isTop) return support::Error(std::string(op) + " " + next.path + ": " + reason);
      out.leftOut.push_back({std::move(next.path), std::move(reason)});
      return std::nullopt;
    };
    // The deleter closes the folder on every way out of this round, including the early returns.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(next.path.c_str()), ::closedir);
    if (!dir) {
      if (support::Err e = leaveOut("open")) return *e;
      continue;
    }
    // Entries are held here until the folder has been read to its end, so a read that fails
    // halfway adds none of them to the walk.
    std::vector<Entry> entries;
    // The test avoids a double slash when the folder is "/".
    const std::string prefix = next.path.back() == '/' ? next.path : next.path + "/";
    bool listed = true;
    for (;;) {
      // readdir returns null both at the end and on failure. Clearing errno before each call is
      // what lets the two be told apart.
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (e == nullptr) {
        listed = errno == 0;
        break;
      }
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      Entry entry{prefix + e->d_name, e->d_type == DT_DIR, ""};
      // With a PATH_MAX of 4096, a path of 4095 characters still fits and one of 4096 does not.
      if (entry.path.size() >= PATH_MAX) {
        // Too long to be opened (PATH_MAX counts the terminating NUL).
        entry.unreadable = std::strerror(ENAMETOOLONG);
      } else if (e->d_type == DT_UNKNOWN) {
        // Some file systems do not report the entry type, so it is asked for here. lstat keeps a
        // link to a folder from counting as a folder, as with reported types.
        if (::lstat(entry.path.c_str(), &info) == 0) {
          entry.isDir = S_ISDIR(info.st_mode);
        } else {
          entry.unreadable = std::strerror(errno);
        }
      }
      entries.push_back(std::move(entry));
    }
    if (!listed) {
      if (support::Err e = leaveOut("read")) return *e;
      continue;
    }
    // The order is descending because the stack is emptied from the back: "x/b" is pushed before
    // "x/a", so "x/a" is visited first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path > b.path; });
    for (auto& e : entries) pending.push_back(std::move(e));
  }
  return out;
}

// Asks for completion until the session leaves the CLOSED state, with a one-second wait between
// requests. The same request both completes the session and reads its status. A caller may pass
// its own sleeper to replace the real waiting.
support::Err completeFolderUpload(int64_t numFiles, const CompleteSession& complete, const PollSleeper& sleep) {
  auto wait = [&] {
    if (sleep) {
      sleep(std::chrono::seconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  };
  // One budget of failed requests covers both loops below; a success does not reset it.
  int retries = 0;
  auto reply = complete();
  while (!reply) {
    // The old value is compared, so with a limit of 2 the first and second failures are retried
    // and the third is returned.
    if (retries++ == maxCompletionRetries) return reply.error();
    wait();
    reply = complete();
  }
  std::string status = reply->GetStatus();
  if (status == "CLOSED") {
    utils::PrintLine({"Uploaded ", numFiles, " files. Session status: ", utils::Outside(status),
                      ". Waiting for sync to complete..."});
    // Only failed requests count against the budget, so a long sync may answer CLOSED many times.
    while (status == "CLOSED") {
      wait();
      reply = complete();
      if (reply) {
        // After a failed request the status keeps its old value, so the loop asks again.
        status = reply->GetStatus();
      } else if (retries++ == maxCompletionRetries) {
        return reply.error();
      }
    }
  }
  utils::PrintLine({"Uploaded ", numFiles, " files. Session status: ", utils::Outside(status), "."});
  // COMPLETED is the one status that counts as success. Any other is returned as an error, with an
  // empty one shown as a pair of quotes.
  if (status == "COMPLETED") return std::nullopt;
  return support::Error("folder upload session ended with status " + (status.empty() ? "\"\"" : status));
}

void defineProjectsDataUpload(support::cli::Command& cmd) {
  cmd.Long =
      "Upload a file/folder.  For files : if the target path does not already exist, it will be created "
      "automatically. For folders : overwrite will need to be acknowledged. Argument \"veskpath\" is optional.";
  // At least one word, and no third one that would go unused.
  cmd.Args = [](const support::cli::Command& c, const support::cli::ArgList& args) -> support::Err {
    // Both branches leave the error text to the library's own validators. Passing them guarantees
    // the first argument that localAndTarget reads unchecked.
    if (args.size() > 2) return support::cli::RangeArgs(1, 2)(c, args);
    return support::cli::MinimumNArgs(1)(c, args);
  };
  cmd.PreRunE = filesUploadPreRun;
  cmd.RunE = filesUpload;
  auto& f = cmd.Flags();
  f.IntVar(&numWorkersFlagValue, numWorkersFlagName, 0,
           "number of workers to parallelize.  Default calculated based on CPUs available.");
  f.BoolVar(&existingSample, "existing-sample", false, "Link to existing sample");
  f.BoolVar(&newSample, "new-sample", false, "Create and link to new sample");
  f.StringVar(&dataSampleName, "sample-name", "", "Set Sample name for new sample or from existing sample");
  f.StringVar(&sampleId, "sample-id", "", "Set Sample id of existing sample");
  f.StringVar(&dataSampleDescription, "sample-description", "", "Set Sample Description for new sample");
  f.StringArrayVar(&dataSampleTechnicalTag, "sample-technical-tag", {}, "Set Sample Technical tag for new sample");
  f.StringArrayVar(&dataSampleUserTag, "sample-user-tag", {}, "Set Sample User tag for new sample");
}

}  // namespace veskv2::cmd::vesk
