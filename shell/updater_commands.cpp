// The updater's commands on the bridge: pending updates by rid, progress through a channel.
#include "shell/updater_commands.h"

#include <map>
#include <memory>
#include <mutex>

#include "core/bridge/command_table.h"
#include "core/domain/errors.h"
#include "shell/window_bridge.h"

namespace dravona {

namespace {

// offer comes from check; package is filled only after a successful download.
struct Pending {
  UpdateOffer offer;
  std::optional<std::string> package;  // verified bytes once downloaded
};

// Shared by all four commands. mu guards only pending and nextRid, so network and install work run
// without holding it.
struct UpdaterState {
  UpdaterState(AppContext& c, UpdaterSettings s) : ctx(c), updater(std::move(s)) {}
  AppContext& ctx;
  Updater updater;
  std::mutex mu;
  std::map<int64_t, Pending> pending;
  int64_t nextRid = 1;

  // Rids start at 1 and only increase, so a rid is never reused within one state.
  int64_t add(UpdateOffer offer) {
    std::lock_guard lock(mu);
    pending.emplace(nextRid, Pending{std::move(offer), std::nullopt});
    return nextRid++;
  }
  // The pending update of `rid`; taken out of the table when `take`.
  Pending get(int64_t rid, bool take) {
    std::lock_guard lock(mu);
    auto it = pending.find(rid);
    if (it == pending.end()) {
      throw UserError("Pembaruan tidak ditemukan. Periksa pembaruan sekali lagi.",
                      json{{"code", "unknown_rid"}});
    }
    // Returns a copy, package bytes included, so the caller can use it after the lock is released.
    Pending p = it->second;
    if (take) pending.erase(it);
    return p;
  }
  // If the rid was taken meanwhile, for example by download_and_install, the package is dropped
  // without any error.
  void keep(int64_t rid, std::string package) {
    std::lock_guard lock(mu);
    if (auto it = pending.find(rid); it != pending.end()) it->second.package = std::move(package);
  }
};

// A missing rid, or one that is not an integer (1.5 or "1"), fails with bad_arguments.
int64_t ridOf(const json& args) {
  if (!args.contains("rid") || !args["rid"].is_number_integer()) {
    throw UserError("Argumen 'rid' harus bilangan bulat.", json{{"code", "bad_arguments"}});
  }
  return args["rid"].get<int64_t>();
}

// An absent or null onEvent yields an empty function, which the updater treats as "no progress".
// The bridge pointer and id are captured by value, so the callback does not depend on args after
// the call returns.
UpdateProgress channelOf(AppContext& ctx, const json& args) {
  if (!args.contains("onEvent") || args["onEvent"].is_null()) return {};
  json id = args["onEvent"];
  Bridge* bridge = &ctx.bridge;
  return [bridge, id](const json& message) {
    bridge->emit(CHANNEL_EVENT, json{{"id", id}, {"message", message}});
  };
}

// Runs work on the worker pool and answers with its value or its UserError.
void onWorker(AppContext& ctx, Reply reply, std::function<json()> work) {
  // Any exception other than UserError is logged to stderr and answered with the code "internal";
  // the reply is sent from the worker thread.
  ctx.workers.submit([reply, work = std::move(work)] {
    try {
      reply.ok(work());
    } catch (const UserError& e) {
      reply.fail(e.what(), e.extra());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[updater] %s\n", e.what());
      reply.fail("Pembaruan gagal karena kesalahan internal.", json{{"code", "internal"}});
    }
  });
}

// A rid is created only when an offer exists, and it is returned to the page in the answer.
void check(UpdaterState& state, const json&, Reply reply) {
  onWorker(state.ctx, reply, [&state]() -> json {
    auto offer = state.updater.check();
    if (!offer) return nullptr;
    json answer = {{"currentVersion", state.updater.settings().currentVersion},
                   {"version", offer->version},
                   {"date", offer->date},
                   {"body", offer->notes},
                   {"rawJson", offer->raw}};
    answer["rid"] = state.add(std::move(*offer));
    return answer;
  });
}

// The rid is looked up on the calling thread, so an unknown rid fails at once, before any work is
// queued.
void download(UpdaterState& state, const json& args, Reply reply) {
  int64_t rid = ridOf(args);
  Pending p = state.get(rid, false);
  onWorker(state.ctx, reply,
           [&state, rid, offer = p.offer, progress = channelOf(state.ctx, args)]() -> json {
             // The package is stored only after it passes verification; a throw leaves the pending
             // entry without a package.
             state.keep(rid, state.updater.download(offer, progress));
             return nullptr;
           });
}

// Needs a finished download. The entry is removed before the work runs, so after a failed install
// the page must run check again.
void install(UpdaterState& state, const json& args, Reply reply) {
  int64_t rid = ridOf(args);
  Pending p = state.get(rid, false);
  if (!p.package) {
    throw UserError("Paket pembaruan belum diunduh.", json{{"code", "not_downloaded"}});
  }
  state.get(rid, true);
  onWorker(state.ctx, reply, [&state, package = std::move(*p.package)]() -> json {
    state.updater.install(package);
    return nullptr;
  });
}

// Removes the entry up front and downloads afresh, ignoring any package already kept; after a
// failure a new check is needed.
void downloadAndInstall(UpdaterState& state, const json& args, Reply reply) {
  Pending p = state.get(ridOf(args), true);
  onWorker(state.ctx, reply,
           [&state, offer = p.offer, progress = channelOf(state.ctx, args)]() -> json {
             state.updater.install(state.updater.download(offer, progress));
             return nullptr;
           });
}

}  // namespace

void registerUpdaterCommands(AppContext& ctx, UpdaterSettings settings) {
  auto state = std::make_shared<UpdaterState>(ctx, std::move(settings));
  registerCommands(ctx.bridge, state,
                   {
                       {extensionCommand("updater", "check"), check},
                       {extensionCommand("updater", "download"), download},
                       {extensionCommand("updater", "install"), install},
                       {extensionCommand("updater", "download_and_install"), downloadAndInstall},
                   });
}

}  // namespace dravona
