// The pull engine: brings the server's rows of the shop into the replica, one "/sync/pull" page
// at a time. Each page is written in one transaction together with its cursors, so a pull that
// is cut off resumes from the last stored page. The shop and the replica generation named by a
// reply are checked before anything is written.
//
//   PullContext ctx{api, clock};
//   PullAllResult r = pullAll(ctx, db, {.onProgress = [](const PullProgress& p) { ... }});
//   pullOnce(ctx, db, {.tables = {"items", "itemUnits"}});      // after a direct write
//   backfillSales(ctx, db, "2025-01-01");                         // older sales for a report
// Failed requests throw the API client's ApiError; the engine's own failures throw the errors
// below. Calls block: run them off the core loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/client.h"
#include "core/platform/clock.h"
#include "core/replica/replica_db.h"

namespace dravona {

using json = nlohmann::json;

inline constexpr int64_t DEFAULT_MAX_ROUNDS = 500;
inline constexpr int64_t BACKFILL_MAX_ROUNDS = 200;
inline constexpr int64_t REPLICA_WINDOW_DAYS = 90;
inline constexpr int64_t BACKFILL_RETRY_MS = 30'000;
inline constexpr const char* UNREADABLE_REPLY_MESSAGE = "Balasan sinkron tidak dapat dibaca";

// A pull under a token of another shop (source "token"), or a reply naming another shop
// (source "response").
class TenantMismatchError : public std::runtime_error {
 public:
  TenantMismatchError(std::string expected, std::string received, std::string source);
  const std::string expected, received, source;
};

class PullStalledError : public std::runtime_error {
 public:
  explicit PullStalledError(int64_t round);
  const int64_t round;
};

class ReplicaEpochError : public std::runtime_error {
 public:
  ReplicaEpochError(int64_t held, int64_t served);
  const int64_t held, served;
};

// What the pull needs from the program: the API client, the clock, and where the application
// gate of a reply is announced.
struct PullContext {
  const ApiClient& api;
  const Clock& clock;
  std::function<void(const json& gate)> announceGate{};
};

struct ApplyOptions {
  std::optional<std::string> expectTenantId{};
  bool keepCursors = false;
  bool stampLastPull = true;
};

struct ApplyResult {
  int64_t written = 0;
  int64_t skipped = 0;
  bool advanced = false;
  json cursors = json::object();
};

struct PullOptions {
  std::optional<std::string> expectTenantId{};
  std::vector<std::string> tables{};  // empty: every pulled table
  std::optional<int64_t> limit{};
  std::optional<int64_t> maxRows{};
  std::shared_ptr<CancelSignal> signal{};
};

struct PullOnceResult : ApplyResult {
  bool hasMore = false;
  json serverTime = nullptr;
  json windowFrom = nullptr;
  json windowDays = nullptr;
};

struct PullProgress {
  int64_t round = 0;
  int64_t written = 0;
  int64_t totalWritten = 0;
  bool hasMore = false;
  bool coldStart = false;
};

struct PullAllOptions {
  int64_t maxRounds = DEFAULT_MAX_ROUNDS;
  std::shared_ptr<CancelSignal> signal{};
  std::vector<std::string> tables{};
  std::optional<std::string> expectTenantId{};
  std::function<void(const PullProgress&)> onProgress{};
  std::optional<int64_t> limit{};
  std::optional<int64_t> maxRows{};
};

struct PullAllResult {
  int64_t rounds = 0;
  int64_t written = 0;
  int64_t skipped = 0;
  bool coldStart = false;
  bool drained = false;
  json serverTime = nullptr;
  json windowFrom = nullptr;
};

// Writes one reply into the replica (see the checks above). Throws TenantMismatchError or
// ReplicaEpochError before writing anything.
ApplyResult applyPullResponse(ReplicaDB& db, const json& reply, const ApplyOptions& options,
                              const Clock& clock);
PullOnceResult pullOnce(const PullContext& ctx, ReplicaDB& db, const PullOptions& options = {});
PullAllResult pullAll(const PullContext& ctx, ReplicaDB& db, const PullAllOptions& options = {});

struct BackfillResult {
  int64_t written = 0;
  std::string from;
};
// Sales (and their payments) older than the device's window, from `from` ("YYYY-MM-DD" or
// "all"); never touches the regular cursors.
BackfillResult backfillSales(const PullContext& ctx, ReplicaDB& db, const std::string& from,
                             std::optional<int64_t> limit = std::nullopt,
                             std::shared_ptr<CancelSignal> signal = nullptr);
// The mark after a backfill from `from`: only ever earlier, and "all" is final.
std::string laterBackfillMark(const std::optional<std::string>& stored, const std::string& from);

// True when any pull cursor is stored.
bool hasPulledBefore(ReplicaDB& db);
// True when `date` is on or after `today` minus `days`.
bool replicaWindowCovers(const std::string& date, int64_t days, const std::string& today);

// The token's shop is not the replica's: refuse before any request.
void checkTokenTenant(const ApiClient& api, const std::string& expected);

}  // namespace dravona
