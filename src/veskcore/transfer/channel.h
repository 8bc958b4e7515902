#pragma once
// A bounded, closable queue handing values between threads.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace veskv2::transfer::upload {

template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}

  // Waits while the channel is full; false once it is closed.
  bool Send(T v) {
    std::unique_lock<std::mutex> lk(mu_);
    notFull_.wait(lk, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(v));
    notEmpty_.notify_one();
    return true;
  }

  // The next value; none once the channel is closed and empty.
  std::optional<T> Receive() {
    std::unique_lock<std::mutex> lk(mu_);
    notEmpty_.wait(lk, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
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
    return items_.size();
  }

 private:
  size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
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
