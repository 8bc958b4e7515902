#pragma once
// The background fills of read windows (read-ahead) of one file system: a
// small fixed set of threads that the file system owns, started as they are
// first needed and joined when it is destroyed, and a budget of the windows
// that may be filled ahead of their reads at once over the whole mount.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veskv2::fuse::veskfs {

// Threads that fill windows in the background, over the whole mount.
inline constexpr size_t readAheadThreads = 8;
// Windows filled ahead of their reads (being filled, or filled and not yet
// read) over the whole mount: 16 windows of 4 MiB, 64 MiB.
inline constexpr size_t readAheadWindows = 16;
// Threads beyond readAheadThreads for the fills that reads wait on (which go
// on behind the read once its bytes are in); a read that finds none free
// fills its window itself.
inline constexpr size_t readFillThreads = 32;

class ReadAhead {
 public:
  explicit ReadAhead(size_t threads = readAheadThreads, size_t windows = readAheadWindows,
                     size_t readThreads = readFillThreads);
  // Joins the threads once the jobs handed to them have ended.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // A window's place in the budget, given back when the last copy goes.
  using Ticket = std::shared_ptr<const void>;
  // A place for one window, or none while the budget is spent.
  Ticket Reserve();

  // The jobs of one owner (a read handle): each counts from the moment it is
  // queued until it has ended and let go of what it holds, so that a job
  // that was never queued is never waited for.
  class Group {
   public:
    size_t Running() const;
    // Waits until every job of the group queued so far has ended.
    void Wait() const;

   private:
    friend class ReadAhead;
    mutable std::mutex mu_;
    mutable std::condition_variable ended_;
    size_t running_ = 0;
  };

  // Runs job, one of group's, on a thread that is free now; false (job not
  // taken) when the threads of its kind are busy or no thread can be
  // started. job must not throw. Fills ahead have `threads` threads, fills
  // that a read waits on (forRead) `readThreads` of their own.
  bool Run(std::function<void()> job, const std::shared_ptr<Group>& group, bool forRead = false);

  // Tests: runs as Run queues a job, before it counts (it may throw).
  std::function<void()> beforeQueue;

  // Places of the budget taken, and jobs taken and not yet ended.
  size_t Reserved() const;
  size_t Running() const;

 private:
  void serve();

  const size_t maxThreads_;
  const size_t windows_;
  const size_t readThreads_;
  std::shared_ptr<std::atomic<size_t>> reserved_ = std::make_shared<std::atomic<size_t>>(0);
  mutable std::mutex mu_;
  std::condition_variable wake_;
  struct Job {
    std::function<void()> run;
    std::shared_ptr<Group> group;
    bool forRead = false;
  };
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t running_ = 0;         // taken by Run, not yet ended
  size_t runningForRead_ = 0;  // of them, fills that a read waits on
  bool stopping_ = false;
};

}  // namespace veskv2::fuse::veskfs
