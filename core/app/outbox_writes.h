// What the commands that write through the outbox share: the outbox's context for the signed-in
// session (its look-only check and telemetry), and the announcement after a write, so the sync
// queue's counters follow and the scheduler pushes soon.
//
//   json record = enqueueCustomer(outboxContext(s), *db, draft);
//   announceWrite(s);
#pragma once

#include "core/app/services.h"
#include "core/outbox/outbox_store.h"

namespace dravona {

OutboxContext outboxContext(const AppServices& s);
void announceWrite(AppServices& s);

}  // namespace dravona
