// Reading file contents: the read windows of a handle are filled by ranged
// GETs on the file's presigned URL and serve every read that falls inside
// them. A fill runs with the handle's lock let go: reads of the filled
// windows, and other fills, go on meanwhile.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/common/duration.h"
#include "support/common/excerpt.h"
#include "support/http/url.h"
#include "support/s3/retry.h"
#include "support/s3/xml.h"
#include "transfer/download.h"
#include "utils/helpers.h"
#include "veskfs/handle.h"

namespace veskv2::fuse::veskfs {
namespace {

using utils::logger::Debug;
using utils::logger::Warn;

using support::http::HideQuery;
using support::http::WithoutQuery;

const char* eofText(bool eof) { return eof ? "EOF" : "none"; }

// The first byte position of a "Content-Range: bytes first-last/total" value.
std::optional<uint64_t> rangeStart(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v = *value;
  constexpr std::string_view unit = "bytes ";
  if (v.substr(0, unit.size()) != unit) return std::nullopt;
  v.remove_prefix(unit.size());
  uint64_t first = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
  if (ec != std::errc() || end == v.data() || end == v.data() + v.size() || *end != '-') return std::nullopt;
  return first;
}

// The total size of a "Content-Range: bytes first-last/total" value.
std::optional<uint64_t> rangeTotal(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  const size_t slash = value->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view v = std::string_view(*value).substr(slash + 1);
  uint64_t total = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), total);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return total;
}

// The version that an accepted reply head names.
FileVersion versionOf(const support::http::Response& head) {
  FileVersion v;
  if (const std::string* etag = head.Header("ETag")) v.etag = *etag;
  if (const std::string* modified = head.Header("Last-Modified")) v.lastModified = *modified;
  if (head.statusCode == 206) {
    v.total = rangeTotal(head.Header("Content-Range"));
  } else if (const std::string* length = head.Header("Content-Length")) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec == std::errc() && end == length->data() + length->size()) v.total = n;
  }
  return v;
}

// A version as a log line shows it: a value from the store, cut short.
std::string versionText(const FileVersion& v) {
  if (!v.etag.empty()) return "ETag " + support::Excerpt(v.etag);
  std::string out = v.lastModified.empty() ? "no Last-Modified" : "Last-Modified " + support::Excerpt(v.lastModified);
  return out + ", size " + (v.total ? std::to_string(*v.total) : "unknown");
}

// Why the reply head is not the one that req asked for, if it is not.
support::Err refusal(const RangedRequest& req, const support::http::Response& head, uint64_t offset) {
  const bool ranged = !req.range.empty();
  if (ranged ? head.statusCode != 206 : head.statusCode != 200) {
    return support::Error("GET of " + (ranged ? "range " + req.range : std::string("the whole file")) + " answered \"" +
                          support::Excerpt(head.status) + "\"");
  }
  if (ranged && rangeStart(head.Header("Content-Range")) != offset) {
    const std::string* cr = head.Header("Content-Range");
    return support::Error("GET of range " + req.range + " answered the range \"" + (cr ? support::Excerpt(*cr) : "") +
                          "\"");
  }
  return std::nullopt;
}

// Sleeps for d, or until interrupt is raised.
void pause(std::chrono::milliseconds d, const std::atomic<bool>* interrupt) {
  const auto end = std::chrono::steady_clock::now() + d;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    if (interrupt != nullptr && interrupt->load()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, interruptPoll));
  }
}

}  // namespace

bool FileVersion::Differs(const FileVersion& other) const {
  if (!etag.empty() && !other.etag.empty()) return etag != other.etag;
  if (!lastModified.empty() && !other.lastModified.empty() && lastModified != other.lastModified) return true;
  return total && other.total && *total != *other.total;
}

support::Err VeskFileHandle::sameVersion(const support::http::Response& head, uint64_t offset) {
  FileVersion named = versionOf(head);
  std::lock_guard<std::mutex> lk(lock);
  if (changed) return changed;
  if (!version) {
    version = std::move(named);
    return std::nullopt;
  }
  if (!version->Differs(named)) return std::nullopt;
  changed = support::Error("the file changed while it was open: the reply at offset " + std::to_string(offset) +
                               " names " + versionText(named) + ", the file was read as " + versionText(*version),
                           std::make_shared<const VersionChanged>());
  // Nothing more of this file is fetched.
  for (const auto& w : windows) {
    if (w->fill) w->fill->cancel = true;
  }
  ++windowChanges;
  turn.notify_all();
  return changed;
}

