// The read windows of a handle.
#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "veskfs/handle.h"

namespace veskv2::fuse::veskfs {

void WindowPages::operator()(char* p) const {
  if (size >= mappedWindowSize) {
    ::munmap(p, size);
  } else {
    delete[] p;
  }
}

WindowStorage NewWindowStorage(size_t capacity) {
  if (capacity < mappedWindowSize) return WindowStorage(new char[capacity], WindowPages{capacity});
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return WindowStorage(static_cast<char*>(p), WindowPages{capacity});
}

std::optional<BufferRead> VeskBuffer::Read(size_t size, uint64_t offset) const {
  if (offset < start || offset - start >= length) return std::nullopt;
  const uint64_t at = offset - start;
  const uint64_t left = length - at;
  const char* from = data.get() + at;
  if (size > left) {
    if (!eof) return std::nullopt;
    return BufferRead{std::string_view(from, static_cast<size_t>(left)), true, {}};
  }
  return BufferRead{std::string_view(from, size), false, {}};
}

size_t VeskFileHandle::WindowCapacity(size_t size) {
  if (capacity != 0) return capacity;
  // A read that reaches the file's end, or asks for more than bufferSize,
  // gets a window of its own size.
  uint64_t c = size < this->size && size <= bufferSize ? std::min(this->size, bufferSize) : size;
  capacity = static_cast<size_t>(std::max<uint64_t>(c, 1));
  return capacity;
}

void VeskFileHandle::DropWindows() {
  for (const auto& w : windows) {
    if (w->fill) w->fill->cancel = true;
  }
  windows.clear();
  ++windowChanges;
  turn.notify_all();
}

VeskFileHandle::~VeskFileHandle() { EndReadAhead(); }

void VeskFileHandle::EndReadAhead() {
  {
    std::lock_guard<std::mutex> lk(lock);
    dropAhead();
    for (const auto& w : windows) {
      if (w->fill) w->fill->cancel = true;
    }
  }
  // The fills end with the lock, which they take at their end.
  fills->Wait();
}

void VeskFileHandle::dropAhead() {
  const auto before = windows.size();
  std::erase_if(windows, [](const std::shared_ptr<WindowSlot>& w) {
    if (!w->ahead) return false;
    w->ahead->cancel = true;
    return true;
  });
  if (windows.size() == before) return;
  ++windowChanges;
  turn.notify_all();
}

bool VeskFileHandle::covers(const WindowSlot& w, uint64_t from, uint64_t to) const {
  // Being filled: the window that its fill will bring (its bytes in so far are its first).
  if (w.filled) return w.filled->start <= from && to <= w.filled->start + w.filled->length;
  return w.start <= from && to <= w.start + capacity;
}

std::optional<BufferRead> VeskFileHandle::served(size_t size, uint64_t offset, std::shared_ptr<WindowSlot>* by,
                                                 bool* unread) {
  for (const auto& w : windows) {
    std::optional<BufferRead> got;
    if (w->filled) {
      got = w->filled->Read(size, offset);
      if (got) got->window = w->filled;
    } else if (w->filling && offset >= w->start && offset - w->start + size <= w->arrived) {
      // Bytes of a window being filled: they are in, and stay as they are.
      got = BufferRead{std::string_view(w->filling->data.get() + (offset - w->start), size), false, w->filling};
    }
    if (!got) continue;
    w->used = ++uses;
    if (unread != nullptr) *unread = w->ahead != nullptr;
    w->ahead.reset();  // filled ahead: a read has it now
    if (by != nullptr) *by = w;
    return got;
  }
  return std::nullopt;
}

uint64_t VeskFileHandle::placement(size_t size, uint64_t offset) const {
  const WindowSlot* last = nullptr;
  for (const auto& w : windows) {
    if (w->filled && (last == nullptr || w->used > last->used)) last = w.get();
  }
  if (last == nullptr || offset >= last->filled->start) return offset;
  // Below the window that served last: the new one ends where that one
  // starts when the read fits in between, else at the read's end.
  const uint64_t below = last->filled->start;
  const uint64_t end = offset + size <= below && below - offset <= capacity ? below : offset + size;
  return std::min(offset, end > capacity ? end - capacity : 0);
}

std::shared_ptr<WindowSlot> VeskFileHandle::takeSlot() {
  size_t filled = 0;
  std::shared_ptr<WindowSlot> slot;  // the least recently used filled window
  for (const auto& w : windows) {
    if (!w->filled) continue;
    ++filled;
    if (!slot || w->used < slot->used) slot = w;
  }
  if (windows.size() < windowsPerHandle && filled < filledWindowsPerHandle) {
    windows.push_back(std::make_shared<WindowSlot>());
    return windows.back();
  }
  if (!slot) return nullptr;  // every window is being filled
  // Read results that hold its window keep it until they are done; whoever
  // holds the old slot finds it filled still.
  auto fresh = std::make_shared<WindowSlot>();
  *std::find(windows.begin(), windows.end(), slot) = fresh;
  return fresh;
}

std::shared_ptr<WindowSlot> VeskFileHandle::takeAheadSlot() {
  if (windows.size() < (longRun ? longWindowsPerHandle : windowsPerHandle)) {
    windows.push_back(std::make_shared<WindowSlot>());
    return windows.back();
  }
  const WindowSlot* latest = nullptr;  // the window that served last stays
  for (const auto& w : windows) {
    if (w->filled && !w->ahead && (latest == nullptr || w->used > latest->used)) latest = w.get();
  }
  std::shared_ptr<WindowSlot> slot;
  for (const auto& w : windows) {
    if (!w->filled || w->ahead || w.get() == latest) continue;
    if (!slot || w->used < slot->used) slot = w;
  }
  if (!slot) return nullptr;
  auto fresh = std::make_shared<WindowSlot>();
  *std::find(windows.begin(), windows.end(), slot) = fresh;
  return fresh;
}

std::shared_ptr<VeskBuffer> WindowStore::Window(size_t capacity) {
  WindowStorage storage;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!spare_.empty() && spare_.back().capacity == capacity) {
      storage = std::move(spare_.back().data);
      spare_.pop_back();
    }
  }
  if (!storage) storage = NewWindowStorage(capacity);
  // The last holder hands the storage back (under mu_, so that the next fill
  // writes it only after every reader of the old bytes is done).
  auto back = [store = shared_from_this()](VeskBuffer* w) {
    {
      std::lock_guard<std::mutex> lk(store->mu_);
      if (store->spare_.size() < windowsPerHandle) store->spare_.push_back({w->capacity, std::move(w->data)});
    }
    delete w;
  };
  return std::shared_ptr<VeskBuffer>(new VeskBuffer(std::move(storage), capacity), back);
}

}  // namespace veskv2::fuse::veskfs
