// Typed device-wide preferences, flags and the grace window.
#include "core/prefs/device_prefs.h"

#include <algorithm>
#include <charconv>

#include "core/domain/dates.h"

namespace dravona {

using ordered_json = nlohmann::ordered_json;

namespace {

// Trims ASCII whitespace and lower-cases only A to Z, so " AbC " becomes "abc"; an all-blank input
// gives an empty string.
std::string trimLower(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  std::string out(s.substr(b, e - b + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Any purpose other than "struk" or "label" gives nullptr, which the printer reader and writer
// treat as unknown.
const char* printerKey(std::string_view purpose) {
  if (purpose == "struk") return PRINTER_STRUK_KEY;
  if (purpose == "label") return PRINTER_LABEL_KEY;
  return nullptr;
}

}  // namespace

// Unparsable or non-object storage gives no hints, and entries whose value is not a non-empty
// string are skipped; ordered_json keeps the stored key order.
std::vector<std::pair<std::string, std::string>> readTenantHints(const DeviceStore& device) {
  std::vector<std::pair<std::string, std::string>> out;
  auto raw = device.get(TENANT_HINT_KEY);
  if (!raw) return out;
  ordered_json v = ordered_json::parse(*raw, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_string() && !it.value().get_ref<const std::string&>().empty()) {
      out.emplace_back(it.key(), it.value().get<std::string>());
    }
  }
  return out;
}

void writeTenantHint(DeviceStore& device, std::string_view email, std::string_view tenantId) {
  std::string key = trimLower(email);
  // A blank email after trimming, or an empty tenant, writes nothing.
  if (key.empty() || tenantId.empty()) return;
  auto hints = readTenantHints(device);
  // An identical pair already stored returns without rewriting.
  for (const auto& [e, shop] : hints) {
    if (e == key && shop == tenantId) return;
  }
  // Dropping this email's old entry before the append below moves it to the newest position.
  std::erase_if(hints, [&](const auto& h) { return h.first == key; });
  // Keeps only the newest LIMIT-1 hints so the append brings the count to at most the limit; with
  // a limit of 5 and 6 left, the oldest 2 go.
  if (hints.size() > TENANT_HINT_LIMIT - 1) {
    hints.erase(hints.begin(), hints.end() - (TENANT_HINT_LIMIT - 1));
  }
  hints.emplace_back(key, std::string(tenantId));
  ordered_json out = ordered_json::object();
  // ordered_json writes the pairs in vector order, so the next read sees oldest first again.
  for (const auto& [e, shop] : hints) out[e] = shop;
  device.set(TENANT_HINT_KEY, out.dump());
}

bool hasSignedInOnThisDevice(const DeviceStore& device) { return !readTenantHints(device).empty(); }

std::string getTema(const DeviceStore& device) {
  auto v = device.get(TEMA_KEY);
  // Anything else stored, including nothing, reads as "terang".
  if (v == "gelap" || v == "sistem") return *v;
  return "terang";
}

bool setTema(DeviceStore& device, std::string_view tema) {
  if (tema != "terang" && tema != "gelap" && tema != "sistem") return false;
  return device.set(TEMA_KEY, tema);
}

std::optional<std::string> readPrinterChoice(const DeviceStore& device, std::string_view purpose) {
  const char* key = printerKey(purpose);
  if (!key) return std::nullopt;
  auto v = device.get(key);
  // A stored empty string counts as no choice.
  if (v && v->empty()) return std::nullopt;
  return v;
}

bool writePrinterChoice(DeviceStore& device, std::string_view purpose, std::string_view address) {
  const char* key = printerKey(purpose);
  if (!key) return false;
  // An empty address removes the key rather than storing an empty choice.
  return address.empty() ? device.remove(key) : device.set(key, address);
}

std::optional<nlohmann::json> activePrinter(const std::vector<nlohmann::json>& printers,
                                            const std::optional<std::string>& choice) {
  // Gives the printer whose "address" equals the choice; with no choice or no match it falls back
  // to the first, and nothing only for an empty list.
  if (printers.empty()) return std::nullopt;
  if (choice) {
    for (const auto& p : printers) {
      if (p.is_object() && p.value("address", "") == *choice) return p;
    }
  }
  return printers.front();
}

int64_t readGraceNoticeDismissed(const DeviceStore& device) {
  auto v = device.get(GRACE_DISMISSED_KEY);
  if (!v || v->empty()) return -1;
  int64_t ms = 0;
  auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
  // -1 means never dismissed or unreadable; from_chars must consume the whole value, so "123abc"
  // reads as -1.
  if (ec != std::errc() || ptr != v->data() + v->size()) return -1;
  return ms;
}

void writeGraceNoticeDismissed(DeviceStore& device, int64_t ms) {
  device.set(GRACE_DISMISSED_KEY, std::to_string(ms));
}

// Only "1" counts as folded.
bool readDockFolded(const DeviceStore& device) { return device.get(DOCK_FOLDED_KEY) == "1"; }
void writeDockFolded(DeviceStore& device, bool folded) {
  device.set(DOCK_FOLDED_KEY, folded ? "1" : "0");
}

std::optional<std::string> readStoragePersisted(const DeviceStore& device) {
  auto v = device.get(STORAGE_PERSISTED_KEY);
  if (v == "granted" || v == "denied" || v == "unsupported") return v;
  return std::nullopt;
}

bool writeStoragePersisted(DeviceStore& device, std::string_view verdict) {
  if (verdict != "granted" && verdict != "denied" && verdict != "unsupported") return false;
  return device.set(STORAGE_PERSISTED_KEY, verdict);
}

// --- flags ---

const std::map<std::string, bool>& flagDefaults() {
  static const std::map<std::string, bool> defaults = {{"whatsapp", true},
                                                       {"assistant_tools", true},
                                                       {"import_llm", true},
                                                       {"ai_connectors", true},
                                                       {"beta_reports", false}};
  return defaults;
}

namespace {
// Starts from the defaults and overrides only boolean values: {"whatsapp": false, "beta_reports":
// "yes"} turns whatsapp off and leaves beta_reports off; unknown boolean keys are added.
FlagStore::Flags overlay(const nlohmann::json& v) {
  FlagStore::Flags flags = flagDefaults();
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.value().is_boolean()) flags[it.key()] = it.value().get<bool>();
    }
  }
  return flags;
}
}  // namespace