support::Result<RangedRequest> VeskFileHandle::constructHttpRequest(const VeskBuffer& window, uint64_t offset) const {
  auto parsed = support::http::Parse(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) {
    std::string why = parsed ? "not an absolute http or https URL" : HideQuery(parsed.error().Text(), url);
    return support::Error("unusable download URL " + WithoutQuery(url) + ": " + why);
  }
  RangedRequest out;
  out.request.method = "GET";
  out.request.url = url;
  out.request.stallLimit = limits.stall;
  out.request.receiveBufferSize = transfer::download::ReceiveBufferSize;
  const uint64_t c = window.capacity;
  if (offset == 0 && c >= size) {
    out.expected = size;
  } else if (offset + c < size) {
    out.range = "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + c - 1);
    out.expected = c;
  } else {
    out.range = "bytes=" + std::to_string(offset) + "-";
    out.expected = size - offset;
  }
  if (!out.range.empty()) out.request.headers.push_back({"Range", out.range});
  return out;
}

support::Result<ReplyRead> VeskFileHandle::readHttpResponse(const RangedRequest& req, VeskBuffer& window,
                                                            uint64_t offset,
                                                            const std::function<void(uint64_t)>& progress) {
  char* const base = window.data.get();
  const size_t capacity = window.capacity;
  // Bytes that an earlier attempt brought: readers may have them already.
  const size_t known = static_cast<size_t>(window.length);
  size_t length = 0;  // of this reply
  // A reply other than the one asked for brings nothing into the window; the
  // body of an error answer is read, a little of it, for the store's code.
  support::Err refused;
  bool otherVersion = false;
  bool errorAnswer = false;
  std::string errorBody;
  // The window is the only destination of an accepted body; a full window ends the transfer.
  auto sink = [&](std::string_view chunk) {
    if (errorAnswer) {
      const size_t k = std::min(maxErrorBody - errorBody.size(), chunk.size());
      errorBody.append(chunk.data(), k);
      return k == chunk.size();
    }
    const size_t k = std::min(capacity - length, chunk.size());
    if (length + k > known) {
      const size_t from = std::max(length, known);
      std::memcpy(base + from, chunk.data() + (from - length), length + k - from);
      window.length = length + k;
      if (progress) progress(window.length);
    }
    length += k;
    return k == chunk.size();
  };
  support::http::Request request = req.request;
  request.acceptHead = [&](const support::http::Response& head) {
    refused = refusal(req, head, offset);
    if (!refused && (refused = sameVersion(head, offset))) otherVersion = true;
    errorAnswer = refused && !otherVersion && head.statusCode >= 300;
    return !refused || errorAnswer;
  };
  auto got = support::http::DefaultClient()->Stream(request, sink);
  support::http::Response head;
  if (got) {
    head = std::move(*got);
  } else if (const auto* stopped = got.error().As<support::http::StoppedBySink>()) {
    head = stopped->head;
  } else {
    return got.error();
  }

  ReplyRead out;
  out.status = head.statusCode;
  if (!refused) {  // a reply without a body
    refused = refusal(req, head, offset);
    if (!refused && (refused = sameVersion(head, offset))) otherVersion = true;
  }
  if (refused) {
    std::string code;
    if (errorAnswer) code = support::s3::XmlChildText(errorBody, "Error", "Code").value_or("");
    out.transient =
        !otherVersion && (support::s3::RetriableStatus(head.statusCode) || support::s3::RetriableCode(code));
    if (out.transient) out.retryAfter = support::s3::RetryAfter(head.headers, std::chrono::system_clock::now());
    constexpr size_t shownCode = 64;
    out.refused =
        code.empty() ? std::move(refused) : support::Error(refused->Text() + " (" + code.substr(0, shownCode) + ")");
    out.otherVersion = otherVersion;
    return out;
  }
  out.count = window.length;
  // A full window never marks the end, even when it ends at the file's end;
  // a body that ends early is short, not the end of the file.
  out.eof = window.length < capacity && offset + window.length >= size;
  return out;
}

