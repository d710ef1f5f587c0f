// The stock ledger the server writes: stock movement rows with FIFO cost layers.
//
// Incoming rows (opening stock, goods put back) open a layer; outgoing rows take from the
// oldest open layers of the item first, one row per layer touched, and a row without a layer
// and cost when the shelf runs short.
//
//   addOpeningStock(tx, shop, itemId, Qty::units(200), 2800, userId, now);
//   handOverSale(tx, shop, saleRow, now);           // PENJUALAN rows of every line
//   putBackReturn(tx, shop, saleRow, retur, now);  // BATAL rows of the LAYAK lines
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/domain/money.h"
#include "server/store.h"

namespace dravona::server {

// A movement row with every field of the ledger, null where it does not apply.
nlohmann::json movementRow(const std::string& itemId, const std::string& type, Qty delta,
                           const std::string& occurredAt);
nlohmann::json qtyJson(Qty q);

void addOpeningStock(StoreTx& tx, const std::string& tenantId, const std::string& itemId, Qty qty,
                     int64_t unitCost, const std::string& userId, const std::string& occurredAt);

// Stock in base units per item that one sale line takes (ingredients of a recipe item and of
// the line's options included). `qty` overrides the line's own quantity (a partial return).
std::map<std::string, Qty> lineStockEffects(StoreTx& tx, const std::string& tenantId,
                                            const nlohmann::json& line, Qty qty);

void handOverSale(StoreTx& tx, const std::string& tenantId, const nlohmann::json& sale,
                  const std::string& occurredAt);
void putBackReturn(StoreTx& tx, const std::string& tenantId, const nlohmann::json& sale,
                   const nlohmann::json& retur, const std::string& occurredAt);

}  // namespace dravona::server
