// The session's permission subject (see session_subject.h).
#include "core/app/session_subject.h"

#include "core/domain/errors.h"

namespace dravona {

using nlohmann::json;

PermissionSubject sessionSubject(const json& snapshot) {
  PermissionSubject who;
  const json state = snapshot.value("session", json::object());
  // Anything other than an object under "session" leaves the default subject.
  if (!state.is_object()) return who;
  who.authenticated = state.value("status", "") == "authenticated";
  // Returns before owner and policies are read, so this function sets neither for an
  // unauthenticated subject.
  if (!who.authenticated) return who;
  const json fields = state.value("session", json::object());
  // Only a JSON boolean true counts; "true" or 1 does not.
  who.owner = fields.is_object() && fields.value("owner", json(false)) == json(true);
  const json policies = state.value("policies", json::array());
  if (policies.is_array()) {
    for (const json& p : policies) {
      // Entries that are not strings are skipped.
      if (p.is_string()) who.policies.push_back(p.get<std::string>());
    }
  }
  return who;
}

void requirePermission(const PermissionSubject& who, const PermissionRule& rule) {
  if (!can(who, rule)) throw UserError(NOT_PERMITTED, json{{"code", "forbidden"}});
}

}  // namespace dravona
