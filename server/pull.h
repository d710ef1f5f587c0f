// One page of "/sync/pull": the rows of each requested table changed since its cursor, read
// from one snapshot so rows and cursors of a page belong together.
//
// A cursor is an opaque text naming the shop's replica generation and the last revision the
// device holds; rows come in revision order (the order their writes committed), so a cursor
// only ever moves forward and no committed row can be skipped.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/context.h"
#include "server/http.h"

namespace dravona::server {

// The pulled tables in the order devices name them.
const std::vector<std::string>& pullTables();

inline constexpr int64_t DEFAULT_PULL_LIMIT = 1000;
inline constexpr int64_t MAX_PULL_LIMIT = 5000;
inline constexpr int64_t DEFAULT_PULL_MAX_ROWS = 5000;
inline constexpr int64_t MAX_PULL_MAX_ROWS = 20000;
inline constexpr int64_t DEFAULT_WINDOW_DAYS = 90;

std::string encodeCursor(int64_t epoch, int64_t rev);
// The revision a cursor stands for; 0 (from the beginning) when it is unreadable or belongs
// to another replica generation.
int64_t decodeCursor(const std::string& cursor, int64_t epoch);

// Answers through call.preparedReply (the page is written as text).
json pullPage(Call& call);

}  // namespace dravona::server
