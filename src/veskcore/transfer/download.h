#pragma once
// The download engine: presigned URLs fetched into local files. DownloadFile
// fetches one URL (or shows it through the "more" pager for the target
// "stdout"); Downloader runs a pool of worker threads over a list of jobs,
// each file tried up to three times, each job handed back with its result
// whatever memory the worker could have. Every attempt writes a temp file of its
// own next to the target and renames it onto the target only when the whole
// reply (a 2xx one, of the item's size when that is known) has arrived; any
// failure removes the temp file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/cancel.h"
#include "support/common/error.h"
#include "support/http/http.h"
#include "transfer/channel.h"

namespace veskv2::transfer::download {

// The most workers a batch runs, whatever was asked for.
inline constexpr int MaxWorkers = 64;

// Bytes curl reads from the socket at a time for a download (and the mount's
// reads): its default of 16 KiB costs a read and a poll per 16 KiB.
inline constexpr size_t ReceiveBufferSize = size_t{512} << 10;

// The target that shows a download through the pager instead of keeping it.
inline constexpr std::string_view StdoutTarget = "stdout";

// How the engine sends its requests; tests shorten the stall limit.
struct TransferOptions {
  std::chrono::seconds stallLimit = support::http::DefaultStallLimit;
  std::shared_ptr<const support::http::Client> client;  // nullptr: the process's default client
  // Once raised, the transfers (and the pager) stop, nothing is renamed into
  // place or begun, and the calls fail with the token's error; nullptr: never.
  const support::CancelToken* cancel = nullptr;
  // Waits the pause before a GET is sent again; false when cancel (the
  // token's flag, or nullptr) was raised meanwhile. Empty:
  // support::s3::PauseBeforeRetry. Tests record the pauses instead.
  std::function<bool(std::chrono::milliseconds pause, const std::atomic<bool>* cancel)> pause;
};

// Counts the bytes of one download as they pass.
struct WriteCounter {
  uint64_t Total = 0;
  bool ShouldPrintProgress = false;

  // Adds the block's length; with ShouldPrintProgress redraws the progress
  // line when the size it shows changes. Returns the block's length.
  size_t Write(std::string_view block);
  // Redraws the progress line: "\r", 35 blanks, "\rDownloading... <size> complete".
  void PrintProgress() const;

 private:
  std::string shown_;  // the size text on the line now
};

// SI size text: "7 B", "150 B", "1.5 kB", "1000 kB", "15 MB".
std::string FormatSize(uint64_t bytes);

// Fails, naming path, when path cannot name a local file: PATH_MAX bytes or
// more, or a last element longer than NAME_MAX.
support::Err CheckLocalPath(const std::string& path);

// Fetches url into filepath (or through the pager for StdoutTarget), with
// the start and end lines and, when printProgress is set, the progress line.
// With a size, a reply of any other length fails (more is not received). A
// reply that is no 2xx fails with its status and nothing of it reaches the
// file; when it is the store's
// "try again" (support/s3/retry.h) the GET is sent again after a pause, up to
// support::s3::RetryTries times in all.
support::Err DownloadFile(const std::string& filepath, const std::string& url, bool printProgress,
                          std::optional<uint64_t> size = std::nullopt, const TransferOptions& options = {});

struct DownloadJob {
  std::string S3url;
  std::string LocalPath;
  std::optional<uint64_t> Size;  // the item's size, when the service gives it
  // Set when the file cannot be fetched at all (no URL, no folder for it):
  // reported as failed without a request.
  support::Err Failure;
};

struct downloadResult {
  std::string Msg;  // " successfully downloaded " and the local path, for a success
  support::Err Error;
  std::string FileName;  // the local path, for a failure
};

struct Downloader {
  std::vector<DownloadJob> downloadJobs;
  int maxParallelism = 0;  // 0 or less: one worker per processor the process may use
  std::shared_ptr<upload::Channel<downloadResult>> results;
  std::shared_ptr<upload::Channel<DownloadJob>> jobs;
  TransferOptions transfer;

  // Runs the batch and prints its summary; fails when any file failed three times.
  support::Err Download();
};

Downloader NewDownloader(std::vector<DownloadJob> downloadJobs, int maxParallelization);

// requested when above 0, else the processors (at least one); never above MaxWorkers.
int downloadWorkerCount(unsigned processors, int requested);

void downloadWorker(upload::WaitGroup& wg, upload::Channel<DownloadJob>& jobs, upload::Channel<downloadResult>& results,
                    int workerid, const TransferOptions& options);

}  // namespace veskv2::transfer::download