support::Result<RangedRequest> VeskFileHandle::fillRequest(const VeskBuffer& window, uint64_t offset,
                                                           const FillLimits& until) {
  // The URL may be renewed by another fill meanwhile: read under the lock.
  std::lock_guard<std::mutex> lk(lock);
  if (changed) return *changed;
  auto req = constructHttpRequest(window, offset);
  if (req) {
    req->request.deadline = until.deadline;
    req->request.cancel = until.interrupt;
  }
  return req;
}

bool VeskFileHandle::pauseBeforeRetry(std::chrono::milliseconds d, const FillLimits& until) const {
  if (!sleep) return support::s3::PauseBeforeRetry(d, until.interrupt, until.deadline);
  if (std::chrono::steady_clock::now() + d >= until.deadline) return false;
  sleep(d);
  return until.interrupt == nullptr || !until.interrupt->load();
}

support::Result<bool> VeskFileHandle::renewRequest(const utils::logger::Context& ctx, RangedRequest& req,
                                                   const VeskBuffer& window, uint64_t offset, const FillLimits& until) {
  auto [fresh, errc] = renewUrl(ctx, until.interrupt);
  if (errc != 0) return false;
  {
    std::lock_guard<std::mutex> lk(lock);
    url = std::move(fresh);
  }
  auto next = fillRequest(window, offset, until);
  if (!next) {
    Warn(ctx, "Construct HTTP request error %v", next.error().Text());
    return next.error();
  }
  req = std::move(*next);
  Debug(ctx, "Download URL renewed - retrying download request");
  return true;
}

support::Result<VeskFileHandle::Attempts> VeskFileHandle::fillAttempts(const utils::logger::Context& ctx,
                                                                       RangedRequest& req, VeskBuffer& window,
                                                                       uint64_t offset, const FillLimits& until) {
  Attempts out;
  support::Err failed;  // the transport error of the last attempt
  auto backoff = downloadRetryPause;
  int transient = 0;  // attempts answered with the store's "try again"
  bool renewed = false;
  auto stopped = [&] {
    return (until.interrupt != nullptr && until.interrupt->load()) ||
           std::chrono::steady_clock::now() >= until.deadline;
  };
  while (out.count < downloadAttempts) {
    ++out.count;
    auto got = readHttpResponse(req, window, offset, until.progress);
    if (!got) {
      // A reset, a cut connection or a stall: tried again after a pause that
      // doubles, within the read's time.
      failed = support::Error(HideQuery(got.error().Text(), req.request.url));
      out.last = ReplyRead{};
      Warn(ctx, "HTTP request error %v", failed->Text());
      if (out.count == downloadAttempts || stopped()) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until.deadline - std::chrono::steady_clock::now());
      const auto wait = std::clamp(left, std::chrono::milliseconds(0), backoff);
      Debug(ctx, "Retrying download request in %v", support::FormatDuration(wait));
      if (sleep) {
        sleep(wait);
      } else {
        pause(wait, until.interrupt);
      }
      backoff *= 2;
      continue;
    }
    failed.reset();
    out.last = std::move(*got);
    if (!out.last.refused && out.last.count == req.expected) break;
    if (out.last.otherVersion) break;  // another file now: nothing more of it
    if (out.last.refused) Debug(ctx, "Download attempt refused: %v", out.last.refused->Text());
    // An expired URL: the item's fresh one, once per fill.
    if (out.last.status == 403 && renewUrl && until.renew && !renewed && !stopped()) {
      renewed = true;
      auto fresh = renewRequest(ctx, req, window, offset, until);
      if (!fresh) return fresh.error();
      if (*fresh) {
        --out.count;  // the fresh URL gets its own attempt
        continue;
      }
    }
    if (out.last.transient) {
      if (out.count == downloadAttempts) break;
      const auto wait = support::s3::RetryPause(++transient, out.last.retryAfter);
      Debug(ctx, "Retrying download request in %v", support::FormatDuration(wait));
      if (!pauseBeforeRetry(wait, until)) break;
      continue;
    }
    Debug(ctx, "Retrying download request - size read %d - expected %d", out.last.count, req.expected);
    if (out.count == downloadAttempts) {
      Debug(ctx, "Stop retrying download request - size read %d - expected %d", out.last.count, req.expected);
    }
  }
  if (failed) return *failed;
  return out;
}

