#include "core/bridge/bridge.h"

#include <cassert>
#include <cstdio>
#include <future>

#include "core/domain/errors.h"

namespace dravona {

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

Bridge::Bridge(CoreLoop& loop) : loop_(loop) {}

void Bridge::add(const std::string& name, Handler handler) {
  std::lock_guard lock(mu_);
  bool inserted = commands_.emplace(name, std::move(handler)).second;
  assert(inserted && "bridge command registered twice");
  (void)inserted;
}

void Bridge::addSync(const std::string& name, SyncHandler handler) {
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
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply.fail("Argumen perintah harus berupa objek JSON.", json{{"code", "bad_arguments"}});
    return;
  }
  loop_.post([handler = std::move(handler), args = std::move(args), reply, name] {
    try {
      handler(args, reply);
    } catch (const UserError& e) {
      reply.fail(e.what(), e.extra());
    } catch (const json::exception& e) {
      std::fprintf(stderr, "[bridge] %s: argumen tidak sah: %s\n", name.c_str(), e.what());
      reply.fail("Argumen perintah tidak sah.", json{{"code", "bad_arguments"}});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[bridge] %s gagal: %s\n", name.c_str(), e.what());
      reply.fail("Terjadi kesalahan internal. Silakan coba lagi.", json{{"code", "internal"}});
    }
  });
}

BridgeResult Bridge::invokeBlocking(const std::string& name, json args) {
  assert(!loop_.onLoopThread());
  auto promise = std::make_shared<std::promise<BridgeResult>>();
  auto fut = promise->get_future();
  invoke(name, std::move(args), [promise](BridgeResult r) { promise->set_value(std::move(r)); });
  return fut.get();
}

int Bridge::subscribe(EventListener listener) {
  std::lock_guard lock(mu_);
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void Bridge::unsubscribe(int id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void Bridge::emit(const std::string& event, const json& payload) {
  std::vector<EventListener> targets;
  {
    std::lock_guard lock(mu_);
    for (const auto& [_, l] : listeners_) targets.push_back(l);
  }
  for (const auto& l : targets) l(event, payload);
}

}  // namespace dravona
