// "/sync/push": a device's outbox events, each applied as its own atomic step (all of its
// rows or none) and answered with a verdict that is final. A verdict is kept forever under the record id, so a record
// pushed again (a retry after a lost reply, a device back after weeks offline) is answered
// with its first verdict and never applied twice.
#pragma once

#include <nlohmann/json.hpp>

#include "server/http.h"

namespace dravona::server {

inline constexpr size_t PUSH_MAX_EVENTS = 200;

json pushBatch(Call& call);

}  // namespace dravona::server
