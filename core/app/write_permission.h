// The core's own permission check before every write command: the UI's gates are a courtesy,
// this and the server's check are the lock. A command file calls it first, before it reads its
// arguments or touches the replica or the server, so a refused write changes nothing.
//
//   json cashCategorySave(AppServices& s, const json& a) {
//     requireWritePermission(s, {.key = "kas:category:manage"});
//     ...
//   }
//   requireWritePermission(s, writePermissions(EventKind::CashEntryCreate));  // a till write
//
// Throws UserError(NOT_PERMITTED, {"code": "forbidden"}) unless the signed-in user passes every
// rule (the owner passes all; no one passes while signed out). Safe on a worker.
#pragma once

#include <vector>

#include "core/app/services.h"
#include "core/app/session_subject.h"

namespace dravona {

// The signed-in user as a permission subject (anonymous when no one is).
PermissionSubject currentSubject(const AppServices& s);

void requireWritePermission(const AppServices& s, const PermissionRule& rule);
void requireWritePermission(const AppServices& s, const std::vector<PermissionRule>& rules);

// What a sale draft asks beyond ringing it up: `backdated`, and `priceOverride` on a line.
WriteAsks saleDraftAsks(const json& draft);

}  // namespace dravona
