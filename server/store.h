// The shop server's storage contract: accounts, shops, devices, replicated rows with a
// per-shop revision, push verdicts and server settings.
//
// Every read and write goes through one transaction object, so a backend only has to provide
// `read` (a consistent snapshot) and `write` (serialised, all or nothing):
//
//   store.write([&](StoreTx& tx) {
//     int64_t rev = tx.putRow(shopId, "customers", row["id"], row);
//   });
//
// SqliteStore (sqlite_store.h) is the default backend; a PostgreSQL backend implements the
// same two classes. Rows of the replicated tables are stored whole as JSON; each write of a
// row gives it the shop's next revision, and revisions are handed out in commit order, which
// is what makes pull cursors safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravona::server {

using nlohmann::json;

struct UserRec {
  std::string id;
  std::string email;  // trimmed, lower-cased
  std::string name;
  std::string passwordHash;  // empty: the account has no password yet
  std::string emailVerifiedAt;
  std::string createdAt;
  std::string lastTenantId;
  std::string tourSeenAt;
  int64_t sessionsRevokedAtMs = 0;  // tokens issued before this instant are refused
};

struct TenantRec {
  std::string id;
  std::string name;
  json frozen;  // null, or {reason, message, since}
  int64_t replicaEpoch = 1;
  int64_t nextSlot = 1;
  bool demo = false;
  std::string createdAt;
};

struct MembershipRec {
  std::string tenantId;
  std::string userId;
  std::string roleId;
  bool active = true;
};

struct RoleRec {
  std::string id;
  std::string tenantId;
  std::string name;  // "OWNER", "KASIR" or a role the shop created
  json policies = json::array();
};

struct DeviceRec {
  std::string id;
  std::string tenantId;
  std::string userId;
  std::string name;
  std::string secretHash;  // SHA-256 of the secret; the secret itself is never kept
  int64_t slot = 0;
  std::string createdAt;
  std::string lastSeenAt;
  std::string lastSyncedAt;
  std::string revokedAt;
  int64_t pendingCount = 0;
};

// A one-time link sent by mail (e-mail verification, password reset), kept by its hash.
struct MailTokenRec {
  std::string tokenHash;
  std::string kind;  // "verify" or "reset"
  std::string userId;
  std::string email;
  int64_t expiresAtMs = 0;
  bool used = false;
};

struct VerdictRec {
  std::string recordId;
  std::string kind;
  std::string status;  // "accepted" or "rejected"
  std::string reason;
  std::string message;
};

// An open FIFO cost layer of an item: the working index of the stock ledger. It is kept in
// step with the stockMovements rows inside the same transaction.
struct LayerRec {
  std::string layerId;
  std::string itemId;
  int64_t remainingMilli = 0;
  std::optional<int64_t> unitCost;
  std::string rootId;  // the layer the goods first came from
  std::string occurredAt;
};

struct StoredRow {
  int64_t rev = 0;
  json data;
};

// A row as its stored JSON text, with the top-level fields asked for: absent or null is
// nullopt, a text is its value, any other value is empty text.
struct StoredRowText {
  int64_t rev = 0;
  std::string text;
  std::vector<std::optional<std::string>> fields;
};

class StoreTx {
 public:
  virtual ~StoreTx() = default;

  // Runs fn as one atomic step inside the transaction: when it throws, everything it wrote is
  // undone (the rest of the transaction stays) and the exception is rethrown.
  virtual void atomically(const std::function<void()>& fn) = 0;

  virtual std::optional<UserRec> userById(const std::string& id) = 0;
  virtual std::optional<UserRec> userByEmail(const std::string& email) = 0;
  virtual void putUser(const UserRec& u) = 0;

  virtual std::optional<TenantRec> tenant(const std::string& id) = 0;
  virtual void putTenant(const TenantRec& t) = 0;

