// The telemetry flush schedule on the core loop; the flush itself on a worker.
#include "core/prefs/telemetry_flusher.h"

#include <cstdio>

#include "core/api/token.h"

namespace dravona {

TelemetryFlusher::TelemetryFlusher(TelemetryFlusherDeps deps) : deps_(std::move(deps)) {}

void TelemetryFlusher::onLoop(std::function<void(TelemetryFlusher&)> fn) {
  // Must be called on a flusher owned by a `shared_ptr`; otherwise `weak_from_this` is empty and
  // every posted call is dropped. The weak pointer makes work that runs after the flusher is gone
  // do nothing.
  std::weak_ptr<TelemetryFlusher> weak = weak_from_this();
  deps_.post([weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

void TelemetryFlusher::listenToQueue() {
  std::weak_ptr<TelemetryFlusher> weak = weak_from_this();
  deps_.queue.onFlushWanted([weak](int64_t delayMs) {
    if (auto self = weak.lock()) self->flushAfter(delayMs);
  });
}

void TelemetryFlusher::start() {
  onLoop([](TelemetryFlusher& f) {
    // A second start does not arm a second cadence timer.
    if (f.running_) return;
    f.running_ = true;
    f.armCadence();
  });
}

void TelemetryFlusher::stop() {
  onLoop([](TelemetryFlusher& f) {
    f.running_ = false;
    // Follow-up requests are cleared, but a flush already on a worker still runs and calls
    // `finished()`.
    f.again_ = f.againForced_ = false;
    if (f.cadenceTimer_) f.deps_.timers->cancel(f.cadenceTimer_);
    if (f.soonTimer_) f.deps_.timers->cancel(f.soonTimer_);
    f.cadenceTimer_ = f.soonTimer_ = 0;
  });
}

void TelemetryFlusher::flushAfter(int64_t delayMs) {
  onLoop([delayMs](TelemetryFlusher& f) {
    if (!f.running_) return;
    // A zero or negative delay requests a flush straight away; a positive one arms the soon timer.
    if (delayMs <= 0) return f.request(false);
    f.armSoon(delayMs);
  });
}

void TelemetryFlusher::setOnline(bool online) {
  onLoop([online](TelemetryFlusher& f) {
    f.online_ = online;
    // Coming online forces a flush past the queue's back-off. Going offline only makes later
    // requests return early.
    if (online) f.request(true);
  });
}

void TelemetryFlusher::pageHidden() {
  onLoop([](TelemetryFlusher& f) { f.request(true); });
}

void TelemetryFlusher::armCadence() {
  std::weak_ptr<TelemetryFlusher> weak = weak_from_this();
  cadenceTimer_ = deps_.timers->after(TELEMETRY_FLUSH_EVERY_MS, [weak] {
    auto self = weak.lock();
    if (!self || !self->running_) return;
    // The timer is rearmed before requesting, so the cadence continues even when `request` returns
    // early.
    self->armCadence();
    self->request(false);
  });
}

void TelemetryFlusher::armSoon(int64_t delayMs) {
  int64_t due = deps_.clock.nowMs() + delayMs;
  // The earlier of two asks wins. For example, an ask at t=0 for 2000 ms is due at 2000, so a
  // second 2000 ms ask at t=500 (due 2500) is ignored.
  if (soonTimer_ && soonDue_ <= due) return;  // an earlier flush is already on its way
  if (soonTimer_) deps_.timers->cancel(soonTimer_);
  soonDue_ = due;
  std::weak_ptr<TelemetryFlusher> weak = weak_from_this();
  soonTimer_ = deps_.timers->after(delayMs, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->soonTimer_ = 0;
    self->request(false);
  });
}

void TelemetryFlusher::request(bool force) {
  if (!running_ || !online_) return;
  // Only one flush runs at a time. Asks made meanwhile collapse into a single follow-up, which is
  // forced if any of them was.
  if (inFlight_) {
    again_ = true;
    againForced_ = againForced_ || force;
    return;
  }
  inFlight_ = true;
  std::shared_ptr<TelemetryFlusher> self = shared_from_this();
  deps_.runAsync([self, force] {
    try {
      // A token that is present but empty counts as no token.
      std::optional<std::string> token = self->deps_.api->tokens().get();
      self->deps_.queue.flush(*self->deps_.api, {.tokenPresent = token && !token->empty(),
                                                 .online = true,
                                                 .lookOnly = token && isReadOnlyToken(*token),
                                                 .force = force});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[telemetry] flush failed: %s\n", e.what());
    }
    // Posted back to the loop once the flush returns or throws a std::exception, so `inFlight_` is
    // cleared there.
    self->deps_.post([self] { self->finished(); });
  });
}

void TelemetryFlusher::finished() {
  inFlight_ = false;
  // The follow-up goes through `request` again, which re-checks running_ and online_.
  if (!again_) return;
  bool force = againForced_;
  again_ = againForced_ = false;
  request(force);
}

}  // namespace dravona
