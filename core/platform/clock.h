// The one way core code reads the time, so tests can run days of schedule in milliseconds.
//
//   SystemClock clock;            // production
//   FakeClock fake(1'700'000'000'000); fake.advance(60'000);
#pragma once

#include <atomic>
#include <cstdint>

namespace dravona {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch (UTC).
  virtual int64_t nowMs() const = 0;
  // Offset of the device's local time from UTC at the given instant, in minutes.
  virtual int utcOffsetMinutes(int64_t atMs) const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t nowMs() const override;
  int utcOffsetMinutes(int64_t atMs) const override;
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t startMs = 0, int offsetMinutes = 7 * 60)
      : now_(startMs), offset_(offsetMinutes) {}
  int64_t nowMs() const override { return now_.load(); }
  int utcOffsetMinutes(int64_t) const override { return offset_; }
  void set(int64_t ms) { now_.store(ms); }
  void advance(int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_;
  int offset_;
};

// The process-wide clock (a SystemClock unless a test swaps it).
Clock& systemClock();

}  // namespace dravona
