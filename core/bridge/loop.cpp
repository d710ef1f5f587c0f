/*
 * Runs a single loop thread that takes tasks and timers from one mutex-guarded queue and map, and
 * a pool of threads that take blocking jobs from their own queue. post, postAfter and cancel can
 * be called from any thread; run is the only consumer and executes each task with the lock
 * released, so tasks may post further work. stop marks the loop as stopping and drops pending
 * timers, but run still drains tasks already queued before returning. Both classes wait for their
 * threads in join, skipping the calling thread when it is one of their own.
 */
#include "core/bridge/loop.h"

#include <chrono>
#include <future>

namespace dravona {

namespace {
// Monotonic milliseconds, so timer due times are not moved by changes to the wall clock.
int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

CoreLoop::CoreLoop() : thread_([this] { run(); }) {}

// join stops the loop and waits for it, unless the destructor runs on the loop thread itself,
// where joining would deadlock.
CoreLoop::~CoreLoop() {
  join();
  // Destroyed from its own thread: the thread ends when this task returns.
  if (thread_.joinable()) thread_.detach();
}

void CoreLoop::join() {
  stop();
  if (thread_.joinable() && !onLoopThread()) thread_.join();
}

// Tasks posted after stop are silently dropped; notify_one wakes run if it is waiting on an empty
// queue.
void CoreLoop::post(Task task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

// Negative delays are clamped to 0, so the task is due at once. Returns 0 while stopping; real ids
// start at 1, so 0 never names a timer.
CoreLoop::TimerId CoreLoop::postAfter(int64_t delayMs, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return 0;
    id = nextTimer_++;
    // Keyed by due time, so the map's first element is always the next timer; equal due times keep
    // insertion order. The notify lets run shorten its wait when this timer is due sooner.
    timers_.emplace(steadyMs() + std::max<int64_t>(0, delayMs),
                    std::make_pair(id, std::move(task)));
  }
  cv_.notify_one();
  return id;
}

// Linear scan by id; an unknown id, or one whose timer has already run or been cleared by stop,
// changes nothing.
void CoreLoop::cancel(TimerId id) {
  std::lock_guard lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

// The lambda captures `done` and `task` by reference, which is sound only because this call blocks
// in fut.get() until the task has finished. An exception thrown by the task is rethrown here, on
// the caller's thread.
void CoreLoop::runSync(const Task& task) {
  std::promise<void> done;
  auto fut = done.get_future();
  post([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  fut.get();
}

void CoreLoop::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    timers_.clear();
  }
  cv_.notify_all();
}

// Queued tasks always run before timers and before the stopping check, which is what lets stop
// finish the work already posted. Example: a timer due at 1000 with now at 940 waits 60 ms unless
// a post wakes it sooner.
void CoreLoop::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty()) {
      Task t = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      t();
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (!timers_.empty()) {
      int64_t now = steadyMs();
      auto first = timers_.begin();
      if (first->first <= now) {
        Task t = std::move(first->second.second);
        timers_.erase(first);
        lock.unlock();
        t();
        lock.lock();
        continue;
      }
      cv_.wait_for(lock, std::chrono::milliseconds(first->first - now));
    } else {
      cv_.wait(lock);
    }
  }
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mu_);
          // A worker exits only when stopping and the queue is empty, so join lets every queued
          // job run first, including jobs that those jobs submit.
          cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    });
  }
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::join() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    // A worker calling join cannot join itself, so its own thread is skipped.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
}

void WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

}  // namespace dravona
