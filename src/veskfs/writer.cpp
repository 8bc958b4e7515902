// The writer of a new file: the item's temporary credentials open the
// project's bucket, and a streaming writer puts the bytes on the item's key.
#include "veskfs/writer.h"

#include <utility>

#include "sdk/api_project_data.h"
#include "sdk/client.h"
#include "support/s3/client.h"
#include "transfer/upload.h"
#include "utils/api_error.h"

namespace veskv2::fuse::veskfs {
namespace {

using utils::logger::Debug;
using utils::logger::Warn;

// Passes each call straight on to the storage writer; what it adds is complete_, from which
// store() learns that a flush has ended the object. It has no lock of its own: the turn that
// withWriter takes keeps the calls on one handle apart.
class bucketWriter final : public ObjectWriter {
 public:
  bucketWriter(std::unique_ptr<support::s3::Writer> w, uint64_t partSize) : w_(std::move(w)), partSize_(partSize) {}
  support::Result<size_t> Write(std::string_view bytes) override {
    // All or nothing: an error is returned without a count, and success reports the full length,
    // which WriteFile adds to the file's size.
    if (auto e = w_->Write(bytes.data(), bytes.size())) return *e;
    return bytes.size();
  }
  support::Err Flush(const std::atomic<bool>* cancel) override {
    // The test on the size is strict: content of exactly partSize_ bytes leaves complete_ false
    // and the writer open, one byte more sets it. A failed flush leaves complete_ as it was.
    support::Err e = w_->Flush(cancel);
    // Content beyond one part went as a multipart upload, which the flush completed.
    if (!e && w_->Written() > partSize_) complete_ = true;
    return e;
  }
  support::Err Close() override { return w_->Close(); }
  bool Complete() const override { return complete_; }

 private:
  std::unique_ptr<support::s3::Writer> w_;
  uint64_t partSize_;
  // Set once and not reset. After store() has copied it to the handle, a later refused write no
  // longer makes the release drop the file.
  bool complete_ = false;
};

}  // namespace

// For 2.5 GiB the extra is 2 * 1000 + 536870912 * 1000 / 2^30 = 2500 ms, so the limit is 62500 ms.
// An empty file still gets the whole base of 60 s.
std::chrono::milliseconds CompletionLimit(uint64_t size) {
  constexpr uint64_t gib = uint64_t{1} << 30;
  // In milliseconds, so that a part of a GiB counts too: in whole seconds, the share of the
  // remainder would round down to 0.
  const auto perGiB = std::chrono::duration_cast<std::chrono::milliseconds>(completionPerGiB).count();
  // Whole GiB, then the rest in proportion: no product that overflows.
  const uint64_t extra = size / gib * static_cast<uint64_t>(perGiB) + size % gib * static_cast<uint64_t>(perGiB) / gib;
  return completionBase + std::chrono::milliseconds(static_cast<int64_t>(extra));
}

support::Result<std::unique_ptr<ObjectWriter>> NewObjectWriter(std::shared_ptr<const support::s3::Bucket> bucket,
                                                               const std::string& key, int64_t partSize,
                                                               CompletionLimits completion) {
  support::s3::WriterOptions opts;
  opts.partSize = partSize;
  opts.partsInFlight = writerPartsInFlight;
  opts.completionLimit = std::move(completion);
  auto w = bucket->NewWriter(key, std::move(opts));
  if (!w) return w.error();
  // A partSize of 0 goes into the options as it is, but bucketWriter needs the real number:
  // compared with 0, the first flush of any content would count as complete.
  const auto part = static_cast<uint64_t>(partSize == 0 ? support::s3::DefaultPartSize : partSize);
  return std::unique_ptr<ObjectWriter>(new bucketWriter(std::move(*w), part));
}

// limits bounds this request alone; opening the bucket afterwards is not given it. When the
// deadline has passed by the time this fails, CreateHandle answers EIO in place of EROFS.
support::Result<sdk::TempCredentials> getTemporaryCredentials(const utils::logger::Context& ctx,
                                                              const sdk::APIClient& client,
                                                              const std::shared_ptr<const sdk::Context>& limits,
                                                              const std::string& projectId, const std::string& dataId) {
  Debug(ctx, "Enter getTemporaryCredentials");
  auto reply = client.ProjectDataApi->CreateTemporaryCredentialsForData(limits, projectId, dataId).Execute();
  if (support::Err e = utils::HandleApiErr(reply.response.get(), reply.err)) {
    support::Error wrapped = support::Error::Wrap("Error in get temporary credentials service ", *e);
    Warn(ctx, "Error from CreateTemporaryCredentialsForData call - %v", wrapped.Text());
    return wrapped;
  }
  Debug(ctx, "Leave getTemporaryCredentials");
  // The move has to be written out: record is a member of reply, and a return moves only whole
  // local objects by itself.
  return std::move(reply.record);
}

support::Result<std::shared_ptr<const support::s3::Bucket>> openBucket(
    const utils::logger::Context& ctx, const transfer::upload::StorageCredentials& creds,
    std::chrono::seconds stallLimit) {
  Debug(ctx, "Enter openBucket");
  // The serving process's writes end with the mount, not with a signal: no cancel token.
  auto bucket = transfer::upload::OpenBucket(creds, nullptr, stallLimit);
  if (!bucket) {
    Warn(ctx, "Leave openBucket - status %v", bucket.error().Text());
    return bucket.error();
  }
  Debug(ctx, "Leave openBucket - status %v", "none");
  return bucket;
}

support::Result<std::unique_ptr<ObjectWriter>> GetWriter(const utils::logger::Context& ctx,
                                                         const sdk::APIClient& client,
                                                         const std::shared_ptr<const sdk::Context>& limits,
                                                         const std::string& projectId, const std::string& dataId) {
  Debug(ctx, "Enter GetWriter");
  auto temp = getTemporaryCredentials(ctx, client, limits, projectId, dataId);
  if (!temp) return temp.error();
  const sdk::AwsTempCredentials* aws = temp->GetAwsTempCredentialsOk().first;
  // The reply can succeed and still carry no AWS credentials, so this is checked apart from the
  // request's own error.
  if (aws == nullptr) {
    support::Error none("The AWS credentials have not been set.");
    Warn(ctx, "Error opening bucket %v", none.Text());
    return none;
  }
  const transfer::upload::StorageCredentials creds = transfer::upload::NewStorageCredentials(*aws);
  auto bucket = openBucket(ctx, creds);
  if (!bucket) {
    Warn(ctx, "Error opening bucket %v", bucket.error().Text());
    return bucket.error();
  }
  Debug(ctx, "Leave GetWriter");
  // The key is the upload location that came with the credentials. No completion limit is passed,
  // so CompletionLimit applies.
  return NewObjectWriter(std::move(*bucket), creds.UploadLocation, writerBufferSize);
}

}  // namespace veskv2::fuse::veskfs