support::Result<uint64_t> VeskFileHandle::placeFill(const utils::logger::Context& ctx, VeskBuffer& window,
                                                    const Attempts& tried,
                                                    std::chrono::steady_clock::time_point began) const {
  const ReplyRead& last = tried.last;
  window.eof = last.eof;
  if (utils::logger::DebugEnabled()) {
    Debug(ctx, "Download %v bytes took %v - EOF %v - MD5 %s - attempts %d", last.count,
          support::FormatDuration(std::chrono::steady_clock::now() - began), last.eof,
          utils::CalculateMD5(std::string_view(window.data.get(), static_cast<size_t>(last.count))), tried.count);
  }
  if (last.refused) return *last.refused;
  return last.count;
}

support::Result<uint64_t> VeskFileHandle::DownloadFileBuffer(const utils::logger::Context& ctx, VeskBuffer& window,
                                                             uint64_t offset, const FillLimits& until) {
  const auto began = std::chrono::steady_clock::now();
  window.start = offset;
  window.length = 0;
  window.eof = false;
  auto req = fillRequest(window, offset, until);
  if (!req) {
    Warn(ctx, "Construct HTTP request error %v", req.error().Text());
    return req.error();
  }
  Debug(ctx, "Starting download of %v", req->range);
  auto tried = fillAttempts(ctx, *req, window, offset, until);
  if (!tried) return tried.error();
  return placeFill(ctx, window, *tried, began);
}

support::Result<BufferRead> VeskFileHandle::Read(const utils::logger::Context& ctx, size_t n, uint64_t offset,
                                                 const std::atomic<bool>* interrupt) {
  Debug(ctx, "Read %d bytes at offset %d", n, offset);
  if (offset >= size) return BufferRead{{}, true, {}};
  const FillLimits until{std::chrono::steady_clock::now() + limits.total, interrupt, true, {}};
  std::unique_lock<std::mutex> lk(lock);
  const size_t cap = WindowCapacity(n);
  const uint64_t end = std::min<uint64_t>(offset + n, size);
  // A read that starts inside the previous one, or where it ended, goes
  // forward; reads that have gone forward through a window's worth of the
  // file are a reader in sequence (one pread that the kernel splits is not).
  const bool forward = offset >= lastOffset && offset <= lastEnd;
  if (!forward) runStart = offset;
  const bool sequential = forward && end - runStart >= cap;
  longRun = sequential && end - runStart >= longRunWindows * cap;
  lastOffset = offset;
  lastEnd = end;
  std::shared_ptr<WindowSlot> mine;  // the fill that this read started on the pool
  for (;;) {
    if (changed) return *changed;
    std::shared_ptr<WindowSlot> by;
    bool unread = false;
    if (auto got = served(n, offset, &by, &unread)) {
      Debug(ctx, "Read %d bytes -- err %v", got->bytes.size(), eofText(got->eof));
      // A jump to another window than the last read's: the windows filled
      // ahead, and not read, are not needed.
      const bool jumped = !forward && !unread && lastServed.lock() != by;
      lastServed = by;
      if (sequential) {
        readAheadOf(ctx, *by, n, offset);
      } else if (jumped) {
        dropAhead();
      }
      return *got;
    }
    if (mine && mine->done) {
      // Its fill ended without the bytes: its error, or a window short of them.
      support::Error why = mine->failed
                               ? *mine->failed
                               : support::Error("short reply: " + std::to_string(mine->arrived) + " bytes at offset " +
                                                std::to_string(mine->start) + ", " + std::to_string(n) +
                                                " asked for at offset " + std::to_string(offset));
      Debug(ctx, "Read %d bytes -- err %v", 0, why.Text());
      return why;
    }
    // A fill in flight that brings these bytes is waited for: one fill per window.
    const bool coming = std::any_of(windows.begin(), windows.end(), [&](const std::shared_ptr<WindowSlot>& w) {
      return !w->filled && covers(*w, offset, end);
    });
    std::shared_ptr<WindowSlot> slot;
    if (!coming && !mine) {
      // The reader went elsewhere: the windows filled ahead are not needed.
      dropAhead();
      slot = takeSlot();
    }
    if (slot) {
      const uint64_t from = placement(n, offset);
      slot->start = from;
      slot->used = 0;
      slot->aheadFailures = aheadFailures;
      if (startFill(ctx, slot, from, from < offset)) {
        mine = slot;
        continue;
      }
      return fillHere(ctx, lk, slot, n, offset, from, cap, until, sequential);
    }
    const uint64_t seen = windowChanges;
    auto changed = [&] { return windowChanges != seen; };
    const WaitEnd waited = WaitTurn(lk, turn, changed, interrupt, until.deadline);
    if (waited == WaitEnd::Ready) continue;
    support::Error why(waited == WaitEnd::Interrupted
                           ? "interrupted while waiting for the window at offset " + std::to_string(offset)
                           : "the time allowed for the read at offset " + std::to_string(offset) + " ran out");
    Debug(ctx, "Read %d bytes -- err %v", 0, why.Text());
    return why;
  }
}

