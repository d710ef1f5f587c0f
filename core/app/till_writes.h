// What a command file needs to write through the outbox the way the till's own writes do: the
// outbox's context (clock, read-only token check, telemetry), the signed-in actor taken from
// the session (never from the caller's arguments), and the announcement that sends the write.
//
//   json out = enqueueCashEntry(outboxContext(s), db, draft);  // on a worker
//   announceWrite(s);                                           // a sync cycle pushes it now
#pragma once

#include "core/app/services.h"
#include "core/outbox/outbox_store.h"

namespace dravona {

OutboxContext outboxContext(const AppServices& s);
Actor actorOf(const AppServices& s);
void announceWrite(AppServices& s);

}  // namespace dravona
