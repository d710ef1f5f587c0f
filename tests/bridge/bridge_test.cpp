/*
 * Exercises the command bridge, its loop and the core's own commands. A Bridge keeps named
 * handlers: addSync ones return a value, while add ones get a Reply they may answer later from a
 * worker. invokeBlocking or invoke runs the handler through the CoreLoop and hands back a
 * BridgeResult whose error value carries a message beside any extra fields. A UserError keeps its
 * sentence and fields, a registered mapper may claim other exception types, json lookup or type
 * errors give the invalid-arguments sentence, and other exceptions give the internal one. The
 * AppCommands fixture builds an App on its own bridge and calls its commands with no session.
 */
#include "core/bridge/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/app/app.h"
#include "core/bridge/context.h"
#include "core/domain/errors.h"

using namespace dravona;

// Each case pairs a command with its arguments and, where it fails, the exact sentence the user
// sees.
TEST(Bridge, AnswersValuesAndErrorValues) {
  CoreLoop loop;
  Bridge bridge(loop);
  bridge.addSync("echo", [](const json& a) { return a; });
  bridge.addSync("refuse", [](const json&) -> json {
    throw UserError("Jumlah harus lebih dari 0.", json{{"code", "qty"}});
  });
  bridge.addSync("crash", [](const json&) -> json { throw std::runtime_error("boom"); });
  // at() throws for a missing x and get<int> throws for text; both answer the invalid-arguments
  // sentence rather than the internal one.
  bridge.addSync("needs_x", [](const json& a) { return json(a.at("x").get<int>()); });

  struct Case {
    const char* cmd;
    json args;
    bool ok;
    const char* message;
  } cases[] = {
      {"echo", json{{"a", 1}}, true, nullptr},
      {"echo", nullptr, true, nullptr},  // no arguments is an empty object
      {"refuse", json::object(), false, "Jumlah harus lebih dari 0."},
      {"crash", json::object(), false, "Terjadi kesalahan internal. Silakan coba lagi."},
      {"needs_x", json::object(), false, "Argumen perintah tidak sah."},
      {"needs_x", json{{"x", "teks"}}, false, "Argumen perintah tidak sah."},
      {"echo", json::array(), false, "Argumen perintah harus berupa objek JSON."},
      {"missing", json::object(), false, "Perintah tidak dikenal: missing"},
  };
  for (const auto& c : cases) {
    BridgeResult r = bridge.invokeBlocking(c.cmd, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.cmd << " " << c.args;
    if (c.message) {
      EXPECT_EQ(r.error["message"], c.message) << c.cmd;
    }
  }
  // Fields given to the UserError appear in the error value beside its message.
  EXPECT_EQ(bridge.invokeBlocking("refuse", json::object()).error["code"], "qty");
  EXPECT_EQ(bridge.invokeBlocking("echo", nullptr).value, json::object());
}

TEST(Bridge, AsyncCommandsDoNotHoldTheLoop) {
  CoreLoop loop;
  WorkerPool workers(2);
  Bridge bridge(loop);
  std::atomic<bool> release{false};
  // The handler hands a copy of reply to a worker and returns at once, leaving the loop free.
  bridge.add("slow", [&](const json&, Reply reply) {
    workers.submit([&, reply] {
      while (!release) std::this_thread::yield();
      reply.ok("selesai");
      reply.ok("dua kali");  // a second answer is ignored
    });
  });
  bridge.addSync("fast", [](const json&) { return json("cepat"); });

  std::promise<BridgeResult> slow;
  // invoke answers through the callback; the promise carries that result back to the test thread.
  bridge.invoke("slow", json::object(), [&](BridgeResult r) { slow.set_value(std::move(r)); });
  // While "slow" waits on its worker, the loop still answers other commands.
  EXPECT_EQ(bridge.invokeBlocking("fast", json::object()).value, "cepat");
  release = true;
  // Only the first reply, "selesai", reaches the caller.
  EXPECT_EQ(slow.get_future().get().value, "selesai");
}

// A failure of another layer, which the bridge knows only through a registered mapper.
struct LayerFailure : std::runtime_error {
  // Its message is meant for the user, and the mapper below passes it through.
  LayerFailure() : std::runtime_error("Server menolak permintaan.") {}
};

TEST(Bridge, WorkerAnswersMapErrorsAndKeepInternalsOutOfTheMessage) {
  CoreLoop loop;
  WorkerPool workers(2);
  Bridge bridge(loop);
  AppContext ctx{"/nonexistent", "cli", loop, workers, bridge, systemClock()};
  // Returns nothing for other exception types, so they fall through to the default handling.
  bridge.setErrorMapper("layer", [](const std::exception& e) -> std::optional<BridgeResult> {
    if (!dynamic_cast<const LayerFailure*>(&e)) return std::nullopt;
    return BridgeResult::failure(e.what(), json{{"status", 409}});
  });
  // Registers a command that runs work through onWorker; work is captured by copy, and ctx lives
  // until the end of the test.
  auto onWorkerCommand = [&](const char* name, std::function<json()> work) {
    bridge.add(name,
               [&ctx, work](const json&, Reply reply) { onWorker(ctx, "[tes]", reply, work); });
  };
  onWorkerCommand("value", [] { return json{{"n", 1}}; });
  onWorkerCommand("user", []() -> json {
    throw UserError("Nama wajib diisi.", json{{"code", "x"}});
  });
  onWorkerCommand("layer", []() -> json { throw LayerFailure(); });
  // The runtime_error's text must not reach the user: the answer carries INTERNAL_ERROR_MESSAGE
  // and the code "internal".
  onWorkerCommand("internal", []() -> json { throw std::runtime_error("SQLITE_BUSY di tabel x"); });
  // A mapped failure thrown on the loop itself answers the same way.
  bridge.addSync("layer_now", [](const json&) -> json { throw LayerFailure(); });

  struct Case {
    const char* cmd;
    bool ok;
    json expected;  // the value, or the error value
  } cases[] = {
      {"value", true, {{"n", 1}}},
      {"user", false, {{"message", "Nama wajib diisi."}, {"code", "x"}}},
      {"layer", false, {{"message", "Server menolak permintaan."}, {"status", 409}}},
      {"layer_now", false, {{"message", "Server menolak permintaan."}, {"status", 409}}},
      {"internal", false, {{"message", INTERNAL_ERROR_MESSAGE}, {"code", "internal"}}},
  };
  for (const auto& c : cases) {
    BridgeResult r = bridge.invokeBlocking(c.cmd, json::object());
    EXPECT_EQ(r.ok, c.ok) << c.cmd;
    // Compares the whole value or the whole error value, so no field beyond the expected ones may
    // appear.
    EXPECT_EQ(c.ok ? r.value : r.error, c.expected) << c.cmd;
  }
}

TEST(Bridge, EventsReachEverySubscriberUntilUnsubscribed) {
  CoreLoop loop;
  Bridge bridge(loop);
  std::vector<std::string> a, b;
  // subscribe returns an id, and only that id is needed to unsubscribe.
  int ida = bridge.subscribe([&](const std::string& e, const json&) { a.push_back(e); });
  bridge.subscribe([&](const std::string& e, const json& p) { b.push_back(e + p.dump()); });
  bridge.emit("replica-changed", json{{"table", "sales"}});
  bridge.unsubscribe(ida);
  bridge.emit("sync-status", 1);
  // The checks follow emit directly, so the test relies on listeners having been called before
  // emit returns.
  EXPECT_EQ(a, std::vector<std::string>{"replica-changed"});
  EXPECT_EQ(b, (std::vector<std::string>{"replica-changed{\"table\":\"sales\"}", "sync-status1"}));
}

TEST(CoreLoop, TimersRunInDeadlineOrderAndCancelledOnesNever) {
  CoreLoop loop;
  std::vector<int> order;
  std::promise<void> done;
  // Queued out of order: deadlines of 30, 10 and 20 ms and one immediate task, which should run as
  // 1, 2, 3.
  loop.postAfter(30, [&] {
    order.push_back(3);
    done.set_value();
  });
  auto cancelled = loop.postAfter(10, [&] { order.push_back(99); });
  loop.postAfter(20, [&] { order.push_back(2); });
  loop.post([&] { order.push_back(1); });
  // Cancelled right after it was scheduled, well before its 10 ms deadline, so 99 must never
  // appear.
  loop.cancel(cancelled);
  // The 30 ms timer is the last to run, so this waits until all the timers that remain have fired.
  done.get_future().wait();
  // A round trip through the loop before order is read on the test thread.
  loop.runSync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The core's commands on a bridge of their own, without a session or an open shop.
class AppCommands : public ::testing::Test {
 protected:
  // Declared in the order AppContext needs them, since members are built in that order; App comes
  // last and registers its commands on bridge.
  CoreLoop loop;
  WorkerPool workers{1};
  Bridge bridge{loop};
  FakeClock clock{1'787'586'120'000, 7 * 60};  // 2026-08-24T15:42:00Z, 22:42 in Jakarta
  AppContext ctx{"/nonexistent", "cli", loop, workers, bridge, clock};
  App app{ctx};
};

TEST_F(AppCommands, ValueCommandsUseTheCoreRules) {
  auto info = bridge.invokeBlocking("app_info", json::object());
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["version"], "0.2.32");
  EXPECT_EQ(info.value["today"], "2026-08-24");
  EXPECT_EQ(bridge.invokeBlocking("format_idr", {{"amount", 1250000}}).value, "Rp 1.250.000");
  EXPECT_EQ(bridge.invokeBlocking("format_qty", {{"qty", "1000,5"}}).value, "1.000,5");
  // 0.5 × 3 = 1.5, which rounds half up to 2.
  EXPECT_EQ(bridge.invokeBlocking("qty_times_idr", {{"qty", 0.5}, {"price", 3}}).value, 2);
  // With per, the product is divided: 2 × 1000 / 3 = 666.67, which rounds to 667.
  EXPECT_EQ(bridge.invokeBlocking("qty_times_idr", {{"qty", 2}, {"price", 1000}, {"per", 3}}).value,
            667);
  // Money follows the records' rule: a fraction rounds half up, a text of rupiah is read.
  EXPECT_EQ(bridge.invokeBlocking("format_idr", {{"amount", 1.5}}).value, "Rp 2");
  EXPECT_EQ(bridge.invokeBlocking("format_idr", {{"amount", "5000"}}).value, "Rp 5.000");
  auto bad = bridge.invokeBlocking("format_idr", {{"amount", "x"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error["message"], "Nilai 'amount' harus berupa angka rupiah bulat.");
}

// A missing or mistyped argument answers the user's sentence through the bridge, never the
// internal error.
TEST_F(AppCommands, BadArgumentsAnswerTheUsersSentence) {
  struct Case {
    const char* command;
    json args;
    const char* message;
  };
  // Each command reaches an argument reader that refuses, and the reader's sentence comes back
  // unchanged.
  const Case cases[] = {
      {"format_idr", json::object(), "Nilai 'amount' wajib diisi."},
      {"format_qty",
       {{"qty", "satu"}},
       "Nilai 'qty' harus berupa jumlah (paling banyak tiga angka desimal)."},
      {"format_bytes", {{"bytes", 1.5}}, "Nilai 'bytes' harus bilangan bulat."},
      {"qty_times_idr",
       {{"qty", 1}, {"price", 1e300}},
       "Nilai 'price' di luar batas yang dapat dihitung."},
      {"is_uuid", {{"text", json::array()}}, "Nilai 'text' harus berupa teks."},
      {"till_totals", {{"lines", json::object()}}, "Nilai 'lines' harus berupa daftar."},
      {"till_payment", {{"total", "seribu"}}, "Nilai 'total' harus berupa angka rupiah bulat."},
      {"read_model_unsubscribe", json::object(), "Nilai 'subscription' wajib diisi."},
      {"read_model_subscribe", json::object(), "Nilai 'model' wajib diisi."},
      {"prefs_get", json::object(), "Nilai 'key' wajib diisi."},
      {"prefs_set", {{"key", TEMA_KEY}}, "Nilai 'value' wajib diisi."},
      {"entry_read", {{"text", "5"}}, "Jenis angka wajib diisi."},
      {"entry_read",
       {{"kind", "persen"}, {"text", "5"}},
       "Jenis angka harus \"money\" atau \"qty\"."},
      {"entry_read",
       {{"kind", "money"}, {"text", "5"}, {"allowNegative", "ya"}},
       "Nilai 'allowNegative' harus berupa ya atau tidak (true/false)."},
  };
  for (const Case& c : cases) {
    BridgeResult r = bridge.invokeBlocking(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error["message"], c.message) << c.command;
  }
}

// The users and roles commands and the till's writes make the core's own permission check
// before anything else: with no one signed in, each is refused with the user's sentence, bad
// arguments or not, and no call reaches the server or the replica.
TEST_F(AppCommands, UsersRolesAndTillWritesNeedThePermissionFirst) {
  // Several calls also carry bad arguments, and the permission refusal must still come first.
  const std::pair<const char*, json> calls[] = {
      {"users_list", json::object()},
      {"user_invite", {{"email", "bukan-email"}}},
      {"user_update", json::object()},
      {"user_remove", {{"id", "u1"}}},
      {"roles_list", json::object()},
      {"role_create", {{"name", "Kasir"}}},
      {"role_delete", {{"id", "r1"}}},
      {"role_policies_set", {{"id", "r1"}, {"policies", "semua"}}},
      {"role_template_apply", {{"id", "r1"}}},
      {"outbox_enqueue_sale", {{"sale", "bukan nota"}}},
      {"outbox_enqueue_payment", json::object()},
      {"outbox_enqueue_pickup", {{"saleId", "s1"}}},
      {"outbox_enqueue_return", json::object()},
      {"outbox_enqueue_cash_entry", {{"entry", {{"kind", "MASUK"}, {"amount", 1}}}}},
      {"outbox_enqueue_customer", {{"customer", {{"name", "Bu Sari"}}}}},
  };
  for (const auto& [command, args] : calls) {
    BridgeResult r = bridge.invokeBlocking(command, args);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_EQ(r.error["message"], "Peran Anda tidak punya izin untuk ini.") << command;
    EXPECT_EQ(r.error["code"], "forbidden") << command;
  }
}
