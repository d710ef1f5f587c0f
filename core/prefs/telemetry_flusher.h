// Schedules the telemetry queue's flushes while a shop is signed in: every 30 s, 2 s after an
// error is queued, at once when 20 events wait, and (forced past the back-off) when the device
// comes online or the window is hidden. The flush itself runs on a worker, one at a time; a
// flush asked for while one runs follows it. Nothing runs while stopped or offline.
//
//   auto flusher = std::make_shared<TelemetryFlusher>(deps);   // once per program
//   flusher->start();            // signed in (any thread: posted to the loop)
//   flusher->setOnline(false);   // the platform's network events
//   flusher->pageHidden();
//   flusher->stop();             // signed out
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/api/client.h"
#include "core/bridge/timers.h"
#include "core/platform/clock.h"
#include "core/prefs/telemetry.h"

namespace dravona {

struct TelemetryFlusherDeps {
  TelemetryQueue& queue;
  std::shared_ptr<ApiClient> api;
  const Clock& clock;
  std::shared_ptr<TimerHost> timers;                    // on the loop thread
  std::function<void(std::function<void()>)> post;      // onto the loop thread
  std::function<void(std::function<void()>)> runAsync;  // onto a worker
};

class TelemetryFlusher : public std::enable_shared_from_this<TelemetryFlusher> {
 public:
  explicit TelemetryFlusher(TelemetryFlusherDeps deps);

  // Every method may be called from any thread; the work is posted to the loop.
  void start();
  void stop();
  // A queued row asks for a flush after `delayMs` (0: now).
  void flushAfter(int64_t delayMs);
  void setOnline(bool online);
  void pageHidden();
  // Registers flushAfter with the queue, for every producer of rows.
  void listenToQueue();

 private:
  void onLoop(std::function<void(TelemetryFlusher&)> fn);
  void armCadence();
  void armSoon(int64_t delayMs);
  void request(bool force);
  void finished();

  TelemetryFlusherDeps deps_;
  // Loop thread only.
  bool running_ = false;
  bool online_ = true;
  bool inFlight_ = false;
  bool again_ = false;
  bool againForced_ = false;
  TimerHost::TimerId cadenceTimer_ = 0;
  TimerHost::TimerId soonTimer_ = 0;
  int64_t soonDue_ = 0;  // when the soon timer fires, to keep the earlier of two asks
};

}  // namespace dravona
