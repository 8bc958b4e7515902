#pragma once
// The handle of one open file of the mount: a read handle serves the file's
// bytes from a few read windows filled by ranged GETs on its presigned URL; a
// write handle streams a new file's bytes, in order, into the object store,
// and each flush from a process that wrote to it (a close of a descriptor)
// stores what it has taken.
//
// The handle's lock guards its fields only and is never held across I/O:
// a window is fetched, and a write handle's writer used, with it let go.
//
// The node operations of the file system call the entry points below (each
// returns an errno: 0 or a host error number). `node` is the node's text for
// the log lines; a null handle stands for a handle of another type;
// `interrupt`, when given, is the flag of the kernel request being served
// (raised by the kernel's INTERRUPT).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/error.h"
#include "support/http/http.h"
#include "utils/logger/logger.h"
#include "veskfs/readahead.h"
#include "veskfs/writer.h"

namespace veskv2::fuse::veskfs {

// The window size for a file larger than it, when the first read asks for
// at most that much.
inline constexpr uint64_t bufferSize = 4194304;  // 4 MiB

// The largest read request served; the kernel asks for far less.
inline constexpr size_t maxReadSize = size_t{64} << 20;

// Windows a read handle holds at once, filled or being filled, and of them
// filled: a read of a filled window, or of another part of the file, is not
// held behind a fill that stalls. A handle's windows take at most
// windowsPerHandle * bufferSize (16 MiB), those filled ahead of their reads
// included.
inline constexpr size_t windowsPerHandle = 4;
inline constexpr size_t filledWindowsPerHandle = 2;
// Windows filled in the background ahead of a reader in sequence, per handle.
inline constexpr size_t aheadPerHandle = 3;
// A reader in sequence that has read longRunWindows windows in a row keeps
// up to longAheadPerHandle windows filled ahead, and its handle holds up to
// longWindowsPerHandle windows (32 MiB), within the mount's budget of
// windows filled ahead (readahead.h).
inline constexpr size_t longRunWindows = 4;
inline constexpr size_t longAheadPerHandle = 7;
inline constexpr size_t longWindowsPerHandle = longAheadPerHandle + 1;

// The limits of the reads of a handle (tests make them small).
struct ReadLimits {
  std::chrono::seconds stall = storeStallLimit;        // a GET that moves no byte this long fails
  std::chrono::milliseconds total = requestTimeLimit;  // a read gives up once this has passed
};

// Ranged GETs tried for one window fill; one answered with the store's "try
// again" is followed by the pause of the object-store retry policy (back-off
// with jitter, or the answer's Retry-After).
inline constexpr int downloadAttempts = 5;
// The pause before the attempt that follows a transport error, doubled after
// each one (100, 200, 400, 800 ms).
inline constexpr std::chrono::milliseconds downloadRetryPause{100};

struct VeskBuffer;

// The storage of a window. One of mappedWindowSize bytes or more has pages
// of its own, unmapped when it goes: the memory that a mount's reads let go
// returns to the system at once, whichever thread filled or freed it.
inline constexpr size_t mappedWindowSize = size_t{1} << 20;
struct WindowPages {
  size_t size = 0;
  void operator()(char* p) const;
};
using WindowStorage = std::unique_ptr<char[], WindowPages>;
// Storage of capacity bytes; throws std::bad_alloc when none can be had.
WindowStorage NewWindowStorage(size_t capacity);

// Bytes served from a window: a view into it, which window keeps valid.
struct BufferRead {
  std::string_view bytes;
  bool eof = false;
  std::shared_ptr<const VeskBuffer> window;
};

// A read window: bytes [start, start + length) of the file. A filled window
// does not change: a read result may hold it after the handle let it go.
struct VeskBuffer {
  explicit VeskBuffer(size_t capacity) : data(NewWindowStorage(capacity)), capacity(capacity) {}
  VeskBuffer(WindowStorage storage, size_t capacity) : data(std::move(storage)), capacity(capacity) {}

