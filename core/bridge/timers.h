// Timers for the engines that schedule work on the core loop (sync, telemetry flushes): the
// loop's own in the program, a fake clock's in tests.
//
//   LoopTimerHost timers(loop);
//   TimerHost::TimerId id = timers.after(30'000, [&] { flush(); });
//   timers.cancel(id);
#pragma once

#include <cstdint>
#include <functional>

#include "core/bridge/loop.h"

namespace dravona {

class TimerHost {
 public:
  using TimerId = uint64_t;
  virtual ~TimerHost() = default;
  virtual TimerId after(int64_t delayMs, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
};

// Timers on the core loop (steady time).
class LoopTimerHost final : public TimerHost {
 public:
  explicit LoopTimerHost(CoreLoop& loop) : loop_(loop) {}
  TimerId after(int64_t delayMs, std::function<void()> fn) override {
    return loop_.postAfter(delayMs, std::move(fn));
  }
  void cancel(TimerId id) override { loop_.cancel(id); }

 private:
  CoreLoop& loop_;
};

}  // namespace dravona
