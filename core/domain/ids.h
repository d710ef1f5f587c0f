// Record identifiers: time-ordered version-7 UUIDs made on the device.
//
// Ids from one running program increase strictly as plain strings, so rows sort by creation.
//   std::string id = newId();   // "01890a5d-ac96-774b-bcce-b302099a8057"
//   isUuid(id);                 // true
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/platform/clock.h"

namespace dravona {

inline constexpr int V7_RAND_A_MAX = 4095;

class IdGenerator {
 public:
  using RandomSource = std::function<void(uint8_t*, size_t)>;
  IdGenerator(const Clock& clock, RandomSource random);

  std::string next();

 private:
  const Clock& clock_;
  RandomSource random_;
  std::mutex mu_;
  int64_t lastMs_ = -1;
  int counter_ = 0;
};

// A fresh id from the program-wide generator (system clock, OS random source).
std::string newId();
bool isUuid(std::string_view text);

}  // namespace dravona
