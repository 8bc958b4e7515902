#pragma once
// The handle of one open file of the mount: a read handle serves the file's
// bytes from a read window filled by ranged GETs on its presigned URL; a
// write handle streams a new file's bytes, in order, into the object store,
// and each flush (every close of a descriptor) stores what it has taken.
//
// The node operations of the file system call the entry points below (each
// returns an errno: 0 or a host error number). `node` is the node's text for
// the log lines; a null handle stands for a handle of another type.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fuse/veskfs/writer.h"
#include "support/common/error.h"
#include "support/http/http.h"
#include "utils/logger/logger.h"

namespace veskv2::fuse::veskfs {

// The window size for a file larger than it, when the first read asks for
// at most that much.
inline constexpr uint64_t bufferSize = 4194304;  // 4 MiB

// The largest read request served; the kernel asks for far less.
inline constexpr size_t maxReadSize = size_t{64} << 20;

// Ranged GETs tried for one window fill.
inline constexpr int downloadAttempts = 5;
// The pause before the attempt that follows a transport error, doubled after
// each one (100, 200, 400, 800 ms).
inline constexpr std::chrono::milliseconds downloadRetryPause{100};

// Bytes served from a window: a view into it.
struct BufferRead {
  std::string_view bytes;
  bool eof = false;
};

// The read window: bytes [start, start + length) of the file, in storage the
// handle owns.
struct VeskBuffer {
  explicit VeskBuffer(size_t capacity) : data(new char[capacity]), capacity(capacity) {}

  uint64_t start = 0;
  uint64_t length = 0;
  bool eof = false;  // the window reaches the end of the file
  std::unique_ptr<char[]> data;
  size_t capacity;

  // The size bytes at offset when the window holds them; the bytes up to the
  // window's end with eof when the read passes the end of an eof window;
  // nothing otherwise.
  std::optional<BufferRead> Read(size_t size, uint64_t offset) const;
};

// A prepared ranged GET and the byte count it should bring.
struct RangedRequest {
  support::http::Request request;
  uint64_t expected = 0;
  std::string range;  // the "Range" value, empty without one
};

// What one reply brought into the window.
struct ReplyRead {
  bool eof = false;
  uint64_t count = 0;
  support::Err refused;  // the reply was not the one asked for: it brought nothing
  int status = 0;        // the reply's status code
};

// The presigned URL of a file (a fresh one at each call), or an errno.
using UrlSource = std::function<std::pair<std::string, int>(const utils::logger::Context& ctx)>;

struct VeskFileHandle {
  uint64_t size = 0;  // the file's size at open; for a write handle the bytes taken
  std::string url;    // the presigned URL; empty in a write handle
  // Renews url once a GET on it is refused with 403 (it expired); empty: no renewal.
  UrlSource renewUrl;
  // Waits before an attempt that follows a transport error; empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::unique_ptr<VeskBuffer> buffer;
  std::unique_ptr<ObjectWriter> writer;
  uint64_t written = 0;  // the only offset at which the next write may start
  uint64_t mtime = 0;    // Unix seconds: creation, then the last accepted write
  bool stored = false;   // the bytes taken so far are in the object store
  bool lost = false;     // storing them failed: the file takes nothing more
  bool refused = false;  // a write was refused: while nothing is written, nothing is stored
  std::mutex lock;

  // The bytes at offset (nothing and eof at or past the end of the file).
  support::Result<BufferRead> Read(const utils::logger::Context& ctx, size_t size, uint64_t offset);
  // The window, made on the first call with a capacity fixed for the handle's life.
  VeskBuffer& GetBuffer(size_t size);
  // Refills the window at offset; the byte count of the last attempt. A short
  // or refused reply is tried again at once, a transport error after a pause;
  // a 403 renews the URL once.
  support::Result<uint64_t> DownloadFileBuffer(const utils::logger::Context& ctx, VeskBuffer& window, uint64_t offset);
  support::Result<RangedRequest> constructHttpRequest(const VeskBuffer& window, uint64_t offset) const;
  // Sends the request and reads its reply body straight into the window at
  // offset, stopping the transfer once the window is full. Fails only on a
  // transport error.
  support::Result<ReplyRead> readHttpResponse(const RangedRequest& req, VeskBuffer& window, uint64_t offset) const;
};

// The read result handed to the FUSE library: a view into the handle's
// window, holding the handle's lock until Done (or destruction), so that the
// window is not refilled while its bytes are being sent.
struct ReadResult {
  std::string_view Data;
  std::unique_lock<std::mutex> lock;

