// The permission subject of the running session, for the shell's gates and for the check every
// write command makes before it goes out (the UI's gates are a courtesy; this is the lock).
//
//   PermissionSubject me = sessionSubject(session->snapshot());
//   requirePermission(me, {.key = "setting:user:invite"});   // throws the user's sentence
#pragma once

#include <nlohmann/json.hpp>

#include "core/domain/permissions.h"

namespace dravona {

inline constexpr const char* NOT_PERMITTED = "Peran Anda tidak punya izin untuk ini.";

// From a session snapshot ({session: {status, session: {owner, ...}, policies}}). The owner is
// the session's owner flag sent by the server, never the role's name.
PermissionSubject sessionSubject(const nlohmann::json& snapshot);
// Throws UserError(NOT_PERMITTED) unless `who` passes the rule.
void requirePermission(const PermissionSubject& who, const PermissionRule& rule);

}  // namespace dravona