  uint64_t start = 0;
  uint64_t length = 0;
  bool eof = false;    // the window reaches the end of the file
  bool ahead = false;  // filled in the background, ahead of its reads
  bool below = false;  // placed below the read that filled it: a backward scan
  WindowStorage data;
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
  support::Err refused;       // the reply was not the one asked for: it brought nothing
  int status = 0;             // the reply's status code
  bool otherVersion = false;  // refused: it names another version of the file than the handle reads
  bool transient = false;     // refused with the store's "try again" (support/s3/retry.h)
  std::optional<std::chrono::milliseconds> retryAfter;  // the pause that its Retry-After asks for
};

// The longest error body of a refused reply that is read (for the store's error code).
inline constexpr size_t maxErrorBody = 16 * 1024;

// The version of a file that a reply names: its ETag; where none comes, its
// Last-Modified and the file's total size (of Content-Range, or the length of
// a reply with the whole file).
struct FileVersion {
  std::string etag;
  std::string lastModified;
  std::optional<uint64_t> total;

  // other names another version: by the ETags where both have one, else by
  // whichever of Last-Modified and the total size both have.
  bool Differs(const FileVersion& other) const;
};

// The detail of the error of a read whose file is no longer the version that
// the handle began to read (it was written again on the platform).
struct VersionChanged : support::ErrorDetail {};

// The presigned URL of a file (a fresh one at each call), or an errno. The
// call ends early once cancel (when set: the flag of a fill on the read pool)
// is raised; without it, the calling thread's request bounds it.
using UrlSource =
    std::function<std::pair<std::string, int>(const utils::logger::Context& ctx, const std::atomic<bool>* cancel)>;

// Where a window fill stops: at the deadline, or once interrupt is raised.
struct FillLimits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* interrupt = nullptr;
  bool renew = true;  // a 403 renews the URL (a fill in the background leaves that to a read)
  // When set: told the bytes of the window that are in, as they grow; they
  // do not change afterwards (an attempt that follows writes only past them).
  std::function<void(uint64_t length)> progress;
};

// The storage of a handle's windows: a window's bytes come back to it once
// their last holder (the handle or a read result) lets go, for a later fill,
// so that a scan reuses a few blocks rather than allocating one per fill.
class WindowStore : public std::enable_shared_from_this<WindowStore> {
 public:
  // An empty window of capacity bytes, in storage that comes back here.
  std::shared_ptr<VeskBuffer> Window(size_t capacity);

 private:
  std::mutex mu_;
  struct Spare {
    size_t capacity;
    WindowStorage data;
  };
  std::vector<Spare> spare_;  // at most windowsPerHandle
};

// A fill on a thread of the read-ahead pool: its cancel flag, raised once no
// read needs the window, and for a window filled ahead of its reads its place
// in the mount's budget, until a read uses it.
struct AheadFill {
  std::atomic<bool> cancel{false};
  ReadAhead::Ticket ticket;
};

// One of a read handle's windows: being filled from start (filled is empty
// until the fill ends; filling holds the window once its first bytes are in,
// and arrived how many), or filled. A slot is never reused for another fill.
struct WindowSlot {
  uint64_t start = 0;
  std::shared_ptr<VeskBuffer> filled;
  std::shared_ptr<VeskBuffer> filling;
  uint64_t arrived = 0;
  uint64_t used = 0;                 // the handle's use count when it last served a read
  std::shared_ptr<AheadFill> ahead;  // set while filled ahead and not yet read
  std::shared_ptr<AheadFill> fill;   // set while its fill runs on a thread of the pool
  bool done = false;                 // its fill ended: filled, or failed and dropped
  uint64_t aheadFailures = 0;        // the handle's count of failed fills ahead when this one started
  support::Err failed;               // why it failed
};

