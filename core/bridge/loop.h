// The core event loop: one thread that owns the stores and runs every bridge command.
//
// Work posted from any thread runs in order on the loop thread, so stores need no locks.
// Blocking work (HTTP, printer jobs, files) goes to a WorkerPool and posts its result back.
//
//   CoreLoop loop;
//   loop.post([&] { store.apply(x); });
//   loop.postAfter(5000, [&] { scheduler.tick(); });
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace dravona {

class CoreLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;

  CoreLoop();
  ~CoreLoop();
  CoreLoop(const CoreLoop&) = delete;
  CoreLoop& operator=(const CoreLoop&) = delete;

  void post(Task task);
  // Runs `task` on the loop after `delayMs` of steady time; cancel() drops it if not yet run.
  TimerId postAfter(int64_t delayMs, Task task);
  void cancel(TimerId id);
  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Runs `task` on the loop and waits for it (never call from the loop thread).
  void runSync(const Task& task);
  // Stops after the tasks already queued; further posts are dropped.
  void stop();
  // Stops, and waits until the queued tasks have run (from any thread but the loop's).
  void join();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::multimap<int64_t, std::pair<TimerId, Task>> timers_;
  TimerId nextTimer_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

// A small pool of threads for blocking work.
class WorkerPool {
 public:
  explicit WorkerPool(int threads = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void submit(std::function<void()> job);
  // Runs the jobs already submitted (and those they submit) and ends the threads.
  void join();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dravona
