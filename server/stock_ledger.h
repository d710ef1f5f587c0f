// The stock ledger the server writes, computed by the shared ledger rules of the core
// (core/domain/stock_fifo.h) so the rows are exactly what the till's own rules expect.
//
// The store keeps an index of the open cost layers per item (kept in step with every row
// written), so each event loads only the layers and catalogue rows it touches.
//
//   addOpeningStock(tx, shop, itemId, Qty::units(200), 2800, userId, now);
//   handOverSale(tx, shop, saleRow, now);           // PENJUALAN rows of every line
//   putBackReturn(tx, shop, saleRow, retur, now);  // BATAL rows of the LAYAK lines
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"
#include "server/store.h"

namespace dravona::server {

void addOpeningStock(StoreTx& tx, const std::string& tenantId, const std::string& itemId, Qty qty,
                     int64_t unitCost, const std::string& userId, const std::string& occurredAt);

void handOverSale(StoreTx& tx, const std::string& tenantId, const nlohmann::json& sale,
                  const std::string& occurredAt);
void putBackReturn(StoreTx& tx, const std::string& tenantId, const nlohmann::json& sale,
                   const nlohmann::json& retur, const std::string& occurredAt);

}  // namespace dravona::server
