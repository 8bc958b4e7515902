/*
 * Uploads a list of local files to an S3 bucket through a pool of worker threads. The files'
 * indexes go into one channel, filled and closed before the first thread starts; workers take
 * them, try each file up to three times and send its result into a second channel, which is read
 * after the threads are joined. The workers share one Uploader as const, so it must not change
 * during a run. A file that fits in one part goes up as a single request with its MD5; a larger
 * one goes up in parts while its digest is computed beside it.
 */
#include "transfer/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "sdk/model_transfer.h"
#include "support/common/ascii.h"
#include "support/common/cancel.h"
#include "support/common/crypto_setup.h"
#include "support/common/duration.h"
#include "support/common/processors.h"
#include "support/common/unique_fd.h"
#include "support/s3/client.h"
#include "support/s3/md5.h"
#include "transfer/guard.h"
#include "utils/output.h"

namespace veskv2::transfer::upload {

using utils::Outside;
using utils::Own;
using utils::PrintLine;
using utils::PrintlnError;

namespace {

// Counts the first try too, so a file is retried at most twice.
constexpr int attempts = 3;
// Serves twice in calculatePartSize: up to this file size the part size is left open, and no
// computed part may exceed it.
constexpr int64_t fiveGiB = 5368709120;
// The floor for computed parts; it decides for files from just above 5 GiB to about 52 GB, where a
// ten-thousandth of the size is still smaller.
constexpr int64_t minPartSize = 5242880;

// The line naming a file that failed its last attempt, in the error colour.
void printFailure(const std::string& time, int workerid, const std::string& path, const support::Error& err) {
  (void)PrintlnError(time + ": [" + std::to_string(workerid) + "]  Failed to upload " + path + ": " + err.Text());
}

// The time is passed in, so that a line printed late by Upload still shows when the file ended.
void printUploaded(const std::string& time, int workerid, const std::string& path, const std::string& destination,
                   std::chrono::steady_clock::duration took) {
  PrintLine({Own(time), ": [", workerid, "]  Uploaded ", Outside(path), " to ", Outside(destination), " in ",
             Own(support::FormatDuration(took))});
}

std::string now() { return support::TimeOfDay(std::chrono::system_clock::now()); }

// Measured on the steady clock, so a change of the system time during a run does not distort it.
std::string since(std::chrono::steady_clock::time_point start) {
  return support::FormatDuration(std::chrono::steady_clock::now() - start);
}

// Reads errno, so it must be called before anything else that could overwrite the failed call's
// value.
std::string sysError(const char* op, const std::string& path) {
  return std::string(op) + " " + path + ": " + std::strerror(errno);
}

// The host part (host and port) of a URL, or empty when it has none.
std::string urlHost(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return "";
  std::string rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

// One file of u's run, tried up to three times, and its result. Whatever runs
// out, the file comes back with a result (one that memory ran out for fails
// with "out of memory"); a line that cannot be printed is left to Upload.
uploadResult runUploadJob(const Uploader& u, size_t file, int workerid) noexcept {
  const std::string& path = u.filePaths[file];
  uploadResult r;
  // The result carries the index, not the path, so that naming the file needs no memory; Upload
  // looks the path up again.
  r.file = file;
  r.workerid = workerid;
  support::Err err;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Once interrupted a file is neither begun nor tried again, and its failure is not reported.
    if (support::Cancelled(u.cancel)) {
      // Making the error may itself need memory, and an exception leaving this noexcept function
      // would end the process.
      err = Guarded([&]() -> support::Err { return u.cancel->CancelledError("Upload"); });
      break;
    }
    err = Guarded([&] { return u.storeFile(path, workerid, r.took); });
    // Kept in the result before anything is printed, so that Upload can print the same time if the
    // line fails here.
    r.ended = std::chrono::system_clock::now();
    if (!err) {
      r.reported =
          PrintIfMemory([&] { printUploaded(support::TimeOfDay(r.ended), workerid, path, u.Destination, r.took); });
      break;
    }
    // Goes back to the check at the top, which replaces this error with the token's; after the
    // last attempt the loop ends and this error stays.
    if (support::Cancelled(u.cancel)) continue;
    if (attempt < attempts) {
      PrintIfMemory([&] {
        PrintLine({Own(now()), ": [", workerid, "]  An error occurred uploading ", Outside(path), ". Retrying...",
                   Outside(err->Text())});
      });
    } else {
      r.reported = PrintIfMemory([&] { printFailure(support::TimeOfDay(r.ended), workerid, path, *err); });
    }
  }
  r.Error = std::move(err);
  if (!r.Error) {
    try {
      r.Msg = " successfully uploaded " + path;
    } catch (const std::bad_alloc&) {
      // Never shown; the file is stored.
    }
  }
  return r;
}

}  // namespace

// Without a request the count is the processors divided by 1, 2 or 4, rounded up: 2 processors
// give 2 workers, 3 give 2, 8 give 2 and 16 give 4. A request replaces that figure, but neither
// exceeds the number of files, so an empty list gives no workers.
int workerCount(unsigned processors, size_t files, int requested) {
  int count;
  if (requested > 0) {
    count = requested;
  } else {
    unsigned p = processors == 0 ? 1 : processors;
    unsigned share = p <= 2 ? 1 : (p <= 4 ? 2 : 4);
    count = static_cast<int>((p + share - 1) / share);
  }
  if (files < static_cast<size_t>(count)) count = static_cast<int>(files);
  return count;
}

// Puts the part of path after root behind the location: "a/b/", root "/data" and "/data/x/y.txt"
// give "a/b/x/y.txt". The location's last slash is dropped because the rest of the path brings its
// own. With an empty root the location is the whole key, whatever the path.
std::string objectKey(const std::string& uploadLocation, const std::string& root, const std::string& path) {
  if (root.empty()) return uploadLocation;
  std::string key = uploadLocation;
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (path.compare(0, root.size(), root) == 0) {
    key.append(path, root.size(), std::string::npos);
  } else {
    key += path;
  }
  return key;
}

// Zero means that the writer's default part size applies. Above 5 GiB the size is spread over at
// most 10000 parts, the added 1 making up for the division's remainder: 100 GiB gives 10737419
// bytes a part, while 6 GiB gives 644246, raised to the floor.
support::Result<int64_t> calculatePartSize(const struct stat& fileInfo) {
  int64_t size = static_cast<int64_t>(fileInfo.st_size);
  if (size <= fiveGiB) return int64_t{0};
  int64_t part = size / 10000 + 1;
  if (part < minPartSize) part = minPartSize;
  if (part > fiveGiB) return support::Error("files is too large: " + std::to_string(size) + " bytes");
  return part;
}

// Opens the file by path on a descriptor of its own, so it leaves the read position of storeFile's
// descriptor alone and can run on another thread beside the upload. An empty file gives the digest
// of no bytes.
support::Result<std::array<unsigned char, 16>> calculateMd5Sum(const std::string& pathToFile,
                                                               const support::CancelToken* cancel) {
  support::UniqueFd file(::open(pathToFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return support::Error(sysError("open", pathToFile));
  const int fd = file.get();
  // Only a hint for read-ahead; its result is ignored because the digest does not depend on it.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  support::s3::Md5 md5;
  constexpr size_t bufSize = 1 << 20;
  std::unique_ptr<char[]> buf(new char[bufSize]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), bufSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::Error(sysError("read", pathToFile));
    }
    if (n == 0) break;
    md5.Update(buf.get(), static_cast<size_t>(n));
    // Checked after each block, so a cancelled run stops within about 1 MiB of reading instead of
    // finishing a large file.
    if (support::Cancelled(cancel)) return cancel->CancelledError("Upload");
  }
  return md5.Final();
}

// Accepts any letter case but returns the exact spelling to send. Any other value, an empty one
// included, is an error, which storeFile's callback takes as a request without encryption fields.
support::Result<std::string> getServerSideEncryption(const std::string& algorithm) {
  const std::string upper = support::ToUpperAscii(algorithm);
  if (upper == "AES256") return std::string("AES256");
  if (upper == "AWS:KMS") return std::string("aws:kms");
  return support::Error("unexpected server-side encryption value: " + upper);
}

// Fills only what the temporary credentials supply; the service URL and the encryption fields keep
// their defaults. The object prefix becomes the location that objectKey starts from.
StorageCredentials NewStorageCredentials(const sdk::AwsTempCredentials& aws) {
  StorageCredentials c;
  c.AccessKey = aws.GetAccessKey();
  c.BucketName = aws.GetBucket();
  c.Region = aws.GetRegion();
  c.SecretKey = aws.GetSecretKey();
  c.SessionToken = aws.GetSessionToken();
  c.UploadLocation = aws.GetObjectPrefix();
  return c;
}

support::Result<std::shared_ptr<const support::s3::Bucket>> OpenBucket(const StorageCredentials& creds,
                                                                       const support::CancelToken* cancel,
                                                                       std::chrono::seconds stallLimit) {
  if (auto err = support::SetUpCrypto()) return *err;
  // The fallback region serves only to build the standard endpoint; the session gets the region as
  // it was given.
  std::string region = creds.Region.empty() ? "us-east-1" : creds.Region;
  std::string endpoint = creds.ServiceURL.empty() ? support::s3::StandardEndpoint(region) : urlHost(creds.ServiceURL);
  support::s3::SessionOptions so;
  so.credentials = {creds.AccessKey, creds.SecretKey, creds.SessionToken};
  so.region = creds.Region;
  so.endpoint = endpoint;
  so.cancel = cancel;
  so.stallSeconds = static_cast<long>(stallLimit.count());
  auto session = support::s3::NewSession(so);
  if (!session) return session.error();
  return support::s3::Bucket::Open(*session, creds.BucketName);
}

// Keeps the cancel pointer, so the token must outlive the Uploader. Destination, which the
// progress lines print, is not set here.
support::Result<Uploader> NewUploader(std::vector<std::string> filepaths, const std::string& rootPath,
                                      int maxParallelization, const StorageCredentials& creds,
                                      const support::CancelToken* cancel) {
  Uploader u;
  u.filePaths = std::move(filepaths);
  u.root = rootPath;
  u.uploadLocation = creds.UploadLocation;
  u.serverSideEncryptionAlgorithm = creds.ServerSideEncryptionAlgorithm;
  u.serverSideEncryptionKey = creds.ServerSideEncryptionKey;
  auto bucket = OpenBucket(creds, cancel);
  if (!bucket) return bucket.error();
  u.bucket = *bucket;
  u.cancel = cancel;
  u.maxParallelism = maxParallelization;
  return u;
}

support::Err Uploader::Upload() {
  size_t files = filePaths.size();
  int workers = workerCount(support::UsableProcessors(), files, maxParallelism);
  auto start = std::chrono::steady_clock::now();
  PrintLine({"Using: ", workers, " workers to upload ", files, " files"});

  // Both channels are sized for the whole list: the jobs are sent before any worker exists and the
  // results are read after all have ended, so nobody would drain a smaller one meanwhile.
  results = std::make_shared<Channel<uploadResult>>(files);
  jobs = std::make_shared<Channel<size_t>>(files);
  for (size_t i = 0; i < files; ++i) jobs->Send(i);
  // Closing lets each worker's Receive loop end once the queued indexes are used up.
  jobs->Close();

  ReportReserve reserve;
  WaitGroup wg;
  std::vector<std::thread> threads;
  // With the room taken beforehand, emplace_back has no array to grow, so a failure in the loop is
  // the thread's own.
  threads.reserve(static_cast<size_t>(workers));
  // A worker that cannot be started leaves the files to those that could.
  support::Err notStarted;
  for (int i = 0; i < workers; ++i) {
    wg.Add(1);
    try {
      threads.emplace_back(uploadWorker, std::ref(wg), std::cref(*this), i);
    } catch (const std::exception& e) {
      // Balances the Add for a thread that never ran; without it Wait would not return.
      wg.Done();
      notStarted = support::Error("cannot start a worker thread: " + ThrownError(e).Text());
      break;
    }
  }
  wg.Wait();
  for (auto& t : threads) t.join();
  reserve.Release();
  if (support::Cancelled(cancel)) return cancel->CancelledError("Upload");
  // One started worker is enough to drain all jobs, so the start error counts only when there is
  // none. An empty list sets no error and goes on to the summary.
  if (threads.empty() && notStarted) return notStarted;

  const std::string elapsed = since(start);
  // All senders are joined by now; closing makes the loop below end after the last result.
  results->Close();
  // The lines that workers could not print, then the count of every file's result.
  support::Err first;
  size_t received = 0;
  while (auto r = results->Receive()) {
    ++received;
    if (!r->reported) {
      const std::string& path = filePaths[r->file];
      if (r->Error) {
        printFailure(support::TimeOfDay(r->ended), r->workerid, path, *r->Error);
      } else {
        printUploaded(support::TimeOfDay(r->ended), r->workerid, path, Destination, r->took);
      }
    }
    // Moved out only after the line above has used its text. The first error is the first in order
    // of arrival, not in the order of the list.
    if (r->Error && !first) first = std::move(r->Error);
  }
  PrintLine({"Finished uploading ", received, " files in ", Own(elapsed)});
  return first;
}

// Since runUploadJob lets no exception out, an index taken from the channel is answered with a
// result.
void uploadWorker(WaitGroup& wg, const Uploader& u, int workerid) {
  while (auto job = u.jobs->Receive()) u.results->Send(runUploadJob(u, *job, workerid));
  wg.Done();
}

// Makes a single attempt, without the retries of runUploadJob. The workers call storeFile instead,
// so that a line that cannot be printed does not count as a failed upload.
support::Err Uploader::uploadFile(const std::string& fileToUpload, int workerid) const {
  std::chrono::steady_clock::duration took{};
  if (auto err = storeFile(fileToUpload, workerid, took)) return err;
  printUploaded(now(), workerid, fileToUpload, Destination, took);
  return std::nullopt;
}

// Sets took only on success. Errors come back as values, while exceptions such as lack of memory
// are left to the caller's Guarded.
support::Err Uploader::storeFile(const std::string& fileToUpload, int workerid,
                                 std::chrono::steady_clock::duration& took) const {
  auto start = std::chrono::steady_clock::now();
  PrintIfMemory([&] { PrintLine({Own(now()), ": [", workerid, "]  Uploading ", Outside(fileToUpload)}); });
  std::string key = objectKey(uploadLocation, root, fileToUpload);

  // Opened without blocking, so that a FIFO is refused instead of waiting for a writer; a device or socket is
  // refused too (endless or blocking reads). A folder fails at its first read.
  support::UniqueFd file(::open(fileToUpload.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return support::Error(sysError("open", fileToUpload));
  const int fd = file.get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return support::Error(sysError("stat", fileToUpload));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return support::Error(fileToUpload + " is not a regular file");
  }
  // Nonblocking mode was wanted only for the open; the transfer reads with ordinary blocking
  // calls.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return support::Error(sysError("fcntl", fileToUpload));
  }
  auto partSize = calculatePartSize(info);
  // The largest size sent as one request: the computed part size, or the writer's default when
  // that is zero. A file of exactly this size still goes as one request.
  int64_t part = partSize ? (*partSize > 0 ? *partSize : support::s3::DefaultPartSize) : 0;

  support::s3::WriterOptions opts;
  opts.partSize = partSize ? *partSize : 0;
  // The callback holds copies of the settings, so it does not depend on this Uploader when the
  // writer calls it.
  opts.beforeSend = [alg = serverSideEncryptionAlgorithm,
                     kmsKey = serverSideEncryptionKey](support::s3::UploadRequest& req) {
    auto sse = getServerSideEncryption(alg);
    if (!sse) return;
    req.serverSideEncryption = *sse;
    if (*sse == "aws:kms") req.sseKmsKeyId = kmsKey;
  };

  if (!partSize || static_cast<int64_t>(info.st_size) <= part) {
    // One request: its digest goes with it, so it comes first.
    auto sum = calculateMd5Sum(fileToUpload, cancel);
    if (!sum) return sum.error();
    // Reported after the digest, so a file that is both unreadable and too large fails with the
    // read error.
    if (!partSize) return partSize.error();
    opts.contentMd5 = *sum;
    auto writer = bucket->NewWriter(key, std::move(opts));
    if (!writer) return writer.error();
    if (auto copied = (*writer)->ReadFrom(fd, fileToUpload); !copied) return copied.error();
    if (auto err = (*writer)->Close()) return err;
  } else {
    // In parts: the digest pass reads the file on its own thread while the
    // parts go up; it is needed only to check the whole content at the close.
    // Its failure still comes before the writer's.
    auto digest = std::async(std::launch::async, calculateMd5Sum, fileToUpload, cancel);
    auto writer = bucket->NewWriter(key, std::move(opts));
    if (!writer) {
      // Waits for the digest pass to end even though no writer exists, because a read error takes
      // precedence.
      if (auto sum = digest.get(); !sum) return sum.error();
      return writer.error();
    }
    // A writer left without a successful Close aborts its upload and commits nothing.
    auto copied = (*writer)->ReadFrom(fd, fileToUpload);
    // Collected whether or not the copy succeeded; an exception from the digest thread is rethrown
    // here, on the worker's own thread.
    auto sum = digest.get();
    if (!sum) return sum.error();
    if (!copied) return copied.error();
    (*writer)->ExpectMd5(*sum);
    if (auto err = (*writer)->Close()) return err;
  }

  took = std::chrono::steady_clock::now() - start;
  return std::nullopt;
}

}  // namespace veskv2::transfer::upload
