// libFuzzer harness: pull replies as the client reads them (the API client's body reader),
// checked and applied to a real replica file. Refusals are expected; a crash or a sanitizer
// report is a finding. Built and run by scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "core/api/client.h"
#include "core/platform/clock.h"
#include "core/prefs/meta_store.h"
#include "core/replica/replica_db.h"
#include "core/sync/pull.h"

namespace {
constexpr const char* SHOP = "0190a5d0-0000-7000-8000-00000000000a";

dravona::ReplicaDB& replica() {
  static std::unique_ptr<dravona::ReplicaDB> db = [] {
    char tmpl[] = "/tmp/dravona-fuzz-pull-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    auto out =
        dravona::ReplicaDB::open(dir / "replica.sqlite", std::string("dravona-replica-") + SHOP);
    dravona::setTenantPin(*out, SHOP);
    return out;
  }();
  return *db;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dravona::FakeClock clock(1'796'000'000'000);
  nlohmann::json reply =
      dravona::readBody(200, std::string(reinterpret_cast<const char*>(data), size));
  if (!reply.is_object()) return 0;
  try {
    dravona::applyPullResponse(replica(), reply, {}, clock);
  } catch (const std::exception&) {
    // a refused reply: the expected answer to most inputs
  }
  return 0;
}