FlagStore::FlagStore(DeviceStore& device) : device_(device), flags_(flagDefaults()) {}

void FlagStore::restoreStoredFlags() {
  auto raw = device_.get(FLAGS_KEY);
  nlohmann::json v = raw ? nlohmann::json::parse(*raw, nullptr, false) : nlohmann::json();
  {
    std::lock_guard lock(mu_);
    // Bad JSON parses to a discarded value, replaced by null so the flags fall back to the
    // defaults.
    flags_ = overlay(v.is_discarded() ? nlohmann::json() : v);
  }
  publish();
}

void FlagStore::setFlags(const nlohmann::json& flags, bool lookOnly) {
  // The given flags replace the whole set over the defaults; the current flags are not merged in.
  Flags next = overlay(flags);
  {
    std::lock_guard lock(mu_);
    flags_ = next;
  }
  // Under a look-only token the flags apply in this process but are not stored, so a later
  // restoreStoredFlags returns to the stored ones.
  if (!lookOnly) device_.set(FLAGS_KEY, nlohmann::json(next).dump());
  publish();
}

bool FlagStore::isEnabled(std::string_view flag) const {
  std::lock_guard lock(mu_);
  auto it = flags_.find(std::string(flag));
  // A flag with no entry reads as off.
  return it != flags_.end() && it->second;
}

FlagStore::Flags FlagStore::current() const {
  std::lock_guard lock(mu_);
  return flags_;
}

int FlagStore::subscribe(std::function<void(const Flags&)> listener) {
  return listeners_.add(std::move(listener));
}

void FlagStore::unsubscribe(int id) { listeners_.remove(id); }

void FlagStore::publish() {
  // Copies under the mutex and notifies outside it, so a listener can call isEnabled or current
  // without deadlocking on mu_.
  Flags now;
  {
    std::lock_guard lock(mu_);
    now = flags_;
  }
  listeners_.notify(now);
}

// --- grace ---

GraceStatus graceStatus(const std::optional<std::string>& lastConfirmedAt, int64_t nowMs) {
  GraceStatus s;
  // No confirmation time, or one instantOf cannot read, gives the default status.
  if (!lastConfirmedAt) return s;
  int64_t then = instantOf(*lastConfirmedAt);
  if (then == INSTANT_MISSING) return s;
  constexpr int64_t DAY_MS = 86'400'000;
  // Whole days, truncated and clamped at 0 when the clock is behind the confirmation: 60 hours
  // offline gives 2.
  s.daysOffline = std::max<int64_t>(0, (nowMs - then) / DAY_MS);
  s.daysLeft = std::max<int64_t>(0, GRACE_WINDOW_DAYS - s.daysOffline);
  s.warning = s.daysOffline >= GRACE_WARN_DAY;
  // locked turns true at the same day count at which daysLeft reaches 0.
  s.locked = s.daysOffline >= GRACE_WINDOW_DAYS;
  return s;
}

}  // namespace dravona
