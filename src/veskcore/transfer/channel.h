#pragma once
// A bounded, closable queue handing values between threads.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace veskv2::transfer::upload {

// The room for its values is taken when it is made, so that sending and
// receiving need no memory (a worker whose memory ran out still hands its
// result over), as long as moving a T needs none.
template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : slots_(std::max<size_t>(capacity, 1)) {}

  // Waits while the channel is full; false once it is closed.
  bool Send(T v) {
    std::unique_lock<std::mutex> lk(mu_);
    notFull_.wait(lk, [&] { return closed_ || count_ < slots_.size(); });
    if (closed_) return false;
    slots_[(first_ + count_) % slots_.size()] = std::move(v);
    ++count_;
    notEmpty_.notify_one();
    return true;
  }

  // The next value; none once the channel is closed and empty.
  std::optional<T> Receive() {
    std::unique_lock<std::mutex> lk(mu_);
    notEmpty_.wait(lk, [&] { return closed_ || count_ > 0; });
    if (count_ == 0) return std::nullopt;
    std::optional<T> v = std::move(slots_[first_]);
    slots_[first_].reset();
    first_ = (first_ + 1) % slots_.size();
    --count_;
    notFull_.notify_one();
    return v;
  }

  void Close() {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  size_t Size() const {
    std::lock_guard<std::mutex> lk(mu_);
    return count_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::vector<std::optional<T>> slots_;  // a ring: count_ values from first_ on
  size_t first_ = 0;
  size_t count_ = 0;
  bool closed_ = false;
};

// Counts running workers; Wait returns when the count is back to zero.
class WaitGroup {
 public:
  void Add(int n) {
    std::lock_guard<std::mutex> lk(mu_);
    count_ += n;
  }
  void Done() {
    std::lock_guard<std::mutex> lk(mu_);
    if (--count_ <= 0) zero_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lk(mu_);
    zero_.wait(lk, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace veskv2::transfer::upload
