#pragma once
// The upload engine: a pool of worker threads that put local files into the
// object store, one object per file, each file tried up to three times.
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/common/error.h"
#include "support/http/http.h"
#include "transfer/channel.h"

namespace support {
class CancelToken;
}
namespace support::s3 {
class Bucket;
}
namespace veskv2::sdk {
class AwsTempCredentials;
}

namespace veskv2::transfer::upload {

// What an upload needs of the object store.
struct StorageCredentials {
  std::string AccessKey;
  std::string BucketName;
  std::chrono::system_clock::time_point ExpirationDate{};  // informational
  std::string Region;
  std::string SecretKey;
  std::string ServiceURL;  // empty: the region's standard endpoint
  std::string SessionToken;
  std::string UploadLocation;                 // the key of a single file, or the prefix of a folder's files
  std::string ServerSideEncryptionAlgorithm;  // "AES256" or "aws:kms" in any case; empty for none
  std::string ServerSideEncryptionKey;        // key id for "aws:kms"
};

// The object-store credentials of the service's temporary AWS credentials:
// access key, bucket, region, secret key, session token, and the object
// prefix as the upload location; the other fields stay empty.
StorageCredentials NewStorageCredentials(const sdk::AwsTempCredentials& aws);

struct uploadResult {
  std::string Msg;  // " successfully uploaded " and the path, for a success
  support::Err Error;
  // The file (its index in filePaths) and the line that names its outcome
  // ("Uploaded" or "Failed to upload"): when the worker could not print it
  // for lack of memory (reported false), Upload prints it.
  size_t file = 0;
  int workerid = 0;
  bool reported = true;
  std::chrono::system_clock::time_point ended{};
  std::chrono::steady_clock::duration took{};  // of the attempt that stored it
};

// One upload run. Its workers share it (and its list of files); it is moved, never copied.
struct Uploader {
  Uploader() = default;
  Uploader(Uploader&&) = default;
  Uploader& operator=(Uploader&&) = default;
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  std::vector<std::string> filePaths;
  int maxParallelism = 0;
  std::string root;
  std::string uploadLocation;
  std::string Destination;  // the platform path shown in the "Uploaded" lines
  std::shared_ptr<Channel<uploadResult>> results;
  std::shared_ptr<Channel<size_t>> jobs;  // indices into filePaths
  std::shared_ptr<const support::s3::Bucket> bucket;
  std::string serverSideEncryptionAlgorithm;
  std::string serverSideEncryptionKey;
  // Once raised, no file is begun or tried again, open multipart uploads are
  // aborted and Upload fails with the token's error; nullptr: never.
  const support::CancelToken* cancel = nullptr;

  // Uploads every file; the first failed file's error once all are done.
  // Every file is named by its "Uploaded" or "Failed to upload" line and
  // counted, whatever memory the workers could have.
  support::Err Upload();
  // One attempt at one file.
  support::Err uploadFile(const std::string& fileToUpload, int workerid) const;
  // One attempt without its "Uploaded" line; took is how long it took.
  support::Err storeFile(const std::string& fileToUpload, int workerid,
                         std::chrono::steady_clock::duration& took) const;
};

// The bucket of the credentials on a session made from them: the region's
// standard endpoint, or the host of ServiceURL when that parses as a URL. The
// session's requests stop once cancel is raised (nullptr: never), and its
// transfers fail once they move no byte for stallLimit. What the requests'
// signatures and digests share is set up here, before any writer's threads
// use it (support::SetUpCrypto).
support::Result<std::shared_ptr<const support::s3::Bucket>> OpenBucket(
    const StorageCredentials& creds, const support::CancelToken* cancel,
    std::chrono::seconds stallLimit = support::http::DefaultStallLimit);

// An upload run that cancel stops (nullptr: nothing stops it).
support::Result<Uploader> NewUploader(std::vector<std::string> filepaths, const std::string& rootPath,
                                      int maxParallelization, const StorageCredentials& creds,
                                      const support::CancelToken* cancel);

// One worker of u's run, which every worker shares.
void uploadWorker(WaitGroup& wg, const Uploader& u, int workerid);

// 0 (the client's default part size) up to 5 GiB, else the size / 10000 + 1,
// at least 5 MiB; fails above 5 GiB parts.
support::Result<int64_t> calculatePartSize(const struct stat& fileInfo);

// Stops with the token's error once cancel is raised.
support::Result<std::array<unsigned char, 16>> calculateMd5Sum(const std::string& pathToFile,
                                                               const support::CancelToken* cancel = nullptr);

// "AES256" or "aws:kms" for any letter case of them.
support::Result<std::string> getServerSideEncryption(const std::string& algorithm);

// Workers for files on processors: requested when above 0, else a quarter,
// half or all of the processors (rounded up); never more than files.
int workerCount(unsigned processors, size_t files, int requested);

// The object key of a file: the location itself for a single file, else the
// location without one trailing "/" followed by the path less the root.
std::string objectKey(const std::string& uploadLocation, const std::string& root, const std::string& path);

}  // namespace veskv2::transfer::upload
