// The application gates (see gate_state.h).
#include "core/session/gate_state.h"

#include "core/api/url.h"
#include "core/domain/dates.h"
#include "core/domain/json_fields.h"
#include "core/printing/struk_format.h"

namespace dravona {

using nlohmann::json;

namespace {

// The only platform names accepted from the server. parseAppGate replaces any other value with the
// caller's own platform.
const char* PLATFORMS[] = {"web", "desktop-windows", "desktop-macos", "desktop-linux", "android"};
bool textOrNull(const json& j) { return j.is_string() || j.is_null(); }
// Missing or empty text becomes null, so the view's built-in fallback wording takes over.
json nonEmptyText(const json& obj, const char* name) {
  std::string text = textOr(obj, name);
  return text.empty() ? json() : json(text);
}

// "16 Desember 2026" in UTC days; nothing when the instant cannot be read.
std::optional<std::string> longDate(const json& since) {
  if (!since.is_string()) return std::nullopt;
  // The input must be a string and must read as an instant; otherwise the frozen screen simply
  // omits its date sentence.
  int64_t ms = instantOf(since.get<std::string>());
  if (ms == INSTANT_MISSING) return std::nullopt;
  return formatLongDate(isoOf(ms));
}

std::string outboxSentence(int64_t outstanding) {
  // Zero or a negative count reads as everything sent.
  if (outstanding <= 0) return "Semua transaksi di perangkat ini sudah terkirim.";
  return std::to_string(outstanding) +
         " transaksi masih menunggu terkirim — tetap terkirim otomatis selama perangkat "
         "terhubung.";
}

// What the update button does here: the desktop updater, a link, or a reload.
std::string actionFor(const std::string& platform) {
  if (platform == "android") return "link";
  // rfind at position 0 is a prefix test, so every platform starting with "desktop-" gets the
  // updater.
  if (platform.rfind("desktop-", 0) == 0) return "updater";
  return "reload";
}

json linkOrNull(const json& url) {
  auto l = openableLink(url);
  return l ? json(*l) : json();
}

// The update card's facts come from the last gate, and only while no update is required.
json updateAvailableOf(const json& state) {
  const json& last = state["gate"];
  // The card is null whenever an update is required, so it never shows beside the blocking dialog.
  // It is also null before any gate is stored, and when the last gate did not offer an update.
  if (!state["updateRequired"].is_null() || !last.is_object() || last["updateAvailable"] != true) {
    return nullptr;
  }
  // The facts come from the nested gate object that parseAppGate builds, not from the raw server
  // reply.
  const json& g = last["gate"];
  return {{"platform", g["platform"]},
          {"currentVersion", g["currentVersion"]},
          {"downloadUrl", g["downloadUrl"]},
          {"releaseNotesUrl", g["releaseNotesUrl"]}};
}

}  // namespace

std::optional<json> parseAppGate(const json& reply, const std::string& ownPlatform) {
  if (!reply.is_object()) return std::nullopt;
  auto req = reply.find("updateRequired");
  auto avail = reply.find("updateAvailable");
  auto gate = reply.find("gate");
  // A reply is rejected whole unless both flags are booleans. The gate must be an object with a
  // boolean forceUpdate. Each of its four text fields must be a string, null or absent; value()
  // turns an absent field into null.
  if (req == reply.end() || !req->is_boolean() || avail == reply.end() || !avail->is_boolean())
    return std::nullopt;
  if (gate == reply.end() || !gate->is_object()) return std::nullopt;
  auto force = gate->find("forceUpdate");
  if (force == gate->end() || !force->is_boolean()) return std::nullopt;
  for (const char* f : {"currentVersion", "minVersion", "releaseNotesUrl", "downloadUrl"}) {
    if (!textOrNull(gate->value(f, json()))) return std::nullopt;
  }
  std::string platform = textOr(*gate, "platform");
  bool known = false;
  // A missing or unknown platform falls back to ownPlatform.
  for (const char* p : PLATFORMS) known = known || platform == p;
  return json{{"product", textOr(reply, "product")},
              {"updateRequired", *req},
              {"updateAvailable", *avail},
              {"gate",
               {{"platform", known ? platform : ownPlatform},
                {"forceUpdate", *force},
                {"currentVersion", gate->value("currentVersion", json())},
                {"minVersion", gate->value("minVersion", json())},
                {"releaseNotesUrl", gate->value("releaseNotesUrl", json())},
                {"downloadUrl", gate->value("downloadUrl", json())},
                {"message", textOr(*gate, "message")}}},
              {"serverTime", textOr(reply, "serverTime")}};
}

std::optional<std::string> openableLink(const json& url) {
  if (!url.is_string()) return std::nullopt;
  std::string u = url.get<std::string>();
  // Whitespace, quotes, angle brackets and backslashes are refused before the URL check, so such
  // text never reaches a link.
  if (u.find_first_of(" \t\r\n\"'<>\\") != std::string::npos) return std::nullopt;
  if (!normalizeApiBase(u)) return std::nullopt;
  return u;
}

GateState::GateState(GateStateDeps deps) : deps_(std::move(deps)) {
  // All three fields start null: no gate seen, not frozen, no update required. updateAvailable is
  // never stored; state() derives it on each read.
  state_ = {{"gate", nullptr}, {"frozen", nullptr}, {"updateRequired", nullptr}};
}

void GateState::subscribe(std::function<void()> fn) { observers_.add(std::move(fn)); }

void GateState::setField(const char* name, json value) {
  {
    std::lock_guard lock(mu_);
    // An equal value returns early without notifying, so observers run only on real changes. The
    // notify happens after the lock is released, so an observer can call state() without
    // deadlocking on the non-recursive mutex.
    if (state_[name] == value) return;
    state_[name] = std::move(value);
  }
  observers_.notify();
}

void GateState::reportForced(const json& required) {
  // The key is "platform|minVersion", with an empty second part when minVersion is not text. A
  // repeated key means this requirement was already reported, so telemetry fires once per pair.
  std::string key =
      required.value("platform", "") + "|" +
      (required["minVersion"].is_string() ? required["minVersion"].get<std::string>() : "");
  {
    std::lock_guard lock(mu_);
    if (!forcedReported_.insert(key).second) return;
  }
  if (deps_.telemetry) {
    deps_.telemetry("update.forced",
                    {{"platform", required["platform"]}, {"minVersion", required["minVersion"]}});
  }
}

bool GateState::applyAppGate(const json& reply) {
  auto parsed = parseAppGate(reply, deps_.platform);
  if (!parsed) return false;
  const json& g = (*parsed)["gate"];
  // The whole parsed gate is stored first, so updateAvailableOf and later signals read the latest
  // gate.
  setField("gate", *parsed);
  if ((*parsed)["updateRequired"] == true) {
    // parseAppGate always stores message as text, so this get cannot meet null. An empty message
    // becomes null in the requirement.
    std::string message = g["message"].get<std::string>();
    json required = {{"platform", g["platform"]},
                     {"minVersion", g["minVersion"]},
                     {"downloadUrl", g["downloadUrl"]},
                     {"releaseNotesUrl", g["releaseNotesUrl"]},
                     {"message", message.empty() ? json() : json(message)}};
    setField("updateRequired", required);
    reportForced(required);
  } else {
    // A gate without updateRequired clears any earlier requirement, including one set by a signal.
    setField("updateRequired", nullptr);
  }
  return true;
}

void GateState::applySignal(const GateSignal& signal) {
  const json& f = signal.fields;
  // Signals other than these two types change nothing.
  if (signal.type == "toko-frozen") {
    setField("frozen", {{"reason", f.value("reason", json())},
                        {"message", f.value("message", json())},
                        {"since", f.value("since", json())}});
  } else if (signal.type == "update-required") {
    // The last stored gate fills what the signal lacks. minVersion and downloadUrl prefer the
    // signal's value. releaseNotesUrl always comes from the last gate, and message only from the
    // signal. platform is always this client's own.
    json last = state()["gate"];
    json lastGate = last.is_object() ? last["gate"] : json::object();
    auto orLast = [&](const char* name) {
      json v = f.value(name, json());
      return v.is_null() ? lastGate.value(name, json()) : v;
    };
    json required = {{"platform", deps_.platform},
                     {"minVersion", orLast("minVersion")},
                     {"downloadUrl", orLast("downloadUrl")},
                     {"releaseNotesUrl", lastGate.value("releaseNotesUrl", json())},
                     {"message", f.value("message", json())}};
    setField("updateRequired", required);
    reportForced(required);
  }
}

void GateState::applyMeBody(const json& me) {
  // A body without a frozen member leaves the frozen state untouched. Null clears it, an object
  // sets it, and any other type is ignored.
  if (!me.is_object() || !me.contains("frozen")) return;
  const json& f = me["frozen"];
  if (f.is_null()) {
    setField("frozen", nullptr);
  } else if (f.is_object()) {
    setField("frozen", {{"reason", nonEmptyText(f, "reason")},
                        {"message", nonEmptyText(f, "message")},
                        {"since", nonEmptyText(f, "since")}});
  }
}

void GateState::clearFrozen() { setField("frozen", nullptr); }

std::string GateState::blocking() const {
  json s = state();
  // An update requirement outranks a frozen shop.
  if (!s["updateRequired"].is_null()) return "update-required";
  if (!s["frozen"].is_null()) return "frozen";
  return "";
}

json GateState::state() const {
  std::lock_guard lock(mu_);
  json s = state_;
  s["updateAvailable"] = updateAvailableOf(s);
  return s;
}

bool GateState::configLoaded() const {
  std::lock_guard lock(mu_);
  return configLoaded_;
}

void GateState::markConfigLoaded() {
  std::lock_guard lock(mu_);
  configLoaded_ = true;
}

json GateState::view(int64_t outstanding) const {
  json s = state();
  std::string block = blocking();
  // All three sections start null and are filled only for the states present now.
  json out = {{"blocking", block.empty() ? json() : json(block)},
              {"outbox", outboxSentence(outstanding)},
              {"updateRequired", nullptr},
              {"frozen", nullptr},
              {"updateAvailable", nullptr}};
  if (const json& r = s["updateRequired"]; !r.is_null()) {
    // With version 0.2.32 and minVersion 0.3.0 this gives "Versi Anda 0.2.32 · minimal 0.3.0".
    // Without a text minVersion, only the first part remains.
    std::string versions = "Versi Anda " + deps_.version;
    if (r["minVersion"].is_string()) versions += " · minimal " + r["minVersion"].get<std::string>();
    out["updateRequired"] = {
        {"title", "Perbarui aplikasi untuk melanjutkan"},
        {"message", r["message"].is_string()
                        ? r["message"]
                        : json("Versi aplikasi ini sudah tidak didukung. Pasang versi terbaru "
                               "untuk lanjut bekerja.")},
        {"versions", versions},
        {"releaseNotesUrl", linkOrNull(r["releaseNotesUrl"])},
        {"downloadUrl", linkOrNull(r["downloadUrl"])},
        {"action", actionFor(deps_.platform)}};
  }
  if (const json& f = s["frozen"]; !f.is_null()) {
    std::string body;
    // The server's non-empty message wins. Otherwise a DELETION reason gets its own sentence and
    // every other reason gets the generic one. A readable since date is then appended.
    if (f["message"].is_string() && !f["message"].get<std::string>().empty()) {
      body = f["message"];
    } else if (f["reason"] == "DELETION") {
      body =
          "Toko ini sedang menunggu penghapusan. Halaman toko dikunci sampai penghapusan "
          "dibatalkan.";
    } else {
      body = "Halaman toko dikunci sementara oleh tim Dravona.";
    }
    if (auto day = longDate(f["since"])) body += " Sejak " + *day + ".";
    out["frozen"] = {{"title", "Toko ini sedang dibekukan"}, {"body", body}};
  }
  if (const json& a = s["updateAvailable"]; !a.is_null()) {
    std::string title = "Versi baru Dravona tersedia";
    // currentVersion is added in parentheses only when it is text.
    if (a["currentVersion"].is_string())
      title += " (" + a["currentVersion"].get<std::string>() + ")";
    out["updateAvailable"] = {{"title", title},
                              {"version", a["currentVersion"]},
                              {"note", "Transaksi yang belum sinkron tetap aman."},
                              {"downloadUrl", linkOrNull(a["downloadUrl"])},
                              {"releaseNotesUrl", linkOrNull(a["releaseNotesUrl"])},
                              {"action", actionFor(deps_.platform)}};
  }
  return out;
}

}  // namespace dravona