support::Result<BufferRead> VeskFileHandle::fillHere(const utils::logger::Context& ctx,
                                                     std::unique_lock<std::mutex>& lk,
                                                     const std::shared_ptr<WindowSlot>& slot, size_t n, uint64_t offset,
                                                     uint64_t from, size_t cap, const FillLimits& until0,
                                                     bool sequential) {
  lk.unlock();
  auto window = store->Window(cap);
  window->below = from < offset;
  FillLimits until = until0;
  // Other reads of the window are served as its bytes come.
  until.progress = [this, slot, window](uint64_t length) { arrived(slot, window, length); };
  auto count = DownloadFileBuffer(ctx, *window, from, until);
  if (count && *count == 0) count = support::Error("no bytes received at offset " + std::to_string(from));
  lk.lock();
  const bool kept = count && std::find(windows.begin(), windows.end(), slot) != windows.end();
  fillEnded(slot, window, count, false);
  if (kept) slot->used = ++uses;
  if (!count) {
    Debug(ctx, "Read %d bytes -- err %v", 0, count.error().Text());
    return count.error();
  }
  // The handle may have dropped its windows meanwhile: this one serves the read all the same.
  auto got = window->Read(n, offset);
  Debug(ctx, "Read %d bytes -- err %v", got ? got->bytes.size() : 0, got ? eofText(got->eof) : "none");
  if (!got) {
    return support::Error("short reply: " + std::to_string(*count) + " bytes at offset " + std::to_string(from) + ", " +
                          std::to_string(n) + " asked for at offset " + std::to_string(offset));
  }
  if (kept) lastServed = slot;
  if (sequential && kept) readAheadOf(ctx, *slot, n, offset);
  got->window = std::move(window);
  return *got;
}

void VeskFileHandle::arrived(const std::shared_ptr<WindowSlot>& slot, const std::shared_ptr<VeskBuffer>& window,
                             uint64_t length) {
  std::lock_guard<std::mutex> lk(lock);
  slot->filling = window;
  slot->arrived = length;
  ++windowChanges;
  turn.notify_all();
}

void VeskFileHandle::fillEnded(const std::shared_ptr<WindowSlot>& slot, std::shared_ptr<VeskBuffer> window,
                               const support::Result<uint64_t>& count, bool cancelled) {
  auto it = std::find(windows.begin(), windows.end(), slot);
  if (it != windows.end() && count && !cancelled) {
    slot->filled = std::move(window);
    // A read filled a window itself, since the last fill ahead failed.
    if (!slot->filled->ahead && slot->aheadFailures == aheadFailures) aheadFailed = false;
  } else {
    if (it != windows.end()) windows.erase(it);
    if (slot->fill) slot->fill->ticket.reset();  // its place in the budget, at once
    if (!count) slot->failed = count.error();
    if (!slot->failed && cancelled) slot->failed = support::Error("the fill of the window was cancelled");
  }
  slot->filling.reset();
  slot->fill.reset();
  slot->done = true;
  ++windowChanges;
  turn.notify_all();
}

const VeskBuffer* VeskFileHandle::windowOf(const WindowSlot& slot) {
  return slot.filled ? slot.filled.get() : slot.filling.get();
}

