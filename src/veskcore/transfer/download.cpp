#include "transfer/download.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "support/common/duration.h"
#include "support/common/processors.h"
#include "support/common/signals.h"
#include "support/common/unique_fd.h"
#include "support/common/write_all.h"
#include "support/http/url.h"
#include "support/s3/retry.h"
#include "support/s3/xml.h"
#include "transfer/guard.h"
#include "utils/output.h"

extern char** environ;

namespace veskv2::transfer::download {

using utils::Outside;
using utils::Own;
using utils::PrintLine;
using utils::PrintText;

namespace {

constexpr int attempts = 3;
// Replies reach the disk in blocks of this size.
constexpr size_t blockSize = size_t{1} << 20;
constexpr int tempNameTries = 64;
constexpr size_t tempDigits = 10;
constexpr std::string_view tempSuffix = ".tmp";

std::string now() { return support::TimeOfDay(std::chrono::system_clock::now()); }

std::string since(std::chrono::steady_clock::time_point start) {
  return support::FormatDuration(std::chrono::steady_clock::now() - start);
}

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string randomDigits(size_t n) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s(n, '0');
  for (char& c : s) c = static_cast<char>('0' + digit(rng));
  return s;
}

// An error whose text shows the URL without its query (the signature).
support::Error redacted(const support::Error& err, const std::string& url) {
  return support::Error(support::http::HideQuery(err.Text(), url));
}

// A file created for this attempt alone (never an existing name, never
// through a link), removed when its owner goes unless it was kept, and by a
// second signal that ends the run at once. It is opened relative to its
// folder, so that its path may pass PATH_MAX when the target's does not.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    // By its path when the folder's descriptor was lost under it (a library
    // that closed it for lack of memory).
    if (!name_.empty() && ::unlinkat(folderFd(), name_.c_str(), 0) != 0) ::unlink(path_.c_str());
    inFlight_.Forget();  // before the folder's descriptor closes
  }

  // In folder ("" for the current one, else ending in "/"): prefix, random digits, suffix.
  support::Err Create(const std::string& folder, const std::string& prefix, std::string_view suffix, mode_t mode) {
    if (!folder.empty()) {
      folder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder_) return support::Error(sysError("open " + folder));
    }
    for (int i = 0; i < tempNameTries; ++i) {
      std::string name = prefix + randomDigits(tempDigits) + std::string(suffix);
      const int fd = inFlight_.Make(folderFd(), [&](std::string& made) {
        made = name;
        return ::openat(folderFd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      });
      if (fd >= 0) {
        fd_.reset(fd);
        name_ = std::move(name);  // from here on the file goes with its owner, whatever runs out
        path_ = folder + name_;
        return std::nullopt;
      }
      if (errno != EEXIST) return support::Error(sysError("open " + folder + name));
    }
    return support::Error("open " + folder + prefix + "*" + std::string(suffix) + ": no free temp file name");
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  support::Err Close() {
    if (fd_.close() != 0) return support::Error(sysError("close " + path_));
    return std::nullopt;
  }
  // Renames the file onto name in its folder (target: the path shown), where it stays.
  support::Err RenameTo(const std::string& name, const std::string& target) {
    if (::renameat(folderFd(), name_.c_str(), folderFd(), name.c_str()) != 0) {
      return support::Error(sysError("rename " + path_ + " " + target));
    }
    name_.clear();
    inFlight_.Forget();
    return std::nullopt;
  }

 private:
  int folderFd() const { return folder_ ? folder_.get() : AT_FDCWD; }

  support::UniqueFd folder_;
  support::UniqueFd fd_;
  std::string name_;  // in folder_; empty once kept
  std::string path_;
  support::InFlightTempFile inFlight_;
};

// Gathers a reply body into large blocks on its way to the file, in a block
// that a worker keeps for its files (made at the first).
class BlockWriter {
 public:
  BlockWriter(const TempFile& file, std::unique_ptr<char[]>& block) : file_(file) {
    if (!block) block.reset(new char[blockSize]);
    buf_ = block.get();
  }

