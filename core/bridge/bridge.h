// The bridge: the one table of named commands through which the UI reaches the core, and
// the stream of events that flows back.
//
// A command takes one JSON object of named arguments and answers with a JSON value or an
// error value `{ "message": "<kalimat Indonesia>", ... }`. Commands run on the core loop;
// a command that must wait (network, printer) hands its Reply to a worker and returns.
//
//   bridge.addSync("app_info", [](const json&) { return json{{"productName", "Dravona"}}; });
//   bridge.add("sync_now", [&](const json& args, Reply reply) {
//     workers.submit([reply] { reply.ok(json::object()); });
//   });
//   bridge.invoke("app_info", json::object(), [](BridgeResult r) { ... });
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/loop.h"
#include "core/platform/observer_list.h"

namespace dravona {

using json = nlohmann::json;

struct BridgeResult {
  bool ok = false;
  json value;  // the result when ok
  json error;  // { "message": ..., ...extra } when not ok

  static BridgeResult success(json v) { return {true, std::move(v), nullptr}; }
  static BridgeResult failure(const std::string& message, const json& extra = nullptr);
  json toJson() const;  // { "ok": true, "value": ... } or { "ok": false, "error": ... }
};

inline constexpr const char* INTERNAL_ERROR_MESSAGE =
    "Terjadi kesalahan internal. Silakan coba lagi.";

// Recognises an error of another layer (a failed server call, say) and gives its error value;
// nothing when the error is not of its kind. Keeps the bridge free of those layers' types.
using ErrorMapper = std::function<std::optional<BridgeResult>(const std::exception& error)>;

// Answers one command once; copies share the same one-shot state.
class Reply {
 public:
  explicit Reply(std::function<void(BridgeResult)> done);
  void ok(json value) const;
  void fail(const std::string& message, const json& extra = nullptr) const;
  void finish(BridgeResult result) const;

 private:
  struct State {
    std::mutex mu;
    bool done = false;
    std::function<void(BridgeResult)> fn;
  };
  std::shared_ptr<State> state_;
};

class Bridge {
 public:
  using Handler = std::function<void(const json& args, Reply reply)>;
  using SyncHandler = std::function<json(const json& args)>;
  using EventListener = std::function<void(const std::string& event, const json& payload)>;

  explicit Bridge(CoreLoop& loop);

  // Registers a command; a name may be registered once.
  void add(const std::string& name, Handler handler);
  // A command that answers at once; a thrown UserError becomes its error value.
  void addSync(const std::string& name, SyncHandler handler);
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;

  // Runs the command on the core loop; `done` is called once, from whichever thread answers.
  void invoke(const std::string& name, json args, std::function<void(BridgeResult)> done);
  // Waits for the answer (never from the loop thread): for the CLI and HTTP threads.
  BridgeResult invokeBlocking(const std::string& name, json args);

  // Events to every connected UI. Listeners are called on the emitting thread.
  int subscribe(EventListener listener);
  void unsubscribe(int id);
  void emit(const std::string& event, const json& payload);

  // Registers a mapper under a name; registering the name again replaces it.
  void setErrorMapper(const std::string& name, ErrorMapper mapper);
  // The error value of a failed command: what a mapper makes of it, a UserError's sentence
  // and extra fields, else INTERNAL_ERROR_MESSAGE (code "internal") with the detail written
  // to the log after `logPrefix`, so internals never reach the user.
  BridgeResult failureOf(std::exception_ptr error, const std::string& logPrefix) const;
  // Runs a command's blocking work on a worker and answers with its value, or with the error
  // value failureOf gives for what it threw.
  void answerOnWorker(WorkerPool& workers, Reply reply, std::function<json()> work,
                      std::string logPrefix) const;

  CoreLoop& loop() { return loop_; }

 private:
  CoreLoop& loop_;
  mutable std::mutex mu_;
  std::map<std::string, Handler> commands_;
  ObserverList<const std::string&, const json&> listeners_;
  struct Mappers;
  std::shared_ptr<Mappers> mappers_;
};

}  // namespace dravona
