// The shape check of a pull reply, run before anything of it is written: a reply that is not
// what the server sends (a page or its rows of the wrong type, more rows than any page holds,
// a cursor or flag of the wrong type, a row of another shop) is refused whole, so the replica
// is left as it was and the sync shows a clear error.
//
//   checkPullReply(reply, "tenant-1");   // throws; returns when the reply may be applied
//
// Throws the unreadable-reply ApiError (kind Server) for a malformed reply and
// TenantMismatchError (source "response") for a row of another shop. What the pull tolerates
// on purpose stays tolerated: unknown tables, rows that are not objects or have no key.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

// Far above a server page (at most 20 000 rows over all tables).
inline constexpr size_t PULL_REPLY_ROWS_MAX = 50'000;

void checkPullReply(const nlohmann::json& reply, const std::string& expectedTenantId);

}  // namespace dravona