void VeskFileHandle::readAheadOf(const utils::logger::Context& ctx, const WindowSlot& slot, size_t n, uint64_t offset) {
  const VeskBuffer* window = windowOf(slot);
  if (window == nullptr) return;
  // A window being filled ends where its fill will end it.
  const uint64_t windowEnd =
      slot.filled ? window->start + window->length : std::min<uint64_t>(window->start + capacity, size);
  const bool eof = slot.filled ? window->eof : windowEnd >= size;
  if (readAhead == nullptr || aheadFailed || changed || eof || window->below || n == 0 || n > capacity) return;
  // Reads of n bytes going on from offset: the first one that passes this
  // window's end starts the next window, as it would fill it itself; each
  // window after holds as many such reads.
  uint64_t next = offset + (windowEnd - offset) / n * n;
  const uint64_t stride = capacity / n * n;
  const size_t depth = longRun ? longAheadPerHandle : aheadPerHandle;
  for (size_t k = 0; k < depth && next < size; ++k, next += stride) {
    const uint64_t to = std::min<uint64_t>(next + n, size);
    const bool held = std::any_of(windows.begin(), windows.end(),
                                  [&](const std::shared_ptr<WindowSlot>& w) { return covers(*w, next, to); });
    if (held) continue;
    bool started = false;
    try {
      started = startAhead(ctx, next);
    } catch (const std::exception& e) {
      // As a pool that takes no job: the read goes on without it.
      Debug(ctx, "Reading ahead at offset %d failed: %v", next, e.what());
    }
    if (!started) return;
  }
}

void VeskFileHandle::dropSlot(const std::shared_ptr<WindowSlot>& slot) {
  std::erase(windows, slot);
  ++windowChanges;
  turn.notify_all();
}

bool VeskFileHandle::startAhead(const utils::logger::Context& ctx, uint64_t from) {
  ReadAhead::Ticket ticket = readAhead->Reserve();
  if (!ticket) return false;
  auto fill = std::make_shared<AheadFill>();
  fill->ticket = std::move(ticket);
  std::shared_ptr<WindowSlot> slot = takeAheadSlot();
  if (!slot) return false;
  slot->start = from;
  slot->used = 0;
  slot->ahead = fill;
  slot->fill = fill;
  const size_t cap = capacity;
  // Its own time; an expired URL is left to the read that needs the window.
  FillLimits until{std::chrono::steady_clock::now() + limits.total, &fill->cancel, false, {}};
  bool taken = false;
  try {
    taken = readAhead->Run([this, ctx = utils::logger::CallContext(ctx), slot, fill, from, cap,
                            until] { fillAhead(ctx, slot, fill, from, cap, until, true, false); },
                           fills);
  } catch (...) {
    dropSlot(slot);  // no read waits on a fill that never runs
    throw;
  }
  if (!taken) {
    dropSlot(slot);
    return false;
  }
  Debug(ctx, "Reading ahead - window at offset %d", from);
  return true;
}

bool VeskFileHandle::startFill(const utils::logger::Context& ctx, const std::shared_ptr<WindowSlot>& slot,
                               uint64_t from, bool below) {
  if (readAhead == nullptr) return false;
  const size_t cap = capacity;
  try {
    auto fill = std::make_shared<AheadFill>();
    slot->fill = fill;
    // No time of its own (each read that waits on it has its own): it goes on
    // behind the read while bytes come, until its attempts end or no read
    // needs the window (its cancel flag).
    FillLimits until{std::chrono::steady_clock::time_point::max(), &fill->cancel, true, {}};
    const bool taken = readAhead->Run([this, ctx = utils::logger::CallContext(ctx), slot, fill, from, cap, until,
                                       below] { fillAhead(ctx, slot, fill, from, cap, until, false, below); },
                                      fills, true);
    if (!taken) slot->fill.reset();
    return taken;
  } catch (...) {
    dropSlot(slot);  // no read waits on a fill that never runs
    throw;
  }
}

void VeskFileHandle::fillAhead(const utils::logger::Context& ctx, const std::shared_ptr<WindowSlot>& slot,
                               const std::shared_ptr<AheadFill>& fill, uint64_t from, size_t cap, FillLimits until,
                               bool ahead, bool below) {
  std::shared_ptr<VeskBuffer> window;
  support::Result<uint64_t> count = uint64_t{0};
  try {
    window = store->Window(cap);
    window->ahead = ahead;
    window->below = below;
    until.progress = [this, slot, window](uint64_t length) { arrived(slot, window, length); };
    count = DownloadFileBuffer(ctx, *window, from, until);
    if (count && *count == 0) count = support::Error("no bytes received at offset " + std::to_string(from));
  } catch (const std::exception& e) {
    count = support::Error(e.what());
  }
  if (!count) {
    Debug(ctx, ahead ? "Reading ahead at offset %d failed: %v" : "Filling the window at offset %d failed: %v", from,
          count.error().Text());
  }
  // The last use of the handle, which may be freed once the job has ended.
  std::lock_guard<std::mutex> lk(lock);
  const bool cancelled = fill->cancel.load();
  if (ahead && !count && !cancelled) {
    aheadFailed = true;
    ++aheadFailures;
  }
  fillEnded(slot, std::move(window), count, cancelled);
}