  // Whole blocks are written as soon as they are full, so that the file
  // always holds every complete block received.
  bool Add(std::string_view chunk) {
    while (!chunk.empty()) {
      if (used_ == 0 && chunk.size() >= blockSize) {
        const size_t whole = chunk.size() - chunk.size() % blockSize;
        if (!support::WriteAll(file_.fd(), chunk.substr(0, whole))) return fail();
        chunk.remove_prefix(whole);
        continue;
      }
      const size_t n = std::min(blockSize - used_, chunk.size());
      std::memcpy(buf_ + used_, chunk.data(), n);
      used_ += n;
      chunk.remove_prefix(n);
      if (used_ == blockSize && !Flush()) return false;
    }
    return true;
  }

  bool Flush() {
    if (used_ == 0) return true;
    if (!support::WriteAll(file_.fd(), std::string_view(buf_, used_))) return fail();
    used_ = 0;
    return true;
  }

  const support::Err& Error() const { return error_; }

 private:
  bool fail() {
    error_ = support::Error(sysError("write " + file_.path()));
    return false;
  }

  const TempFile& file_;
  char* buf_ = nullptr;
  size_t used_ = 0;
  support::Err error_;
};

// Where the temp names of filepath are made: its folder (up to and including
// the last "/") and its name, cut at a character boundary so that the whole
// temp name stays within NAME_MAX.
struct TempPlace {
  std::string folder;
  std::string prefix;  // the name cut short, then "."
  std::string name;    // the target's own name in folder
};
TempPlace tempPlace(const std::string& filepath) {
  const size_t slash = filepath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string_view name = std::string_view(filepath).substr(nameStart);
  TempPlace place{filepath.substr(0, nameStart), "", std::string(name)};
  constexpr size_t room = NAME_MAX - 1 - tempDigits - tempSuffix.size();
  if (name.size() > room) {
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name = name.substr(0, n);
  }
  place.prefix = std::string(name) + ".";
  return place;
}

std::string tempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

// Waits for the child pid; once cancel is raised it is asked to end
// (SIGTERM), and made to (SIGKILL) when it has not after two seconds.
// Returns its wait status, or -1 with errno.
int waitForChild(pid_t pid, const support::CancelToken* cancel, bool& stopped) {
  support::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::chrono::steady_clock::time_point killAt{};
  bool killed = false;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (!stopped && support::Cancelled(cancel)) {
      ::kill(pid, SIGTERM);
      stopped = true;
      killAt = now + std::chrono::seconds(2);
    } else if (stopped && !killed && now >= killAt) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // The pidfd turns readable when the child ends; the flag is looked at five times a second.
    pollfd p{pidfd.get(), POLLIN, 0};
    ::poll(&p, pidfd ? 1 : 0, 200);
  }
}

// Runs "more" from the search path on path, on this process's standard
// output, and waits for it.
support::Err showThroughPager(const std::string& path, const support::CancelToken* cancel) {
  std::string program = "more";
  std::vector<char*> argv = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return support::Error("cannot start more: " + std::string(std::strerror(rc)));
  bool stopped = false;
  int status = waitForChild(pid, cancel, stopped);
  if (status < 0) return support::Error(sysError("waiting for more"));
  // Asked to end, or ended before that by the same signal (Ctrl-C reaches the whole process group).
  if (stopped || support::Cancelled(cancel)) return cancel->CancelledError("Download");
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return support::Error("more: exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return support::Error("more: killed by signal " + std::to_string(WTERMSIG(status)));
  return std::nullopt;
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 10) return std::to_string(bytes) + " B";
  size_t e = 0;
  double base = 1;
  while (e + 1 < std::size(units) && base * 1000 <= static_cast<double>(bytes)) {
    base *= 1000;
    ++e;
  }
  double value = std::floor(static_cast<double>(bytes) / base * 10 + 0.5) / 10;
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[e]);
  return text;
}

