// A signed-in till driven through its bridge against the reference server, with a small
// catalogue written straight into its replica (sugar by the piece with a barcode and by the
// box of ten). The owner, or a staff member whose role holds the given keys.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "core/platform/sync_log.h"
#include "sync/program.h"
#include "sync/server_process.h"

namespace dravona::testing {

// Fixture for a signed-in till. Members are built in declaration order, and that order matters:
// the quiet sink goes in first, then the server, then the temp dir, and only then the owner, who
// registers against that server with a database under that dir.
struct ProgramTill {
  // Installs a sink that drops every sync log line. The value kept here is handed back to
  // setSyncLogSink in the destructor.
  SyncLogSink quiet = setSyncLogSink([](const std::string&) {});
  ServerProcess server;
  std::filesystem::path dir = makeSyncTempDir();
  // Needs both server and dir already built. Reordering the fields above would register against an
  // unstarted server or an empty path.
  Device owner = Device::registerShop(server, dir / "o.db");
  // Stays empty unless staff keys are given, because only then is a role created.
  std::string roleId;
  std::unique_ptr<Program> program;

  // With no arguments the till signs in as the owner. A discount password is set only when one is
  // passed.
  explicit ProgramTill(std::optional<std::vector<std::string>> staffKeys = std::nullopt,
                       std::optional<std::string> discountPassword = std::nullopt) {
    // The owner sets the password through the API before the Program exists, so it is in place
    // before the till signs in.
    if (discountPassword) {
      owner.api->call("/settings/discount-password",
                      {.method = "PUT", .body = json{{"password", *discountPassword}}});
    }
    std::string email = owner.email;
    // Staff path: create a role, create a user holding it, then give the role its keys. The
    // sign-in below then uses that user's email instead of the owner's.
    if (staffKeys) {
      roleId =
          owner.api->call("/roles", {.method = "POST", .body = json{{"name", "Kasir Uji"}}})["id"];
      // Built from the process id, so the address differs between test processes.
      email = "kasir" + std::to_string(::getpid()) + "@contoh.id";
      // The staff user reuses the owner's password, which is why the one sign-in call below works
      // for both paths.
      owner.api->call("/users", {.method = "POST",
                                 .body = json{{"email", email},
                                              {"name", "Kasir"},
                                              {"password", owner.password},
                                              {"roleId", roleId}}});
      owner.api->call("/roles/" + roleId + "/policies",
                      {.method = "PUT", .body = json{{"policies", *staffKeys}}});
    }
    // Created only after the server-side setup is done, so its first sign-in and sync see the role
    // and user.
    program = std::make_unique<Program>(dir / "till", server.base());
    BridgeResult in = call(
        "sign_in", {{"email", email}, {"password", owner.password}, {"deviceName", "Kasir 1"}});
    // EXPECT rather than ASSERT, because a constructor cannot return early through ASSERT; a
    // failed sign-in is recorded and setup continues.
    EXPECT_TRUE(in.ok) << in.error.dump();
    EXPECT_EQ(call("sync_now").value["status"], "ok");
    // Written straight into the replica after the first sync has reported ok.
    seedCatalogue();
  }
  ~ProgramTill() {
    // The program is stopped before its directory under dir is removed.
    program->stop();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    setSyncLogSink(quiet);
  }
  BridgeResult call(const std::string& command, const json& args = json::object()) {
    return program->call(command, args);
  }
  // Reaches the replica the program has open; only meaningful after sign-in.
  std::shared_ptr<ReplicaDB> db() { return program->app->services.replicas->getOpenReplica(); }

  // One item with two units. The piece unit carries the barcode the scan tests use; the box packs
  // ten.
  void seedCatalogue() {
    // Every put happens inside one write call.
    db()->write([&] {
      db()->put("items", {{"id", "gula"}, {"name", "Gula 1kg"}, {"kind", "JASA"}});
      db()->put("itemUnits", {{"id", "pcs"},
                              {"itemId", "gula"},
                              {"name", "pcs"},
                              {"packSize", 1},
                              {"sellPrice", 5000},
                              {"barcode", "899001"}});
      db()->put("itemUnits", {{"id", "dus"},
                              {"itemId", "gula"},
                              {"name", "dus"},
                              {"packSize", 10},
                              {"sellPrice", 45000}});
    });
  }

  // The cart after each op in turn; fails the test on a refused op.
  json edit(json cart, std::initializer_list<json> ops) {
    // Each op is applied to the cart returned by the op before it. A toast in a reply is treated
    // as a refusal, even when the bridge call itself succeeded.
    for (const auto& op : ops) {
      BridgeResult r = call("till_edit", {{"cart", cart}, {"op", op}});
      EXPECT_TRUE(r.ok) << r.error.dump();
      EXPECT_FALSE(r.value.contains("toast")) << op.dump() << " " << r.value["toast"].dump();
      cart = r.value["cart"];
    }
    return cart;
  }
  json freshCart() { return call("till_new").value["cart"]; }
};

}  // namespace dravona::testing
