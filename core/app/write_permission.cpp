// The write commands' permission check (see write_permission.h).
#include "core/app/write_permission.h"

#include "core/domain/errors.h"
#include "core/domain/json_fields.h"

namespace dravona {

PermissionSubject currentSubject(const AppServices& s) {
  return sessionSubject(s.session->snapshot());
}

void requireWritePermission(const AppServices& s, const PermissionRule& rule) {
  requirePermission(currentSubject(s), rule);
}

// The subject is taken once, so every rule is checked against the same session. An empty list
// passes a signed-in user.
void requireWritePermission(const AppServices& s, const std::vector<PermissionRule>& rules) {
  PermissionSubject who = currentSubject(s);
  for (const PermissionRule& r : rules) requirePermission(who, r);
  if (!who.authenticated) requirePermission(who, {});  // no rule is no pass while signed out
}

// A non-object draft asks nothing. Lines that are not objects, and items that are not an array,
// are skipped. One line with priceOverride true among many is enough to set it.
WriteAsks saleDraftAsks(const json& draft) {
  WriteAsks asks;
  if (!draft.is_object()) return asks;
  asks.backdated = optionalFlag(draft, "backdated").value_or(false);
  const json* items = fieldOf(draft, "items");
  if (items && items->is_array()) {
    for (const json& line : *items) {
      if (line.is_object() && optionalFlag(line, "priceOverride").value_or(false)) {
        asks.priceOverride = true;
      }
    }
  }
  return asks;
}

}  // namespace dravona
