/*
 * Keeps the table of named command handlers and runs each call on the core loop, answering through
 * a Reply whose copies share one-shot state. invoke looks up the handler and checks the arguments
 * on the caller's thread, so an unknown name or non-object arguments are answered there, before
 * anything is posted. Exceptions from handlers, and from worker jobs started by answerOnWorker,
 * are turned into error values by the shared Mappers. Because the Mappers are held by shared_ptr,
 * posted and worker tasks can still map errors after the Bridge is gone. invokeBlocking turns the
 * callback into a future.
 */
#include "core/bridge/bridge.h"

#include <cassert>
#include <cstdio>
#include <future>

#include "core/domain/errors.h"

namespace dravona {

// Fields of a non-object extra are dropped, and "message" always overrides one in extra: extra
// {"code":"x"} gives {"code":"x","message":...}.
BridgeResult BridgeResult::failure(const std::string& message, const json& extra) {
  json err = json::object();
  if (extra.is_object()) err = extra;
  err["message"] = message;
  return {false, nullptr, std::move(err)};
}

json BridgeResult::toJson() const {
  if (ok) return json{{"ok", true}, {"value", value}};
  return json{{"ok", false}, {"error", error}};
}

Reply::Reply(std::function<void(BridgeResult)> done) : state_(std::make_shared<State>()) {
  state_->fn = std::move(done);
}

// The callback is moved out under the lock and run after it is released. Only the first finish
// among all copies delivers; later calls return at once, and the callback can itself touch the
// Reply without deadlocking.
void Reply::finish(BridgeResult result) const {
  std::function<void(BridgeResult)> fn;
  {
    std::lock_guard lock(state_->mu);
    if (state_->done) return;
    state_->done = true;
    fn = std::move(state_->fn);
  }
  if (fn) fn(std::move(result));
}

void Reply::ok(json value) const { finish(BridgeResult::success(std::move(value))); }

void Reply::fail(const std::string& message, const json& extra) const {
  finish(BridgeResult::failure(message, extra));
}

// Shared with the tasks a command leaves on the loop, which may run after the bridge is gone.
struct Bridge::Mappers {
  std::mutex mu;
  std::map<std::string, ErrorMapper> byName;

  // UserError is checked first. Other std::exceptions are offered to the mappers in name order,
  // and the first that answers wins. Anything else is logged, and the user sees only the internal
  // message.
  BridgeResult failureOf(std::exception_ptr error, const std::string& logPrefix) {
    try {
      std::rethrow_exception(error);
    } catch (const UserError& e) {
      return BridgeResult::failure(e.what(), e.extra());
    } catch (const std::exception& e) {
      std::vector<ErrorMapper> mappers;
      {
        std::lock_guard lock(mu);
        // The mappers are copied so that none runs while mu is held.
        for (const auto& [_, m] : byName) mappers.push_back(m);
      }
      for (const auto& m : mappers) {
        if (auto mapped = m(e)) return *mapped;
      }
      std::fprintf(stderr, "%s%s\n", logPrefix.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%sunknown failure\n", logPrefix.c_str());
    }
    return BridgeResult::failure(INTERNAL_ERROR_MESSAGE, json{{"code", "internal"}});
  }
};

Bridge::Bridge(CoreLoop& loop) : loop_(loop), mappers_(std::make_shared<Mappers>()) {}

void Bridge::add(const std::string& name, Handler handler) {
  std::lock_guard lock(mu_);
  bool inserted = commands_.emplace(name, std::move(handler)).second;
  // In a build without asserts the duplicate is ignored and the first handler stays registered.
  assert(inserted && "bridge command registered twice");
  (void)inserted;
}

void Bridge::addSync(const std::string& name, SyncHandler handler) {
  // Anything the sync handler throws escapes the Handler and is caught in invoke's posted task.
  add(name,
      [handler = std::move(handler)](const json& args, Reply reply) { reply.ok(handler(args)); });
}

bool Bridge::has(const std::string& name) const {
  std::lock_guard lock(mu_);
  return commands_.count(name) > 0;
}

std::vector<std::string> Bridge::names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

void Bridge::invoke(const std::string& name, json args, std::function<void(BridgeResult)> done) {
  Reply reply(std::move(done));
  Handler handler;
  {
    std::lock_guard lock(mu_);
    auto it = commands_.find(name);
    if (it != commands_.end()) handler = it->second;
  }
  if (!handler) {
    reply.fail("Perintah tidak dikenal: " + name, json{{"code", "unknown_command"}});
    return;
  }
  // Null arguments count as an empty object, so a command taking no arguments may be sent null.
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply.fail("Argumen perintah harus berupa objek JSON.", json{{"code", "bad_arguments"}});
    return;
  }
  // Everything is captured by value: the task owns a copy of the handler and shares the Mappers,
  // and it needs nothing from the Bridge itself when it runs.
  loop_.post([mappers = mappers_, handler = std::move(handler), args = std::move(args), reply,
              name] {
    try {
      handler(args, reply);
    } catch (const json::exception& e) {
      std::fprintf(stderr, "[bridge] %s: argumen tidak sah: %s\n", name.c_str(), e.what());
      reply.fail("Argumen perintah tidak sah.", json{{"code", "bad_arguments"}});
    } catch (...) {
      reply.finish(mappers->failureOf(std::current_exception(), "[bridge] " + name + " gagal: "));
    }
  });
}

BridgeResult Bridge::invokeBlocking(const std::string& name, json args) {
  // The command is posted to the loop, so waiting on the loop thread would block the very loop
  // that must run it.
  assert(!loop_.onLoopThread());
  auto promise = std::make_shared<std::promise<BridgeResult>>();
  auto fut = promise->get_future();
  invoke(name, std::move(args), [promise](BridgeResult r) { promise->set_value(std::move(r)); });
  return fut.get();
}

void Bridge::answerOnWorker(WorkerPool& workers, Reply reply, std::function<json()> work,
                            std::string logPrefix) const {
  // Unlike invoke, there is no json::exception case here, so such errors go through failureOf like
  // any other.
  workers.submit(
      [mappers = mappers_, reply, work = std::move(work), logPrefix = std::move(logPrefix)] {
        try {
          reply.ok(work());
        } catch (...) {
          reply.finish(mappers->failureOf(std::current_exception(), logPrefix));
        }
      });
}

void Bridge::setErrorMapper(const std::string& name, ErrorMapper mapper) {
  std::lock_guard lock(mappers_->mu);
  mappers_->byName[name] = std::move(mapper);
}

BridgeResult Bridge::failureOf(std::exception_ptr error, const std::string& logPrefix) const {
  return mappers_->failureOf(std::move(error), logPrefix);
}

int Bridge::subscribe(EventListener listener) { return listeners_.add(std::move(listener)); }

void Bridge::unsubscribe(int id) { listeners_.remove(id); }

void Bridge::emit(const std::string& event, const json& payload) {
  listeners_.notify(event, payload);
}

}  // namespace dravona