  std::string_view Bytes() const { return Data; }
  size_t Size() const { return Data.size(); }
  void Done() {
    if (lock.owns_lock()) lock.unlock();
  }
};
ReadResult VeskResultData(std::string_view data, std::unique_lock<std::mutex> lock);

// Open with the entry's size: ENOTSUP for write-only or read-write flags
// (asking nothing of getUrl), getUrl's errno, else a read handle in out,
// which keeps getUrl to renew its URL.
int OpenFile(const utils::logger::Context& ctx, std::string_view node, int flags, uint64_t entrySize,
             const UrlSource& getUrl, std::unique_ptr<VeskFileHandle>& out);

// Read of size bytes at offset: EBADF, EACCES (a write handle), EIO, or the
// bytes in out (none at the end of the file) with the handle's lock held.
int ReadFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh, size_t size, int64_t offset,
             ReadResult& out);

// Deletes the platform item of a new file whose contents were not stored.
using DeleteItem = std::function<support::Err()>;

// Gives the writer of a new file.
using WriterSource = std::function<support::Result<std::unique_ptr<ObjectWriter>>()>;

// The handle of a new file: EROFS when getWriter fails (EINTR when the
// request's interrupt cancelled it; deleteItem is called either way), else
// the write handle in out.
int CreateHandle(const utils::logger::Context& ctx, const WriterSource& getWriter, const DeleteItem& deleteItem,
                 std::unique_ptr<VeskFileHandle>& out);
// The same with GetWriter for the item, its credentials asked for through
// client within the call's limits.
int CreateHandle(const utils::logger::Context& ctx, const sdk::APIClient& client,
                 const std::shared_ptr<const sdk::Context>& limits, const std::string& projectId,
                 const std::string& dataId, const DeleteItem& deleteItem, std::unique_ptr<VeskFileHandle>& out);

// Appends data at offset: EBADF (foreign handle or no writer), EIO (offset
// other than the bytes written so far, a writer error, or a file whose
// storing failed; nothing is taken), else the count taken in taken.
int WriteFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh, std::string_view data,
              int64_t offset, size_t& taken);

// A new file's bytes are in the object store: the bytes written and the Unix
// seconds of the last write (or of creation). Called under the handle's lock.
using ContentsStored = std::function<void(uint64_t size, uint64_t mtime)>;

// Stores what a write handle has taken unless that is stored already (see
// ObjectWriter::Flush), then calls stored. EIO when storing fails, now or at
// an earlier flush (the error is logged), or when a write was refused and
// nothing was written (nothing is stored); EBADF for a foreign handle; 0 for
// a read handle.
int FlushFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh,
              const ContentsStored& stored = {});

// Drops the window and closes the writer, which stores what no flush did
// (then calls stored). When the file could not be stored, now or at a flush,
// or a write was refused and nothing was written, deleteItem is called (after
// the handle's lock is let go); a failure of the close is logged as an error.
// The release succeeds either way; EBADF for a foreign handle.
int ReleaseFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh,
                const DeleteItem& deleteItem, const ContentsStored& stored = {});

// The size and time of a write handle while it has a writer (read under its lock).
struct WriteAttributes {
  uint64_t size = 0;
  uint64_t mtime = 0;
};
std::optional<WriteAttributes> GetWriteAttributes(VeskFileHandle& fh);

}  // namespace veskv2::fuse::veskfs