// A thread whose writes a write handle took (as the kernel names it), and
// the process it belongs to, each with the kernel's serial number of it (0
// when it could not be read): an id that ends is taken by a later thread or
// process, which the serial number tells apart.
struct WritingThread {
  int64_t thread = 0;
  uint64_t threadSerial = 0;
  int64_t process = 0;
  uint64_t processSerial = 0;
};
// The writing threads a handle keeps; the flushes of a thread beyond them
// count as a writer's only by its process.
inline constexpr size_t writingThreadsKept = 64;

// Unix seconds now, for a write handle's times; tests inject their own.
using UnixClock = std::function<int64_t()>;

struct VeskFileHandle {
  uint64_t size = 0;  // the file's size at open; for a write handle the bytes taken
  std::string url;    // the presigned URL (under lock: a renewal changes it); empty in a write handle
  // Renews url once a GET on it is refused with 403 (it expired); empty: no renewal.
  UrlSource renewUrl;
  // Waits before an attempt that follows a transport error or the store's
  // "try again"; empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  ReadLimits limits;
  // The read windows, at most windowsPerHandle (longWindowsPerHandle in a
  // long run of reads in sequence); their capacity, fixed by the
  // first read (0 before it).
  std::vector<std::shared_ptr<WindowSlot>> windows;
  size_t capacity = 0;
  std::shared_ptr<WindowStore> store = std::make_shared<WindowStore>();
  uint64_t uses = 0;
  uint64_t windowChanges = 0;  // counts fills that ended and windows dropped
  std::unique_ptr<ObjectWriter> writer;
  UnixClock unixNow;      // the clock of mtime; empty: the system's
  uint64_t written = 0;   // the only offset at which the next write may start
  uint64_t mtime = 0;     // Unix seconds: creation, then the last accepted write
  bool stored = false;    // the bytes taken so far are in the object store
  bool complete = false;  // a flush completed the object: it takes no more bytes, and stays as stored
  bool lost = false;      // storing them failed: the file takes nothing more
  // A write of the file, not complete, was refused: what came before it is
  // not the file, which takes and stores nothing more.
  bool refused = false;
  bool busy = false;  // a write, flush or release uses the writer, with the lock let go
  // The threads of the writes taken, at most writingThreadsKept.
  std::vector<WritingThread> writers;
  // Fills windows ahead of a reader in sequence, with the lock let go (the file
  // system's, which outlives the handle); nullptr: no read-ahead.
  ReadAhead* readAhead = nullptr;
  // The fills handed to readAhead, counted by it from their queueing until they end.
  std::shared_ptr<ReadAhead::Group> fills = std::make_shared<ReadAhead::Group>();
  // A fill in the background failed: none starts until a read fills a window itself.
  bool aheadFailed = false;
  uint64_t aheadFailures = 0;  // counts them
  uint64_t lastOffset = 0;     // the previous read: where it started and ended
  uint64_t lastEnd = 0;
  uint64_t runStart = 0;                 // where the reads that went forward up to the previous one began
  std::weak_ptr<WindowSlot> lastServed;  // the window of the previous read
  bool longRun = false;                  // the reads have gone forward through longRunWindows windows
  // The last read that failed (not by its interrupt): its offset, its error,
  // and until when a read at that offset fails at once with the same error
  // (the kernel sends a failed read again: one bound holds for both).
  struct Failure {
    uint64_t offset = 0;
    support::Error error;
    std::chrono::steady_clock::time_point until;
  };
  std::optional<Failure> lastFailure;
  // The version of the file that the handle reads: the one its first reply named.
  std::optional<FileVersion> version;
  // A reply named another version: every read fails with this, and nothing more is fetched.
  support::Err changed;
  std::mutex lock;
  std::condition_variable turn;  // a fill ended, the windows were dropped, or the writer is free

  VeskFileHandle() = default;
  // Ends the background fills first (EndReadAhead).
  ~VeskFileHandle();

