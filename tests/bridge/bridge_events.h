// Every event a bridge emits, in order, with a wait for the first one that matches.
//
//   BridgeEvents events;
//   bridge.subscribe(events.recorder());
//   std::optional<json> p = events.waitFor("sync_recovered", [](const json&) { return true; });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/bridge.h"

namespace dravona::testing {

class BridgeEvents {
 public:
  // The listener to subscribe; it must not outlive this log.
  Bridge::EventListener recorder() {
    return [this](const std::string& event, const json& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(event, payload);
      cv_.notify_all();
    };
  }

  // The first event of that name that matches, waiting up to `timeout` for one; nothing then.
  std::optional<json> waitFor(const std::string& name, std::function<bool(const json&)> match,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    std::optional<json> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& [e, p] : events_) {
        if (e == name && match(p)) {
          found = p;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool emitted(const std::string& name) {
    std::lock_guard lock(mu_);
    for (const auto& [e, _] : events_) {
      if (e == name) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

}  // namespace dravona::testing
