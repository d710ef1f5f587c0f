// "/sync/push": a device's outbox events, each applied as its own atomic step (all of its
// rows or none) and answered with a verdict that is final. A verdict is kept forever under the
// record id, so a record pushed again (a retry after a lost reply, a device back after weeks
// offline) is answered with its first verdict and never applied twice. The sender's role must hold
// the event's keys (writePermissions): an event it does not is refused with the reason "forbidden"
// and nothing of it is stored, not even the verdict, so the record goes through once the role has
// the key. The rest of the batch is judged on its own.
#pragma once

#include <nlohmann/json.hpp>

#include "server/http.h"

namespace dravona::server {

inline constexpr size_t PUSH_MAX_EVENTS = 200;

json pushBatch(Call& call);

}  // namespace dravona::server