  // The bytes at offset (nothing and eof at or past the end of the file):
  // from a window that holds them, filled or being filled, else once the
  // fill in flight that brings them has them, else after a fill of its own,
  // on a thread of readAhead when one takes it (the read is answered once its
  // bytes are in, and the window goes on filling behind it), else on the
  // calling thread (with the lock let go). A read below the
  // window that served last gets a window that ends where that one starts
  // (or at the read's end), so that a backward scan fills each window once.
  support::Result<BufferRead> Read(const utils::logger::Context& ctx, size_t size, uint64_t offset,
                                   const std::atomic<bool>* interrupt = nullptr);
  // The windows' capacity, set by the first call for the handle's life.
  // Under lock.
  size_t WindowCapacity(size_t size);
  // Drops the windows (read results keep theirs) and stops their fills on
  // the pool. Under lock.
  void DropWindows();
  // Stops the fills on the pool (ahead of the reads, and behind them) and
  // waits until they have ended, which their cancelled transfers do
  // promptly. Takes the lock, and lets go of it for the wait.
  void EndReadAhead();
  // Fills window at offset, without the handle's lock; the byte count of the
  // last attempt. A short or refused reply is tried again at once, a
  // transport error after a pause; a 403 renews the URL once. Stops at the
  // limits: a raised interrupt or a passed deadline ends it with an error.
  support::Result<uint64_t> DownloadFileBuffer(const utils::logger::Context& ctx, VeskBuffer& window, uint64_t offset,
                                               const FillLimits& until = {});
  // Under lock (it reads url).
  support::Result<RangedRequest> constructHttpRequest(const VeskBuffer& window, uint64_t offset) const;
  // Sends the request and reads its reply body straight into the window,
  // which holds the bytes from offset, past the window's length (the bytes
  // that an earlier attempt brought stay as they are), stopping the transfer
  // once the window is full; progress, when set, is told each growth. A reply
  // that names another version of the file than the handle's first one
  // brings nothing and sets changed (takes the lock). Fails only on a
  // transport error.
  support::Result<ReplyRead> readHttpResponse(const RangedRequest& req, VeskBuffer& window, uint64_t offset,
                                              const std::function<void(uint64_t)>& progress = {});

 private:
  // The version that a reply head names, held against the handle's (takes
  // the lock): the first one becomes the handle's; another one sets changed
  // and stops every fill.
  support::Err sameVersion(const support::http::Response& head, uint64_t offset);
  // The parts of DownloadFileBuffer. The request of a fill, with its limits
  // (takes the lock); changed once the file changed.
  support::Result<RangedRequest> fillRequest(const VeskBuffer& window, uint64_t offset, const FillLimits& until);
  // What the attempts of a fill ended with: the last reply, and how many were made.
  struct Attempts {
    ReplyRead last;
    int count = 0;
  };
  // The attempts: a short or refused reply is tried again at once, the
  // store's "try again" after the retry policy's pause, a transport error
  // after a pause that doubles; the transport error of the last attempt
  // fails the fill.
  support::Result<Attempts> fillAttempts(const utils::logger::Context& ctx, RangedRequest& req, VeskBuffer& window,
                                         uint64_t offset, const FillLimits& until);
  // Waits d before the next attempt; false when the fill's interrupt or
  // deadline comes first (a pause past the deadline is not begun).
  bool pauseBeforeRetry(std::chrono::milliseconds d, const FillLimits& until) const;
  // After a 403: the item's fresh URL and req on it; false when none was had.
  support::Result<bool> renewRequest(const utils::logger::Context& ctx, RangedRequest& req, const VeskBuffer& window,
                                     uint64_t offset, const FillLimits& until);
  // The window as the last attempt left it: its end-of-file mark, and the
  // byte count, or the refusal of the last reply.
  support::Result<uint64_t> placeFill(const utils::logger::Context& ctx, VeskBuffer& window, const Attempts& tried,
                                      std::chrono::steady_clock::time_point began) const;

