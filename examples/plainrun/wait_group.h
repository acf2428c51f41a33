// A wait group: a count of outstanding workers and a wait for it to reach
// zero. The waiter sleeps on a condition variable; nothing polls.
#pragma once

#include <condition_variable>
#include <mutex>

namespace plainrun {

class WaitGroup {
 public:
  // Counts one more worker in. Called before that worker exists, so a wait
  // can never see zero before the worker has signalled.
  void add() {
    const std::lock_guard lock(mutex_);
    ++count_;
  }

  // Takes one worker off the count and wakes the waiter at zero. The waiter
  // may return before this call has finished with the object, so whoever
  // calls done() must keep the group alive until it returns.
  void done() {
    const std::lock_guard lock(mutex_);
    if (--count_ == 0) reachedZero_.notify_all();
  }

  // Returns once the count is zero; at once when it already is.
  void wait() {
    std::unique_lock lock(mutex_);
    reachedZero_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reachedZero_;
  int count_ = 0;
};

}  // namespace plainrun