ReadResult VeskResultData(std::string_view data, std::shared_ptr<const VeskBuffer> window) {
  ReadResult r;
  r.Data = data;
  r.window = std::move(window);
  return r;
}

int OpenFile(const utils::logger::Context& ctx0, std::string_view node, int flags, uint64_t entrySize,
             const UrlSource& getUrl, std::unique_ptr<VeskFileHandle>& out) {
  const auto ctx = utils::logger::CallContext(ctx0);
  Debug(ctx, "Enter Open %v", node);
  const int access = flags & O_ACCMODE;
  if (access == O_WRONLY || access == O_RDWR) {
    Debug(ctx, "Leave Open - write not supported for now - flags %x - trunc %x - append %x", flags, O_TRUNC, O_APPEND);
    return ENOTSUP;
  }
  auto [url, errc] = getUrl(ctx, nullptr);
  if (errc != 0) {
    Debug(ctx, "Leave Open with error %d", errc);
    return errc;
  }
  auto fh = std::make_unique<VeskFileHandle>();
  fh->size = entrySize;
  fh->url = std::move(url);
  fh->renewUrl = getUrl;
  out = std::move(fh);
  Debug(ctx, "Leave Open");
  return 0;
}

int ReadFile(const utils::logger::Context& ctx0, std::string_view node, VeskFileHandle* fh, size_t size, int64_t offset,
             ReadResult& out, const std::atomic<bool>* interrupt) {
  const auto ctx = utils::logger::CallContext(ctx0);
  Debug(ctx, "Enter Read %v - size %d, offset %d", node, size, offset);
  if (fh == nullptr) {
    Warn(ctx, "Read - Not an VESK file - EBADF");
    return EBADF;
  }
  const uint64_t at = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  bool writeHandle = false;
  support::Err failedHere;
  {
    // The URL changes when it is renewed: read under the handle's lock.
    std::lock_guard<std::mutex> lk(fh->lock);
    writeHandle = fh->url.empty();
    const auto& last = fh->lastFailure;
    if (last && last->offset == at && std::chrono::steady_clock::now() < last->until) failedHere = last->error;
  }
  if (writeHandle) {
    Warn(ctx, "Read - file not open; no URL - EACCESS");
    return EACCES;
  }
  // The kernel sends a failed read again: it gets the answer of the first, at once.
  if (failedHere && size > 0) {
    Warn(ctx, "Read - error %v", failedHere->Text());
    return EIO;
  }
  if (size > maxReadSize) {
    Warn(ctx, "Read - error %v",
         "a read of " + std::to_string(size) + " bytes is above the limit of " + std::to_string(maxReadSize));
    return EIO;
  }
  if (size == 0) {
    out = VeskResultData({}, nullptr);
    return 0;
  }
  auto got = fh->Read(ctx, size, at, interrupt);
  if (!got) {
    if (interrupt != nullptr && interrupt->load()) {
      Warn(ctx, "Read - interrupted - EINTR");
      return EINTR;
    }
    if (got.error().As<VersionChanged>() != nullptr) {
      utils::logger::Error(ctx, "Read - error %v", got.error().Text());
    } else {
      Warn(ctx, "Read - error %v", got.error().Text());
    }
    std::lock_guard<std::mutex> lk(fh->lock);
    fh->lastFailure = VeskFileHandle::Failure{at, got.error(), std::chrono::steady_clock::now() + fh->limits.total};
    return EIO;
  }
  if (got->eof) Warn(ctx, "Read - EOF set");
  if (utils::logger::DebugEnabled()) {
    Debug(ctx, "Leave Read - size read %d - offset %d - MD5 %s", got->bytes.size(), at,
          utils::CalculateMD5(got->bytes));
  }
  out = VeskResultData(got->bytes, std::move(got->window));
  return 0;
}

}  // namespace veskv2::fuse::veskfs
