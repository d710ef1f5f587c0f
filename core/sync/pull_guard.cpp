// The shape check of a pull reply (see pull_guard.h).
#include "core/sync/pull_guard.h"

#include "core/api/api_error.h"
#include "core/platform/sync_log.h"
#include "core/replica/schema.h"
#include "core/sync/pull.h"

namespace dravona {

namespace {
using nlohmann::json;

// Checks the shape of a pull reply before any of it is applied and refuses it whole at the first
// wrong shape. refuse logs the detail and throws one generic unreadable-reply ApiError, so the
// reason is kept only in the sync log. checkPullReply checks the top-level fields, then each known
// table's page and its optional cursor and flag, and hands each rows list to checkRows. checkRows
// keeps a row total across all tables and throws TenantMismatchError for a row of another shop.
[[noreturn]] void refuse(const std::string& why) {
  syncLog("[sync/pull] refused a reply: " + why);
  throw ApiError(0, ApiErrorKind::Server, UNREADABLE_REPLY_MESSAGE);
}

// A field that may be absent or null, else must be of the kind.
template <typename Pred>
void optionalField(const json& obj, const char* field, Pred ok, const std::string& where) {
  // Absent and null both pass; only a present, non-null value is tested, so a reply may leave out
  // any of these fields.
  auto it = obj.find(field);
  if (it != obj.end() && !it->is_null() && !ok(*it)) refuse(where + field + " has the wrong type");
}

bool isText(const json& v) { return v.is_string(); }
bool isFlag(const json& v) { return v.is_boolean(); }
bool isInteger(const json& v) { return v.is_number_integer(); }

void checkRows(const json& rows, const std::string& table, const std::string& expected,
               size_t& total) {
  if (!rows.is_array()) refuse(table + ".rows is not a list");
  // The total is carried across tables and tested after each add, so two pages of 30 000 rows pass
  // one at a time, but the second brings the total to 60 000 and is refused.
  total += rows.size();
  if (total > PULL_REPLY_ROWS_MAX)
    refuse("more than " + std::to_string(PULL_REPLY_ROWS_MAX) + " rows");
  for (const json& row : rows) {
    if (!row.is_object()) continue;  // skipped by the apply, as before
    auto tid = row.find("tenantId");
    // An empty expected id turns this check off, and rows with no tenantId or a non-string one
    // pass.
    if (tid != row.end() && tid->is_string() && !expected.empty() && *tid != expected) {
      throw TenantMismatchError(expected, tid->get<std::string>(), "response");
    }
  }
}
}  // namespace

void checkPullReply(const json& reply, const std::string& expectedTenantId) {
  if (!reply.is_object()) refuse("not an object");
  optionalField(reply, "hasMore", isFlag, "");
  optionalField(reply, "windowDays", isInteger, "");
  optionalField(reply, "windowFrom", isText, "");
  optionalField(reply, "costVisible", isFlag, "");
  auto tables = reply.find("tables");
  // A reply without tables is accepted as having nothing to apply.
  if (tables == reply.end() || tables->is_null()) return;
  if (!tables->is_object()) refuse("tables is not an object");
  size_t total = 0;
  for (const auto& [name, page] : tables->items()) {
    if (!isPullTableKey(name)) continue;  // ignored by the apply
    if (!page.is_object()) refuse(name + " is not a page");
    std::string where = name + ".";
    optionalField(page, "cursor", isText, where);
    optionalField(page, "hasMore", isFlag, where);
    if (auto rows = page.find("rows"); rows != page.end() && !rows->is_null()) {
      checkRows(*rows, name, expectedTenantId, total);
    }
  }
}

}  // namespace dravona