size_t WriteCounter::Write(std::string_view block) {
  Total += block.size();
  if (ShouldPrintProgress) {
    std::string size = FormatSize(Total);
    if (size != shown_) {
      shown_ = std::move(size);
      PrintProgress();
    }
  }
  return block.size();
}

void WriteCounter::PrintProgress() const {
  PrintText({"\r", Own(std::string(35, ' ')), "\rDownloading... ", Own(FormatSize(Total)), " complete"});
}

support::Err CheckLocalPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  if (path.size() >= PATH_MAX || name > NAME_MAX) return support::Error(path + ": " + std::strerror(ENAMETOOLONG));
  return std::nullopt;
}

namespace {

// The start of a refused reply's body that is kept for its error code; the
// rest of it is not received.
constexpr size_t refusalBytes = size_t{16} << 10;

// Whether a reply that is no 2xx is the store's "try again": its status, or
// the code of the S3 error document in (the start of) its body.
bool askedToTryAgain(const support::http::Response& reply, std::string_view body) {
  if (support::s3::RetriableStatus(reply.statusCode)) return true;
  const auto code = support::s3::XmlChildText(body, "Error", "Code");
  return code && support::s3::RetriableCode(*code);
}

// Waits before the next try; false when cancelled meanwhile.
bool pauseBeforeTry(const TransferOptions& options, std::chrono::milliseconds pause) {
  const std::atomic<bool>* flag = options.cancel != nullptr ? options.cancel->Flag() : nullptr;
  if (options.pause) return options.pause(pause, flag);
  return support::s3::PauseBeforeRetry(pause, flag, std::nullopt);
}

// DownloadFile with the block that gathers the reply (made here when the
// caller has none yet).
support::Err downloadInto(const std::string& filepath, const std::string& url, bool printProgress,
                          std::optional<uint64_t> size, const TransferOptions& options,
                          std::unique_ptr<char[]>& block) {
  const support::CancelToken* cancel = options.cancel;
  if (support::Cancelled(cancel)) return cancel->CancelledError("Download");
  auto start = std::chrono::steady_clock::now();
  PrintIfMemory([&] { PrintLine({Own(now()), ":   Downloading ", Outside(filepath)}); });

  const bool toPager = filepath == StdoutTarget;
  TempFile out;
  TempPlace place;
  if (toPager) {
    if (auto err = out.Create(tempFolder(), "tmp", "", 0600)) {
      return support::Error::Wrap("error trying to create temp files", *err);
    }
  } else {
    if (auto err = CheckLocalPath(filepath)) return err;
    place = tempPlace(filepath);
    if (auto err = out.Create(place.folder, place.prefix, tempSuffix, 0666)) return err;
  }

  support::http::Request request;
  request.method = "GET";
  request.url = url;
  request.stallLimit = options.stallLimit;
  request.receiveBufferSize = ReceiveBufferSize;
  if (cancel != nullptr) request.cancel = cancel->Flag();
  // A reply that is no 2xx is refused: nothing of it reaches the file or the
  // counter, and the start of its body is kept for the store's error code.
  bool refused = false;
  std::string refusal;
  request.acceptHead = [&refused](const support::http::Response& head) {
    refused = head.statusCode < 200 || head.statusCode > 299;
    return true;
  };
  WriteCounter counter;
  counter.ShouldPrintProgress = printProgress;
  BlockWriter writer(out, block);
  bool tooLong = false;
  auto client = options.client ? options.client : support::http::DefaultClient();
  const support::http::BodySink sink = [&](std::string_view chunk) {
    if (refused) {
      const size_t room = refusalBytes - refusal.size();
      refusal.append(chunk.substr(0, room));
      return chunk.size() <= room;
    }
    counter.Write(chunk);
    if (size && counter.Total > *size) {
      tooLong = true;
      return false;
    }
    return writer.Add(chunk);
  };
  // The reply head of a transfer that came to one: whole, or stopped here.
  auto replyOf = [&](const support::Result<support::http::Response>& head) -> const support::http::Response* {
    if (head) return &*head;
    const auto* stopped = head.error().As<support::http::StoppedBySink>();
    return stopped != nullptr && (tooLong || refused) ? &stopped->head : nullptr;
  };
  // The store's "try again" is asked again after a pause, RetryTries times in all.
  auto head = client->Stream(request, sink);
  for (int tried = 1; tried < support::s3::RetryTries && !support::Cancelled(cancel); ++tried) {
    const support::http::Response* reply = replyOf(head);
    if (reply == nullptr || (reply->statusCode >= 200 && reply->statusCode <= 299) ||
        !askedToTryAgain(*reply, refusal)) {
      break;
    }
    const auto retryAfter = support::s3::RetryAfter(reply->headers, std::chrono::system_clock::now());
    if (!pauseBeforeTry(options, support::s3::RetryPause(tried, retryAfter))) break;
    refused = false;
    refusal.clear();
    head = client->Stream(request, sink);
  }
  const std::string shown = support::http::WithoutQuery(url);
  auto verdict = [&]() -> support::Err {
    if (support::Cancelled(cancel)) return cancel->CancelledError("Download");
    if (writer.Error()) return redacted(support::Error::Wrap("GET " + url, *writer.Error()), url);
    const support::http::Response* reply = replyOf(head);
    if (reply == nullptr) return redacted(head.error(), url);
    if (reply->statusCode < 200 || reply->statusCode > 299) {
      return support::Error("GET " + shown + ": the server answered " + reply->status);
    }
    if (tooLong) {
      return support::Error("GET " + shown + ": the reply holds more than the " + std::to_string(*size) +
                            " bytes of the file");
    }
    if (size && counter.Total != *size) {
      return support::Error("GET " + shown + ": the reply ended after " + std::to_string(counter.Total) + " of " +
                            std::to_string(*size) + " bytes");
    }
    return std::nullopt;
  };
  support::Err failed = verdict();
  // Ends the progress line; after a failure only when one was drawn.
  if (printProgress && (!failed || counter.Total > 0)) PrintText({"\n"});
  if (failed) return failed;
  if (!writer.Flush()) return *writer.Error();
  if (auto err = out.Close()) return err;

  // Nothing is shown or renamed into place once cancelled.
  if (support::Cancelled(cancel)) return cancel->CancelledError("Download");
  if (toPager) {
    if (auto err = showThroughPager(out.path(), cancel)) return err;
  } else {
    if (auto err = out.RenameTo(place.name, filepath)) return err;
  }
  // The file is in place: a line that cannot be had for lack of memory does not undo that.
  PrintIfMemory([&] { PrintLine({Own(now()), ":   Downloaded ", counter.Total, " bytes in ", Own(since(start))}); });
  return std::nullopt;
}

// One job, tried up to three times, and its result. Whatever runs out, the
// job comes back with a result (a file that memory ran out for fails with
// "out of memory"); the result is moved, never copied.
downloadResult runDownloadJob(DownloadJob& job, const TransferOptions& options,
                              std::unique_ptr<char[]>& block) noexcept {
  downloadResult r;
  support::Err err = std::move(job.Failure);
  if (support::Cancelled(options.cancel)) {
    // Once cancelled the jobs left are only drained: nothing more is fetched or reported.
    err = Guarded([&]() -> support::Err { return options.cancel->CancelledError("Download"); });
  } else if (err) {
    PrintIfMemory([&] {
      PrintLine({Own(now()), ":   An error occurred downloading ", Outside(job.LocalPath), ": ", Outside(err->Text())});
    });
  } else {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      err = Guarded([&] { return downloadInto(job.LocalPath, job.S3url, false, job.Size, options, block); });
      if (!err || support::Cancelled(options.cancel)) break;
      if (attempt < attempts) {
        PrintIfMemory([&] {
          PrintLine({Own(now()), ":   An error occurred downloading ", Outside(job.LocalPath), ". Retrying...",
                     Outside(err->Text())});
        });
      }
    }
  }
  if (err) {
    r.Error = std::move(err);
    r.FileName = std::move(job.LocalPath);
  } else {
    try {
      r.Msg = " successfully downloaded " + job.LocalPath;
    } catch (const std::bad_alloc&) {
      // Never shown; the file is in place.
    }
  }
  return r;
}

}  // namespace

