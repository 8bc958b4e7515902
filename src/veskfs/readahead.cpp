#include "veskfs/readahead.h"

#include <exception>
#include <utility>

namespace veskv2::fuse::veskfs {

ReadAhead::ReadAhead(size_t threads, size_t windows, size_t readThreads)
    : maxThreads_(threads), windows_(windows), readThreads_(readThreads) {
  threads_.reserve(maxThreads_ + readThreads_);
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

ReadAhead::Ticket ReadAhead::Reserve() {
  size_t taken = reserved_->load();
  do {
    if (taken >= windows_) return nullptr;
  } while (!reserved_->compare_exchange_weak(taken, taken + 1));
  // The count outlives the pool: a ticket may be let go after it.
  auto count = reserved_;
  return Ticket(static_cast<const void*>(count.get()), [count](const void*) { count->fetch_sub(1); });
}

size_t ReadAhead::Group::Running() const {
  std::lock_guard<std::mutex> lk(mu_);
  return running_;
}

void ReadAhead::Group::Wait() const {
  std::unique_lock<std::mutex> lk(mu_);
  ended_.wait(lk, [&] { return running_ == 0; });
}

bool ReadAhead::Run(std::function<void()> job, const std::shared_ptr<Group>& group, bool forRead) {
  std::lock_guard<std::mutex> lk(mu_);
  if (stopping_) return false;
  const size_t ofKind = forRead ? runningForRead_ : running_ - runningForRead_;
  if (ofKind >= (forRead ? readThreads_ : maxThreads_)) return false;
  if (idle_ <= jobs_.size()) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::exception&) {  // a thread that cannot start
      return false;
    }
    ++idle_;
  }
  if (beforeQueue) beforeQueue();
  jobs_.push_back(Job{std::move(job), group, forRead});
  {
    std::lock_guard<std::mutex> counted(group->mu_);
    ++group->running_;
  }
  ++running_;
  if (forRead) ++runningForRead_;
  wake_.notify_one();
  return true;
}

size_t ReadAhead::Reserved() const { return reserved_->load(); }

size_t ReadAhead::Running() const {
  std::lock_guard<std::mutex> lk(mu_);
  return running_;
}

void ReadAhead::serve() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lk.unlock();
    job.run();
    job.run = nullptr;  // what it holds goes before the job counts as ended
    {
      // Notified under its lock: the owner may go once it sees the count at 0.
      std::lock_guard<std::mutex> counted(job.group->mu_);
      if (--job.group->running_ == 0) job.group->ended_.notify_all();
    }
    job.group.reset();
    lk.lock();
    --running_;
    if (job.forRead) --runningForRead_;
    ++idle_;
  }
}

}  // namespace veskv2::fuse::veskfs
