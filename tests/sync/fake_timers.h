// Timers driven by a FakeClock: advance() fires every timer that falls due, in order, with the
// clock set to each timer's instant, so hours of schedule run in microseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/platform/clock.h"
#include "core/sync/scheduler.h"

namespace dravona::testing {

class FakeTimers final : public TimerHost {
 public:
  explicit FakeTimers(FakeClock& clock) : clock_(clock) {}

  TimerId after(int64_t delayMs, std::function<void()> fn) override {
    TimerId id = next_++;
    timers_.emplace(id, Timer{clock_.nowMs() + delayMs, std::move(fn)});
    return id;
  }
  void cancel(TimerId id) override { timers_.erase(id); }

  // Runs every timer due within `ms` from now, then leaves the clock at now + ms.
  void advance(int64_t ms) {
    int64_t target = clock_.nowMs() + ms;
    while (auto id = earliestDue(target)) {
      Timer t = std::move(timers_.at(*id));
      timers_.erase(*id);
      if (t.due > clock_.nowMs()) clock_.set(t.due);
      t.fn();
    }
    clock_.set(target);
  }
  // Delay from now to the earliest pending timer.
  std::optional<int64_t> nextDelay() const {
    std::optional<int64_t> best;
    for (const auto& [id, t] : timers_) {
      int64_t d = t.due - clock_.nowMs();
      if (!best || d < *best) best = d;
    }
    return best;
  }
  size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    int64_t due;
    std::function<void()> fn;
  };
  std::optional<TimerId> earliestDue(int64_t limit) const {
    std::optional<TimerId> best;
    int64_t bestDue = 0;
    for (const auto& [id, t] : timers_) {
      if (t.due > limit) continue;
      if (!best || t.due < bestDue) {
        best = id;
        bestDue = t.due;
      }
    }
    return best;
  }
  FakeClock& clock_;
  std::map<TimerId, Timer> timers_;
  TimerId next_ = 1;
};

}  // namespace dravona::testing