support::Err DownloadFile(const std::string& filepath, const std::string& url, bool printProgress,
                          std::optional<uint64_t> size, const TransferOptions& options) {
  std::unique_ptr<char[]> block;
  return downloadInto(filepath, url, printProgress, size, options, block);
}

int downloadWorkerCount(unsigned processors, int requested) {
  int count = requested > 0 ? requested : static_cast<int>(std::max(1u, processors));
  return std::min(count, MaxWorkers);
}

Downloader NewDownloader(std::vector<DownloadJob> downloadJobs, int maxParallelization) {
  Downloader d;
  d.downloadJobs = std::move(downloadJobs);
  d.maxParallelism = maxParallelization;
  return d;
}

support::Err Downloader::Download() {
  const size_t count = downloadJobs.size();
  results = std::make_shared<upload::Channel<downloadResult>>(count);
  jobs = std::make_shared<upload::Channel<DownloadJob>>(count);
  const int workers = downloadWorkerCount(support::UsableProcessors(), maxParallelism);
  // What the report needs is had before the workers start: room for the
  // names of the failed files (moved in), and memory given back for its lines.
  std::vector<std::string> failed;
  failed.reserve(count);
  ReportReserve reserve;

  auto start = std::chrono::steady_clock::now();
  PrintLine({"Using: ", workers, " workers to download ", count, " files"});
  for (auto& job : downloadJobs) jobs->Send(std::move(job));
  jobs->Close();

  upload::WaitGroup wg;
  // A worker that cannot be started leaves the files to those that could.
  support::Err notStarted;
  size_t started = 0;
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
      wg.Add(1);
      try {
        threads.emplace_back(downloadWorker, std::ref(wg), std::ref(*jobs), std::ref(*results), i, std::cref(transfer));
      } catch (const std::exception& e) {
        wg.Done();
        notStarted = support::Error("cannot start a worker thread: " + ThrownError(e).Text());
        break;
      }
    }
    started = threads.size();
    wg.Wait();
  }
  reserve.Release();
  const std::string elapsed = since(start);
  results->Close();
  if (support::Cancelled(transfer.cancel)) return transfer.cancel->CancelledError("Download");
  if (started == 0 && notStarted && count > 0) return notStarted;

  size_t received = 0;
  while (auto r = results->Receive()) {
    ++received;
    if (r->Error) failed.push_back(std::move(r->FileName));
  }
  PrintLine({"Finished downloading ", received - failed.size(), " files in ", Own(elapsed)});
  if (failed.empty()) return std::nullopt;
  PrintLine({"No. of files in error during download after 2 retries : ", failed.size(),
             " files. Please check output for details."});
  for (const auto& f : failed) PrintLine({"   ", Outside(f), " in error, not downloaded."});
  return support::Error("Errors during downloading files, please check output.");
}

void downloadWorker(upload::WaitGroup& wg, upload::Channel<DownloadJob>& jobs, upload::Channel<downloadResult>& results,
                    int /*workerid*/, const TransferOptions& options) {
  std::unique_ptr<char[]> block;  // for every file of this worker
  while (auto job = jobs.Receive()) results.Send(runDownloadJob(*job, options, block));
  wg.Done();
}

}  // namespace veskv2::transfer::download
