// The observers of a store or service: add() gives an id for remove(), notify() calls each
// observer in the order added. Safe from any thread; observers are called without the list's
// lock held, on a copy taken at the call, so an observer may add or remove observers (its
// removal takes effect from the next notify).
//
//   ObserverList<const Flags&> observers;
//   int id = observers.add([](const Flags& f) { ... });
//   observers.notify(flags);
//   observers.remove(id);
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace dravona {

template <typename... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;

  int add(Observer observer) {
    std::lock_guard lock(mu_);
    int id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
  }

  void remove(int id) {
    std::lock_guard lock(mu_);
    observers_.erase(id);
  }

  bool empty() const {
    std::lock_guard lock(mu_);
    return observers_.empty();
  }

  // The observers as they are now, for a caller that must prepare what it notifies only when
  // someone listens.
  std::vector<Observer> snapshot() const {
    std::lock_guard lock(mu_);
    std::vector<Observer> out;
    out.reserve(observers_.size());
    for (const auto& [_, o] : observers_) out.push_back(o);
    return out;
  }

  void notify(Args... args) const {
    for (const auto& o : snapshot()) o(args...);
  }

 private:
  mutable std::mutex mu_;
  std::map<int, Observer> observers_;
  int nextId_ = 1;
};

}  // namespace dravona