  // The bytes from a window that holds them, filled or being filled, the
  // window's slot, and whether it was filled ahead and not read before.
  std::optional<BufferRead> served(size_t size, uint64_t offset, std::shared_ptr<WindowSlot>* by = nullptr,
                                   bool* unread = nullptr);
  // The window holds, or its fill in flight brings, the bytes [from, to).
  bool covers(const WindowSlot& w, uint64_t from, uint64_t to) const;
  // After a read of size bytes at offset served by the window of slot, by a
  // reader in sequence: starts filling the windows that the next reads of
  // that size will need, up to aheadPerHandle of them (longAheadPerHandle in
  // a long run); never in a window of
  // a backward scan. Under lock.
  void readAheadOf(const utils::logger::Context& ctx, const WindowSlot& slot, size_t size, uint64_t offset);
  // The fill of slot's window at from on a thread of readAhead, for a read
  // that waits on it; false when none takes it. Under lock.
  bool startFill(const utils::logger::Context& ctx, const std::shared_ptr<WindowSlot>& slot, uint64_t from, bool below);
  // The fill of slot's window at from on the calling thread, for the read of
  // n bytes at offset, which it then serves (lk let go meanwhile).
  support::Result<BufferRead> fillHere(const utils::logger::Context& ctx, std::unique_lock<std::mutex>& lk,
                                       const std::shared_ptr<WindowSlot>& slot, size_t n, uint64_t offset,
                                       uint64_t from, size_t cap, const FillLimits& until, bool sequential);
  // The window of slot, filled or being filled; nullptr before its first bytes.
  static const VeskBuffer* windowOf(const WindowSlot& slot);
  // Tells the readers of the handle that slot's window holds its first
  // length bytes. Takes the lock.
  void arrived(const std::shared_ptr<WindowSlot>& slot, const std::shared_ptr<VeskBuffer>& window, uint64_t length);
  // The end of slot's fill: the window filled (unless the fill failed, was
  // cancelled or the slot was dropped meanwhile). Under lock.
  void fillEnded(const std::shared_ptr<WindowSlot>& slot, std::shared_ptr<VeskBuffer> window,
                 const support::Result<uint64_t>& count, bool cancelled);
  // Hands the fill of a window at from to readAhead; false when it takes none. Under lock.
  bool startAhead(const utils::logger::Context& ctx, uint64_t from);
  // A fill on a thread of readAhead: of an ahead window, or of one that a read waits on.
  void fillAhead(const utils::logger::Context& ctx, const std::shared_ptr<WindowSlot>& slot,
                 const std::shared_ptr<AheadFill>& fill, uint64_t from, size_t capacity, FillLimits until, bool ahead,
                 bool below);
  // Drops slot, whose fill did not start, and tells the readers. Under lock.
  void dropSlot(const std::shared_ptr<WindowSlot>& slot);
  // Drops the windows filled ahead that no read has used, stopping their fills. Under lock.
  void dropAhead();
  // A window for a fill ahead: a new one while the handle holds fewer than it
  // may, else the least recently used window that a read has used, other
  // than the one that served last; none otherwise.
  std::shared_ptr<WindowSlot> takeAheadSlot();
  uint64_t placement(size_t size, uint64_t offset) const;
  // A window for a new fill: a new one while the handle holds fewer than it
  // may, else the least recently used filled one; none while every window is
  // being filled.
  std::shared_ptr<WindowSlot> takeSlot();
};

// The read result handed to the FUSE library: a view into a window, which it
// holds until Done (or destruction), so that the bytes stay valid while they
// are sent; the handle's lock is not held.
struct ReadResult {
  std::string_view Data;
  std::shared_ptr<const VeskBuffer> window;

  std::string_view Bytes() const { return Data; }
  size_t Size() const { return Data.size(); }
  void Done() { window.reset(); }
};
ReadResult VeskResultData(std::string_view data, std::shared_ptr<const VeskBuffer> window);

