// What the till's commands read from the open replica: the catalogue as the till sees it (kept
// between commands and rebuilt only after its tables change), the shop's settings, and the
// rest of a quote's environment (promotions, the cashier's rights, payment accounts, the
// picked customer, the referral agents, the connection).
//
//   TillCatalogCache cache;
//   const TillCatalog& cat = cache.get(db);          // rebuilt after items, stock, ... change
//   TillEnv env = tillEnvOf(services, *db, cart, false);
// Use from one thread at a time per cache.
#pragma once

#include <atomic>
#include <memory>

#include "core/app/services.h"
#include "core/domain/settings.h"
#include "core/domain/till_quote.h"
#include "core/replica/replica_db.h"

namespace dravona {

// Every live item with its units, offered pilihan, brand and category, and its shelf figure on
// this device (stock, or what its recipe can make; none for a service).
TillCatalog loadTillCatalog(ReplicaDB& db);

class TillCatalogCache {
 public:
  TillCatalogCache() = default;
  ~TillCatalogCache();
  TillCatalogCache(const TillCatalogCache&) = delete;
  TillCatalogCache& operator=(const TillCatalogCache&) = delete;
  const TillCatalog& get(const std::shared_ptr<ReplicaDB>& db);

 private:
  std::shared_ptr<ReplicaDB> db_;
  int observer_ = 0;
  std::shared_ptr<std::atomic<bool>> stale_ = std::make_shared<std::atomic<bool>>(true);
  TillCatalog catalog_;
};

// The shop's settings as the replica holds them (defaults before the first pull).
TokoSettings tillSettingsOf(ReplicaDB& db);

// The signed-in user's id, "" when no one is.
std::string signedInUserId(const AppServices& s);

TillEnv tillEnvOf(const AppServices& s, ReplicaDB& db, const TillCart& cart, bool salesWindow);

}  // namespace dravona
