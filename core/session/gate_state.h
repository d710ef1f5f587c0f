// The application gates: what the server decided about this shop and this client version, from
// "/app/config", the `appGate` of every pull reply, the 423/426 gate signals and the `frozen`
// member of "/me". One observable record; observers run only when a field changes.
//
//   GateState gates({.platform = "desktop-linux", .version = "0.2.32", .telemetry = sink});
//   gates.applyAppGate(reply);                 // "/app/config" or a pull's appGate
//   gates.applySignal(signal);                 // from the API client
//   if (gates.blocking() == "update-required") ...
//   json view = gates.view(outstanding);       // every text the blocking screens show
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/platform/observer_list.h"

namespace dravona {

struct GateStateDeps {
  std::string platform = "web";
  std::string version = DRAVONA_CLIENT_VERSION;
  // The telemetry event "update.forced" goes here once per platform and minimum version.
  std::function<void(const std::string& name, const nlohmann::json& details)> telemetry{};
};

// The application gate as read from a reply; nothing when any check fails.
std::optional<nlohmann::json> parseAppGate(const nlohmann::json& reply,
                                           const std::string& ownPlatform);
// A link from the server that may open: https, or http to this computer; else nothing.
std::optional<std::string> openableLink(const nlohmann::json& url);

class GateState {
 public:
  explicit GateState(GateStateDeps deps);

  // A parsable gate is applied; anything else is ignored. True when it was applied.
  bool applyAppGate(const nlohmann::json& reply);
  void applySignal(const GateSignal& signal);
  void applyMeBody(const nlohmann::json& me);
  // Signing out clears the frozen state.
  void clearFrozen();
  // "update-required", "frozen" or "" (in that order of precedence).
  std::string blocking() const;
  // {gate, frozen, updateRequired, updateAvailable}
  nlohmann::json state() const;
  // The texts and links of the blocking dialog, the frozen screen and the update card.
  nlohmann::json view(int64_t outstanding) const;
  bool configLoaded() const;
  void markConfigLoaded();
  // Runs on every change of a field; returns nothing (observers live as long as the state).
  void subscribe(std::function<void()> fn);

 private:
  void setField(const char* name, nlohmann::json value);
  void reportForced(const nlohmann::json& required);

  GateStateDeps deps_;
  mutable std::mutex mu_;
  nlohmann::json state_;
  bool configLoaded_ = false;
  std::set<std::string> forcedReported_;
  ObserverList<> observers_;
};

}  // namespace dravona