// Open with the entry's size: ENOTSUP for write-only or read-write flags
// (asking nothing of getUrl), getUrl's errno, else a read handle in out,
// which keeps getUrl to renew its URL.
int OpenFile(const utils::logger::Context& ctx, std::string_view node, int flags, uint64_t entrySize,
             const UrlSource& getUrl, std::unique_ptr<VeskFileHandle>& out);

// Read of size bytes at offset: EBADF, EACCES (a write handle), EIO (also
// once the handle's read time limit has passed), EINTR (interrupt raised), or
// the bytes in out (none at the end of the file).
int ReadFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh, size_t size, int64_t offset,
             ReadResult& out, const std::atomic<bool>* interrupt = nullptr);

// Deletes the platform item of a new file whose contents were not stored.
using DeleteItem = std::function<support::Err()>;

// Gives the writer of a new file.
using WriterSource = std::function<support::Result<std::unique_ptr<ObjectWriter>>()>;

// The handle of a new file: EROFS when getWriter fails (EINTR when the
// request's interrupt cancelled it; deleteItem is called either way), else
// the write handle in out, whose times come from clock (empty: the system's).
// What getWriter or the handle's making throws goes on once deleteItem has
// been called.
int CreateHandle(const utils::logger::Context& ctx, const WriterSource& getWriter, const DeleteItem& deleteItem,
                 std::unique_ptr<VeskFileHandle>& out, const UnixClock& clock = {});
// The same with GetWriter for the item, its credentials asked for through
// client within the call's limits; EIO when they did not come by its deadline.
int CreateHandle(const utils::logger::Context& ctx, const sdk::APIClient& client,
                 const std::shared_ptr<const sdk::Context>& limits, const std::string& projectId,
                 const std::string& dataId, const DeleteItem& deleteItem, std::unique_ptr<VeskFileHandle>& out,
                 const UnixClock& clock = {});

// Appends data at offset: EBADF (foreign handle or no writer), EIO (offset
// other than the bytes written so far, a writer error, or a file whose
// storing failed or whose write was refused before; nothing is taken), EINTR
// (interrupted while a flush had the writer; nothing is taken), else the
// count taken in taken. A write refused (EIO, or the writer's exception) of
// a file not complete refuses the file: nothing more is taken or stored, its
// flushes fail and its release deletes the item. caller is the thread that
// wrote (the kernel's name for it; 0 when unknown): it and its process count
// as ones that wrote to the file.
int WriteFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh, std::string_view data,
              int64_t offset, size_t& taken, const std::atomic<bool>* interrupt = nullptr, int64_t caller = 0);

// A new file's bytes are in the object store: the bytes written and the Unix
// seconds of the last write (or of creation). Called under the handle's lock.
using ContentsStored = std::function<void(uint64_t size, uint64_t mtime)>;

// A flush from a process that wrote to the file (caller: the thread that
// closed, as WriteFile's) stores what the write handle has taken unless that
// is stored already (see ObjectWriter::Flush; a file larger than one part is
// then complete), then calls stored. A flush from any other process (a
// descriptor closed before the first write, as dd and a shell's redirection
// do; a child's copy closed at its exec or exit) stores nothing. A thread or
// process is known by its id and the kernel's serial number of it, so that
// one that took the id of a writer that ended is no writer (by the id alone
// where the kernel gives no serial numbers). EIO when storing fails, now or earlier (the error is
// logged), or when a write was refused (nothing is stored); EINTR when interrupt
// stops a store (what was written stays to be stored by the next flush or the
// release); EBADF for a foreign handle; 0 for a read handle.
int FlushFile(const utils::logger::Context& ctx, std::string_view node, VeskFileHandle* fh,
              const ContentsStored& stored = {}, const std::atomic<bool>* interrupt = nullptr, int64_t caller = 0);

// Drops the windows and closes the writer, which stores what no flush did
// (then calls stored). When the file could not be stored, now or at a flush,
// or a write was refused, deleteItem is called (after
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
