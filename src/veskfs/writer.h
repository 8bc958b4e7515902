#pragma once
// The object-store side of new files: temporary credentials of a data item,
// the bucket they open and a streaming writer on the item's object key.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/common/error.h"
#include "utils/logger/logger.h"
#include "veskfs/limits.h"

namespace support::s3 {
class Bucket;
}
namespace veskv2::sdk {
class APIClient;
struct Context;
class TempCredentials;
}  // namespace veskv2::sdk
namespace veskv2::transfer::upload {
struct StorageCredentials;
}

namespace veskv2::fuse::veskfs {

// The part size of the writer of a new file: data below it go in one PUT at
// the close, larger data as a multipart upload while they are written.
inline constexpr int64_t writerBufferSize = 52428800;  // 50 MiB

// Parts sent at once by the writer of a new file. One part in flight and one
// being filled bound an open file's memory to two parts.
inline constexpr int writerPartsInFlight = 1;

// The completion of a new file's multipart upload, its tries included, ends
// within completionBase plus completionPerGiB for each GiB of the file, and
// only then: a store may send nothing while it joins the parts of a large
// object, so that the stall limit does not hold for it, and the interrupt of
// the flush that asked for it does not cut it short (every part is stored by
// then, and the file would be lost).
inline constexpr std::chrono::seconds completionBase{60};
inline constexpr std::chrono::seconds completionPerGiB{1};
std::chrono::milliseconds CompletionLimit(uint64_t size);

// How long the completion of an upload of size bytes may take.
using CompletionLimits = std::function<std::chrono::milliseconds(uint64_t size)>;

// Takes the bytes of one new object in order. Destroyed without a successful
// Close, it commits nothing beyond what a Flush stored.
class ObjectWriter {
 public:
  virtual ~ObjectWriter() = default;
  // The count of bytes taken, or the writer's error.
  virtual support::Result<size_t> Write(std::string_view bytes) = 0;
  // Stores the bytes taken so far as the object: whole while they fit in one
  // part (the writer stays open, and a later Flush or Close sends the whole
  // again), else by completing the multipart upload (the writer then takes
  // no more bytes). A failure fails the writer for good, but for a whole PUT
  // that a raised cancel stopped (its error carries support::http::Cancelled):
  // the writer then stays as it was, to store its bytes later. cancel does
  // not reach the completion.
  virtual support::Err Flush(const std::atomic<bool>* cancel) = 0;
  // Sends what remains and completes the object.
  virtual support::Err Close() = 0;
  // A Flush completed the object: the writer takes no more bytes.
  virtual bool Complete() const = 0;
};

// A writer on key of bucket with parts of partSize bytes, the content type
// sniffed from the first 512 bytes, no MD5 and no server-side encryption; its
// completion ends within completion(size).
support::Result<std::unique_ptr<ObjectWriter>> NewObjectWriter(std::shared_ptr<const support::s3::Bucket> bucket,
                                                               const std::string& key, int64_t partSize,
                                                               CompletionLimits completion = CompletionLimit);

// A writer on the object key of the data item, with the item's temporary
// credentials (asked for through client within the call's limits) and 50 MiB parts.
support::Result<std::unique_ptr<ObjectWriter>> GetWriter(const utils::logger::Context& ctx,
                                                         const sdk::APIClient& client,
                                                         const std::shared_ptr<const sdk::Context>& limits,
                                                         const std::string& projectId, const std::string& dataId);

// The item's temporary credentials from the service.
support::Result<sdk::TempCredentials> getTemporaryCredentials(const utils::logger::Context& ctx,
                                                              const sdk::APIClient& client,
                                                              const std::shared_ptr<const sdk::Context>& limits,
                                                              const std::string& projectId, const std::string& dataId);

// The bucket of the credentials, on a session made from them whose transfers
// fail once they move no byte for stallLimit.
support::Result<std::shared_ptr<const support::s3::Bucket>> openBucket(
    const utils::logger::Context& ctx, const transfer::upload::StorageCredentials& creds,
    std::chrono::seconds stallLimit = storeStallLimit);

}  // namespace veskv2::fuse::veskfs