  virtual std::optional<MembershipRec> membership(const std::string& tenantId,
                                                  const std::string& userId) = 0;
  virtual std::vector<MembershipRec> membershipsOfUser(const std::string& userId) = 0;
  virtual std::vector<MembershipRec> membershipsOfTenant(const std::string& tenantId) = 0;
  virtual void putMembership(const MembershipRec& m) = 0;

  virtual std::optional<RoleRec> role(const std::string& id) = 0;
  virtual std::vector<RoleRec> rolesOfTenant(const std::string& tenantId) = 0;
  virtual void putRole(const RoleRec& r) = 0;

  virtual std::optional<DeviceRec> device(const std::string& id) = 0;
  virtual std::vector<DeviceRec> devicesOfTenant(const std::string& tenantId) = 0;
  // Inserts or updates; the store refuses a second device with the same (shop, slot).
  virtual void putDevice(const DeviceRec& d) = 0;

  virtual std::optional<MailTokenRec> mailToken(const std::string& tokenHash) = 0;
  virtual void putMailToken(const MailTokenRec& t) = 0;

  // Replicated rows. `putRow` stores the row whole and returns its new revision.
  virtual int64_t putRow(const std::string& tenantId, const std::string& table,
                         const std::string& id, const json& row) = 0;
  virtual std::optional<StoredRow> row(const std::string& tenantId, const std::string& table,
                                       const std::string& id) = 0;
  // Rows with a revision above `afterRev`, lowest first, at most `limit`, as their stored text
  // (a pull page sends rows as stored), with the top-level `fields` of each; the top-level
  // fields `nulled` read as null in the text (added when absent).
  virtual std::vector<StoredRowText> rowTextsSince(const std::string& tenantId,
                                                   const std::string& table, int64_t afterRev,
                                                   int64_t limit,
                                                   const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& nulled) = 0;
  // Rows whose lookup field (see rowLookupFields) equals `key`, in revision order.
  virtual std::vector<StoredRow> rowsByKey(const std::string& tenantId, const std::string& table,
                                           const std::string& key) = 0;
  virtual std::vector<StoredRow> rowsByKey2(const std::string& tenantId, const std::string& table,
                                            const std::string& key) = 0;
  virtual int64_t lastRev(const std::string& tenantId) = 0;

  virtual std::optional<VerdictRec> verdict(const std::string& tenantId,
                                            const std::string& recordId) = 0;
  virtual void putVerdict(const std::string& tenantId, const std::string& deviceId,
                          const VerdictRec& v, const std::string& at) = 0;

  virtual std::vector<LayerRec> openLayers(const std::string& tenantId,
                                           const std::string& itemId) = 0;
  // Inserts or updates a layer; a remainder of 0 or less closes it.
  virtual void putLayer(const std::string& tenantId, const LayerRec& layer) = 0;
  virtual std::optional<LayerRec> layer(const std::string& tenantId,
                                        const std::string& layerId) = 0;

  virtual std::optional<std::string> setting(const std::string& key) = 0;
  virtual void putSetting(const std::string& key, const std::string& value) = 0;

  virtual void addTelemetry(const std::string& tenantId, const std::string& deviceId,
                            const json& body, const std::string& at) = 0;
  virtual int64_t telemetryCount() = 0;

  virtual void removeMembership(const std::string& tenantId, const std::string& userId) = 0;
  // The caller moves the role's members first: a membership never points at a missing role.
  virtual void removeRole(const std::string& id) = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // A consistent snapshot; concurrent writes are not seen half-done.
  virtual void read(const std::function<void(StoreTx&)>& fn) = 0;
  // One serialised transaction; an exception rolls everything back and is rethrown.
  virtual void write(const std::function<void(StoreTx&)>& fn) = 0;
};

// The fields of a replicated table that rowsByKey and rowsByKey2 look up. Empty when the
// table has none.
struct RowLookupFields {
  const char* key1 = "";
  const char* key2 = "";
};
RowLookupFields rowLookupFields(const std::string& table);

}  // namespace dravona::server
