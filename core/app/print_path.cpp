/*
 * Implements the device's print path and the bridge commands that use it. PrintPath reads the
 * saved printer list from the replica and the chosen printer from the device store, composes a
 * stored sale's struk from replica rows, and sends bytes through the printer plugin, reporting
 * back through a callback. The setup commands read the setup, change a copy, save it, and answer
 * with setupJson of a fresh read. The print and drawer commands answer through Reply from send's
 * callback, so they may answer after the handler has returned. printerSources runs two plugin
 * queries and answers once, when both have come back.
 */
#include "core/app/print_path.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/app/write_permission.h"
#include "core/bridge/args.h"
#include "core/bridge/command_table.h"
#include "core/domain/errors.h"
#include "core/domain/format.h"
#include "core/domain/json_fields.h"
#include "core/domain/records.h"
#include "core/domain/settings.h"
#include "core/prefs/meta_store.h"
#include "core/printing/text_layout.h"

namespace dravona {

namespace {

// Every plugin command is this prefix plus the command's name, so "plugin:printer|print_lan" is
// one full command name.
const char* PLUGIN = "plugin:printer|";
constexpr const char* NO_PRINTER = "Belum ada printer. Pilih printer di Pengaturan → Printer.";
constexpr const char* NO_DRAWER =
    "Belum ada printer dengan laci kas. Atur di Pengaturan → Printer.";

// The shop's settings as this device holds them; the defaults before the row has arrived.
TokoSettings settingsOf(ReplicaDB& db) {
  // Only the first tenantSettings row counts; with no rows a null json is passed.
  auto rows = db.all("tenantSettings");
  return tokoSettingsFromRow(rows.empty() ? json() : rows.front(), {});
}

// Only the two roll widths count: printAfterSale never prints automatically and printSaleStruk
// refuses for A5, A4 or anything else.
bool isThermal(const std::string& paper) { return paper == "58mm" || paper == "80mm"; }

// The paper a printer's test page and its default columns go by: the shop's receipt paper when
// it is thermal, else 58 mm.
std::string testPaperOf(const std::string& paper) { return isThermal(paper) ? paper : "58mm"; }

// A printer's own columns when they are a usable line width; nothing leaves the paper's.
std::optional<int> columnsOf(std::optional<int64_t> columns) {
  // Accepts 1 to 255. For example, 48 gives 48, while 0, a negative number, 256 or nothing give
  // nothing.
  if (columns && *columns > 0 && *columns < 256) return static_cast<int>(*columns);
  return std::nullopt;
}

std::string nameOf(ReplicaDB& db, const char* table, const std::string& id) {
  // An empty id skips the lookup, and a missing row also gives an empty name, so a struk line can
  // carry an empty name but never fails here.
  if (id.empty()) return {};
  auto row = db.get(table, id);
  return row ? textOr(*row, "name") : std::string();
}

StrukShop shopOf(ReplicaDB& db, const TokoSettings& settings) {
  StrukShop s;
  s.name = settings.identity.tokoName;
  s.address = settings.profile.address.value_or("");
  s.phone = settings.profile.phone.value_or("");
  s.header = settings.struk.header.value_or("");
  s.footer = settings.struk.footer.value_or("");
  s.showLogo = settings.struk.showLogo;
  s.largeText = settings.struk.largeText;
  s.showCashier = settings.struk.showCashier;
  s.logoSrc = settings.profile.logoUrl.value_or("");
  // Every payment account is mapped from id to name, not only the ones this sale used.
  for (const json& a : db.all("paymentAccounts")) {
    s.accountNames[textOr(a, "id")] = textOr(a, "name");
  }
  return s;
}

StrukNames namesOf(ReplicaDB& db, const Sale& sale) {
  StrukNames n;
  n.cashierName = nameOf(db, "users", sale.cashierId);
  n.customerName = nameOf(db, "customers", sale.customerId);
  for (const SaleLine& l : sale.items) {
    // Ids that repeat across lines are looked up again but land on the same key, so each id keeps
    // one name.
    if (!l.itemId.empty()) n.items[l.itemId] = nameOf(db, "items", l.itemId);
    if (!l.unitId.empty()) n.units[l.unitId] = nameOf(db, "itemUnits", l.unitId);
    for (const LineModifier& m : l.modifiers) {
      // There is no empty-id check here; nameOf gives an empty name for an empty optionId.
      n.options[m.optionId] = nameOf(db, "modifierOptions", m.optionId);
    }
  }
  // Promos come from the salePromos index by saleId; a row without amount counts as 0.
  for (const json& p : db.byIndex("salePromos", "saleId", sale.id)) {
    const std::string promoId = textOr(p, "promoId");
    n.promos.push_back({promoId, nameOf(db, "promos", promoId), p.value("amount", int64_t(0))});
  }
  return n;
}

}  // namespace

bool PrintPath::transportsAvailable() const {
  // The plugin counts as present when its print_lan command is registered on the bridge.
  return s_.ctx.bridge.has(std::string(PLUGIN) + "print_lan");
}

PrinterSetup PrintPath::setup() const {
  PrinterSetup out;
  auto db = s_.requireOpenReplica();
  // The printer list lives in the replica, while the choice is per device under the "struk" key;
  // saveSetup writes to the same two places.
  out.printers = parsePrinterList(json(getPrinterList(*db)));
  out.chosen = readPrinterChoice(*s_.device, "struk");
  TokoSettings settings = settingsOf(*db);
  out.paper = settings.struk.paper;
  out.tokoName = settings.identity.tokoName;
  out.transports = transportsAvailable();
  return out;
}

void PrintPath::saveSetup(const std::vector<SavedPrinter>& printers,
                          const std::optional<std::string>& chosen) {
  auto db = s_.requireOpenReplica();
  std::vector<json> list;
  for (const auto& p : printers) list.push_back(printerJson(p));
  // The whole list is replaced by the given one.
  setPrinterList(*db, list);
  // With no choice given, the stored choice stays as it was. printerUpdate and printerRemove rely
  // on this.
  if (chosen) writePrinterChoice(*s_.device, "struk", *chosen);
}

void PrintPath::send(const std::string& address, std::vector<uint8_t> bytes,
                     std::function<void(std::optional<std::string>)> done) const {
  // The address is parsed into a target, and the plugin call for that transport carries the bytes
  // as Base64.
  PluginCall call = pluginCallFor(printerTarget(address), bytesToBase64(bytes));
  const std::string command = PLUGIN + call.command;
  // Without the plugin command, done runs at once with the generic message, before send returns.
  if (!s_.ctx.bridge.has(command)) return done(printerErrorMessage(""));
  s_.ctx.bridge.invoke(command, json{{"payload", std::move(call.payload)}},
                       [done = std::move(done)](BridgeResult r) {
                         if (r.ok) return done(std::nullopt);
                         // The plugin's own "message" text is turned into the sentence that done
                         // receives.
                         done(printerErrorMessage(textOr(r.error, "message")));
                       });
}

std::optional<Struk> PrintPath::strukOf(const std::string& saleId, int64_t change,
                                        const std::string& paper,
                                        std::optional<int64_t> columns) const {
  auto db = s_.requireOpenReplica();
  auto row = db->get("sales", saleId);
  // Callers treat nothing as a sale that is no longer in the replica.
  if (!row) return std::nullopt;
  Sale sale = saleFromJson(*row);
  // Names and shop header are read from the replica again on each call, so a struk reflects the
  // current names.
  return composeStruk(strukSaleOf(sale, namesOf(*db, sale)), paper, shopOf(*db, settingsOf(*db)),
                      change, columnsOf(columns), s_.ctx.clock);
}

json PrintPath::salePayments(const std::string& saleId) const {
  auto row = s_.requireOpenReplica()->get("sales", saleId);
  // An absent sale gives null, while a sale without payments gives an empty array; printAfterSale
  // uses null to tell "cleared".
  return row ? row->value("payments", json::array()) : json();
}

namespace {

// Each command gets its own PrintPath, held by shared_ptr so that send callbacks can keep it alive
// after the handler returns.
std::shared_ptr<PrintPath> pathOf(AppServices& s) { return std::make_shared<PrintPath>(s); }

std::optional<SavedPrinter> printerByAddress(const PrinterSetup& setup, const json& a) {
  std::string address = textArg(a, "address");
  // Without an address argument, the active printer is used. An address that is not saved gives
  // nothing, which callers turn into NO_PRINTER.
  if (address.empty()) return activePrinterOf(setup.printers, setup.chosen);
  for (const auto& p : setup.printers) {
    if (p.address == address) return p;
  }
  return std::nullopt;
}

json setupJson(const PrinterSetup& setup) {
  json printers = json::array();
  for (const auto& p : setup.printers) {
    json j = printerJson(p);
    const PrinterTarget t = printerTarget(p.address);
    const std::string description = describeTarget(t);
    j["description"] = description;
    // An unnamed printer is shown by its target description.
    j["displayName"] = p.name.empty() ? description : p.name;
    j["transport"] = transportName(t.transport);
    if (t.transport == Transport::Serial) {
      j["path"] = t.path;
      j["baud"] = t.baud;
    }
    if (t.transport == Transport::Spool) j["queue"] = t.queue;
    printers.push_back(std::move(j));
  }
  auto active = activePrinterOf(setup.printers, setup.chosen);
  // A drawer printer is reported only when the plugin is present, matching the drawer commands.
  auto drawer = setup.transports ? drawerPrinterOf(setup.printers, setup.chosen) : std::nullopt;
  json transports = json::array();
  if (setup.transports) {
    // The offered transports are those listed for "desktop-linux".
    for (Transport t : transportsOf("desktop-linux")) transports.push_back(transportName(t));
  }
  return json{{"printers", std::move(printers)},
              {"active", active ? json(active->address) : json()},
              {"drawerPrinter", drawer ? json(drawer->address) : json()},
              {"paper", setup.paper},
              {"testPaper", testPaperOf(setup.paper)},
              {"defaultColumns", defaultColumns(testPaperOf(setup.paper))},
              {"transports", std::move(transports)},
              {"bridgeAvailable", setup.transports},
              {"sheetPrintAvailable", true}};
}

json printerState(AppServices& s, const json&) { return setupJson(pathOf(s)->setup()); }

json printerParseLan(AppServices&, const json& a) {
  LanInput in = parseLanInput(textArg(a, "text"));
  // Validation only: nothing is saved. The answer carries the parser's error text.
  if (!in.ok) return json{{"ok", false}, {"error", in.error}};
  return json{
      {"ok", true},
      {"host", in.host},
      {"port", in.port},
      {"address", tcpAddress(in.host, in.port)},
      {"name", "Printer LAN " + in.host},
      {"shown", in.port == DEFAULT_LAN_PORT ? in.host : in.host + ":" + std::to_string(in.port)}};
}

// Choosing a printer in the pickers: kept when already saved; appended when adding, when
// nothing is chosen or the choice is gone; otherwise it takes the chosen printer's place.
json printerPick(AppServices& s, const json& a) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  // The printer as the picker names it: a system queue, a serial port at a speed, what was
  // typed into the LAN field, or a ready address.
  std::string address = textArg(a, "address");
  std::string name = textArg(a, "name");
  // The first source given wins: queue, then serial path, then LAN text, else the address as
  // passed.
  if (auto queue = optionalTextArg(a, "queue")) {
    address = spoolAddress(*queue);
    if (name.empty()) name = *queue;
  } else if (auto port = optionalTextArg(a, "path")) {
    // A serial port without baud uses DEFAULT_SERIAL_BAUD.
    address = serialAddress(*port, optionalIntArg(a, "baud").value_or(DEFAULT_SERIAL_BAUD));
  } else if (auto lan = optionalTextArg(a, "lan")) {
    LanInput in = parseLanInput(*lan);
    // The error names the field "lan" so the UI can mark that input.
    if (!in.ok) throw UserError(in.error, json{{"field", "lan"}});
    address = tcpAddress(in.host, in.port);
    // A LAN printer's name is always rebuilt from its host, replacing any name passed in.
    name = "Printer LAN " + in.host;
  }
  if (address.empty()) throw UserError("Alamat printer wajib diisi.");
  const bool adding = flagArg(a, "adding", false);
  auto current = activePrinterOf(setup.printers, setup.chosen);
  bool saved = false;
  // An already saved address leaves the list untouched; only the choice moves to it.
  for (const auto& p : setup.printers) saved = saved || p.address == address;
  if (!saved) {
    SavedPrinter p;
    p.address = address;
    p.name = name;
    // A new printer takes over the current printer's otomatis flag and columns. The drawer
    // settings carry over only when it replaces that printer, so an added printer starts without a
    // drawer.
    if (current) {
      p.otomatis = current->otomatis;
      p.columns = current->columns;
      if (!adding) {
        p.drawer = current->drawer;
        p.drawerPin = current->drawerPin;
      }
    }
    auto at = std::find_if(
        setup.printers.begin(), setup.printers.end(),
        [&](const SavedPrinter& q) { return setup.chosen && q.address == *setup.chosen; });
    // For example, with printers [A, B] and B chosen: adding C gives [A, B, C], while picking C
    // without adding gives [A, C]. With no choice, or with a choice that is no longer in the list,
    // C is appended.
    if (adding || !setup.chosen || at == setup.printers.end()) {
      setup.printers.push_back(p);
    } else {
      *at = p;
    }
  }
  setup.chosen = address;
  path->saveSetup(setup.printers, setup.chosen);
  // The answer is read back from storage, not built from the local copy.
  return setupJson(path->setup());
}

json printerUpdate(AppServices& s, const json& a) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  const std::string address = requiredTextArg(a, "address", "Alamat printer wajib diisi.");
  auto it = std::find_if(setup.printers.begin(), setup.printers.end(),
                         [&](const SavedPrinter& p) { return p.address == address; });
  if (it == setup.printers.end()) throw UserError("Printer ini tidak tersimpan di perangkat ini.");
  if (a.contains("otomatis")) it->otomatis = flagArg(a, "otomatis", false);
  if (a.contains("columns")) {
    auto c = optionalIntArg(a, "columns");
    // A value equal to the paper's default columns is stored as nothing, as is a missing or
    // non-number value, so the printer follows the paper's width.
    it->columns = c && *c != defaultColumns(testPaperOf(setup.paper)) ? c : std::nullopt;
  }
  if (a.contains("drawer")) {
    // The drawer text goes through parsePrinter, so it is read the same way as a stored printer
    // row.
    auto p = parsePrinter(json{{"address", address}, {"drawer", textArg(a, "drawer")}});
    it->drawer = p->drawer;
  }
  // Any pin other than 1 is stored as 0.
  if (a.contains("drawerPin")) it->drawerPin = intArg(a, "drawerPin") == 1 ? 1 : 0;
  // Passing nothing keeps the current choice.
  path->saveSetup(setup.printers, std::nullopt);
  return setupJson(path->setup());
}

json printerChoose(AppServices& s, const json& a) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  // The list is written back unchanged, and only the choice is set to the given address.
  path->saveSetup(setup.printers, requiredTextArg(a, "address", "Alamat printer wajib diisi."));
  return setupJson(path->setup());
}

json printerRemove(AppServices& s, const json& a) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  const std::string address = requiredTextArg(a, "address", "Alamat printer wajib diisi.");
  // Removes every entry with that address; an unknown address changes nothing, but the list is
  // still saved.
  std::erase_if(setup.printers, [&](const SavedPrinter& p) { return p.address == address; });
  path->saveSetup(setup.printers, std::nullopt);
  return setupJson(path->setup());
}

// Sends one job and answers the command with `success`, or fails it with the sentence that
// `failure` makes of the printer's error.
void sendAndAnswer(const std::shared_ptr<PrintPath>& path, Reply reply, const std::string& address,
                   std::vector<uint8_t> bytes, std::string success,
                   std::function<std::string(const std::string&)> failure) {
  path->send(address, std::move(bytes),
             [reply, success = std::move(success), failure](std::optional<std::string> error) {
               // A printer error fails the command with code "printer", and the text comes from
               // failure.
               if (error) return reply.fail(failure(*error), json{{"code", "printer"}});
               reply.ok(json{{"message", success}});
             });
}

// Passes the plugin's sentence through unchanged, while the drawer commands wrap theirs with
// laciGagal.
std::string asIs(const std::string& e) { return e; }

void printerTestPage(AppServices& s, const json& a, Reply reply) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  auto printer = printerByAddress(setup, a);
  if (!printer) throw UserError(NO_PRINTER);
  Struk page =
      composeTestPage(testPaperOf(setup.paper), setup.tokoName, columnsOf(printer->columns));
  sendAndAnswer(path, reply, printer->address, encodeStruk(page),
                "Halaman tes dikirim ke " + printerDisplayName(*printer), asIs);
}

void printerTestDrawer(AppServices& s, const json& a, Reply reply) {
  auto path = pathOf(s);
  auto printer = printerByAddress(path->setup(), a);
  if (!printer) throw UserError(NO_PRINTER);
  // Sends only the pulse for the printer's drawerPin, with no text.
  sendAndAnswer(path, reply, printer->address, drawerKickBytes(printer->drawerPin),
                "Laci dibuka lewat " + printerDisplayName(*printer), laciGagal);
}

// The cashier's "buka laci" button: only for holders of the drawer permission, and every
// opening is recorded.
void drawerOpenManual(AppServices& s, const json&, Reply reply) {
  // The permission is checked before the setup is read or anything is sent.
  requireWritePermission(s, {.key = "sale:drawer:open"});
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  auto printer = setup.transports ? drawerPrinterOf(setup.printers, setup.chosen) : std::nullopt;
  if (!printer) throw UserError(NO_DRAWER);
  // The event is queued before sending, so an opening is recorded even when the pulse then fails.
  s.telemetry.queueEvent("drawer.opened", json{{"trigger", "manual"}});
  sendAndAnswer(path, reply, printer->address, drawerKickBytes(printer->drawerPin),
                "Laci dibuka lewat " + printerDisplayName(*printer), laciGagal);
}

// The drawer after a nota that is not printed automatically: the pulse alone, by policy.
void drawerAfterSale(AppServices& s, const json& a, Reply reply) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  json payments = path->salePayments(requiredTextArg(a, "saleId", "Nota tidak ditemukan."));
  auto printer = setup.transports ? drawerPrinterOf(setup.printers, setup.chosen) : std::nullopt;
  // With no drawer printer, or when the policy declines for these payments, the command still
  // succeeds with opened false.
  if (!printer || !drawerWanted(printer->drawer, notaHasTunai(payments))) {
    return reply.ok(json{{"opened", false}});
  }
  path->send(printer->address, drawerKickBytes(printer->drawerPin),
             [reply](std::optional<std::string> error) {
               // A failed pulse does not fail the command; it answers opened false with the drawer
               // error text.
               if (error) return reply.ok(json{{"opened", false}, {"error", laciGagal(*error)}});
               reply.ok(json{{"opened", true}});
             });
}

// After a sale whose struk the shop wants: printed at once to the receipt printer when it
// prints automatically (the drawer pulse first, in the same job, when the drawer hangs on that
// printer); otherwise the drawer is pulsed alone and the UI opens its print dialog.
//   { status: "printed", message } | { status: "dialog", error?, drawerError? } |
//   { status: "cleared" } (the sale is not in the replica)
void printAfterSale(AppServices& s, const json& a, Reply reply) {
  auto path = pathOf(s);
  const std::string saleId = requiredTextArg(a, "saleId", "Nota tidak ditemukan.");
  // A missing change argument counts as 0, so the message leaves out the change.
  const int64_t change = optionalMoneyArg(a, "change").value_or(0);
  PrinterSetup setup = path->setup();
  json payments = path->salePayments(saleId);
  // A null from salePayments means the sale is gone, so nothing is printed or pulsed.
  if (payments.is_null()) return reply.ok(json{{"status", "cleared"}});
  auto active = activePrinterOf(setup.printers, setup.chosen);
  auto drawer = setup.transports ? drawerPrinterOf(setup.printers, setup.chosen) : std::nullopt;
  // The pulse is wanted only when a drawer printer exists and its drawer policy accepts this
  // sale's payments.
  const bool kick = drawer && drawerWanted(drawer->drawer, notaHasTunai(payments));
  // All four conditions are needed. For example, an otomatis printer with paper "A5" still goes to
  // the dialog.
  const bool automatic = setup.transports && active && active->otomatis && isThermal(setup.paper);

  // Captures path and drawer by value, so the pulse can be sent from later callbacks. It is called
  // only when kick is true, which means drawer is set.
  auto kickAlone = [path, drawer](std::function<void(std::optional<std::string>)> done) {
    path->send(drawer->address, drawerKickBytes(drawer->drawerPin), std::move(done));
  };
  if (!automatic) {
    // Neither printing nor a pulse: the UI simply opens its dialog.
    if (!kick) return reply.ok(json{{"status", "dialog"}});
    return kickAlone([reply](std::optional<std::string> error) {
      json answer{{"status", "dialog"}};
      if (error) answer["drawerError"] = laciGagal(*error);
      reply.ok(answer);
    });
  }
  // The struk uses the shop's paper and the active printer's own columns.
  auto struk = path->strukOf(saleId, change, setup.paper, active->columns);
  std::vector<uint8_t> job = encodeStruk(*struk);
  const bool sameJob = kick && drawer->address == active->address;
  // When the drawer hangs on the receipt printer, one job carries both the pulse and the struk.
  if (sameJob) job = withDrawerKick(std::move(job), kickFor(*drawer));
  // A drawer on another printer gets its own pulse, without waiting, and that pulse's error is
  // ignored.
  if (kick && !sameJob) kickAlone([](std::optional<std::string>) {});
  const std::string name = printerDisplayName(*active);
  // For example, with change 5000 the message starts with "Kembalian " and formatIDR(5000); with 0
  // it only names the printer.
  const std::string message = change > 0
                                  ? "Kembalian " + formatIDR(change) + " · struk dikirim ke " + name
                                  : "Struk dikirim ke " + name;
  path->send(active->address, std::move(job),
             [reply, message, sameJob, kickAlone](std::optional<std::string> error) {
               if (!error) return reply.ok(json{{"status", "printed"}, {"message", message}});
               json answer{{"status", "dialog"}, {"error", *error}};
               // A separate drawer was already pulsed before the job, so it is not pulsed again.
               if (!sameJob) return reply.ok(answer);
               // The pulse went down with the failed job: the dialog route sends it once.
               kickAlone([reply, answer](std::optional<std::string> drawerError) mutable {
                 if (drawerError) answer["drawerError"] = laciGagal(*drawerError);
                 reply.ok(answer);
               });
             });
}

// The print dialog's device route: the struk of a stored sale on thermal paper to a saved
// printer.
void printSaleStruk(AppServices& s, const json& a, Reply reply) {
  auto path = pathOf(s);
  PrinterSetup setup = path->setup();
  // The paper argument overrides the shop's paper for this one print.
  const std::string paper = textArg(a, "paper", setup.paper);
  if (!isThermal(paper)) {
    throw UserError("Nota A5/A4 dicetak dari komputer. Untuk printer struk pilih 58 atau 80 mm.");
  }
  auto printer = printerByAddress(setup, a);
  // Fails with NO_PRINTER when the plugin is missing, even if a printer is saved.
  if (!printer || !setup.transports) throw UserError(NO_PRINTER);
  auto struk = path->strukOf(requiredTextArg(a, "saleId", "Nota tidak ditemukan."),
                             optionalMoneyArg(a, "change").value_or(0), paper, printer->columns);
  // The sale is looked up only after the paper and printer checks pass.
  if (!struk) throw UserError("Nota tidak ditemukan.");
  sendAndAnswer(path, reply, printer->address, encodeStruk(*struk),
                "Struk dikirim ke " + printerDisplayName(*printer), asIs);
}

// The system queues and serial ports of this computer, each list with its error text when its
// query failed; the default queue first.
void printerSources(AppServices& s, const json&, Reply reply) {
  // Holds the state shared by the two query callbacks; left counts the queries still outstanding,
  // and mu guards both answer and left.
  struct Gather {
    std::mutex mu;
    json answer = {{"systemPrinters", json::array()},
                   {"serialPorts", json::array()},
                   {"systemError", nullptr},
                   {"serialError", nullptr}};
    int left = 2;
  };
  if (!PrintPath(s).transportsAvailable()) {
    // Without the plugin, the answer has empty lists, no errors and no saved entries.
    return reply.ok(Gather().answer);
  }
  auto g = std::make_shared<Gather>();
  // Saved queues and ports stay in their lists, with a note, when the computer no longer shows
  // them.
  std::vector<std::string> savedQueues, savedPorts;
  // Saved spool queues and serial paths are collected so they can be merged in after both queries
  // return.
  for (const auto& p : PrintPath(s).setup().printers) {
    PrinterTarget t = printerTarget(p.address);
    if (t.transport == Transport::Spool) savedQueues.push_back(t.queue);
    if (t.transport == Transport::Serial) savedPorts.push_back(t.path);
  }
  auto keepSaved = [savedQueues, savedPorts](json& answer) {
    auto listed = [](const json& list, const char* key, const std::string& v) {
      return std::any_of(list.begin(), list.end(),
                         [&](const json& e) { return e.value(key, std::string()) == v; });
    };
    for (const auto& q : savedQueues) {
      // A saved queue that the computer lists by the same name is not added twice.
      if (listed(answer["systemPrinters"], "name", q)) continue;
      answer["systemPrinters"].push_back(
          {{"name", q},
           {"isDefault", false},
           {"note", "Tidak ada lagi di daftar printer komputer ini."}});
    }
    for (const auto& path : savedPorts) {
      if (listed(answer["serialPorts"], "path", path)) continue;
      answer["serialPorts"].push_back(
          {{"path", path},
           {"label", "Port serial"},
           {"note", "Port ini tidak terbaca sekarang. Colokkan kabelnya, lalu tekan Muat ulang."}});
    }
  };
  auto finish = [g, reply, keepSaved](const char* list, const char* errorKey, const char* member,
                                      BridgeResult r) {
    // Both callbacks write to g, so every change to answer and left happens under the lock.
    std::lock_guard<std::mutex> lock(g->mu);
    if (r.ok) {
      json items = r.value.value(member, json::array());
      if (std::string(member) == "printers") {
        // The stable sort moves default queues to the front and keeps the order of the rest.
        std::stable_sort(items.begin(), items.end(), [](const json& x, const json& y) {
          return x.value("isDefault", false) && !y.value("isDefault", false);
        });
      }
      g->answer[list] = items;
    } else {
      // A failed query leaves its list empty and fills only its error key.
      g->answer[errorKey] = printerErrorMessage(textOr(r.error, "message"));
    }
    // The first callback to finish returns here; the second merges the saved entries and replies
    // once.
    if (--g->left > 0) return;
    keepSaved(g->answer);
    reply.ok(g->answer);
  };
  s.ctx.bridge.invoke(std::string(PLUGIN) + "list_system_printers", json::object(),
                      [finish](BridgeResult r) {
                        finish("systemPrinters", "systemError", "printers", std::move(r));
                      });
  s.ctx.bridge.invoke(
      std::string(PLUGIN) + "list_serial_ports", json::object(),
      [finish](BridgeResult r) { finish("serialPorts", "serialError", "ports", std::move(r)); });
}

}  // namespace

void registerPrintPathCommands(AppContext& ctx, AppServices& services) {
  // Maps each bridge command name to its handler; handlers taking a Reply answer asynchronously.
  registerCommands(ctx.bridge, services,
                   {
                       {"printer_state", printerState},
                       {"printer_parse_lan", printerParseLan},
                       {"printer_pick", printerPick},
                       {"printer_update", printerUpdate},
                       {"printer_choose", printerChoose},
                       {"printer_remove", printerRemove},
                       {"printer_sources", printerSources},
                       {"printer_test_page", printerTestPage},
                       {"printer_test_drawer", printerTestDrawer},
                       {"drawer_open_manual", drawerOpenManual},
                       {"drawer_after_sale", drawerAfterSale},
                       {"print_after_sale", printAfterSale},
                       {"print_sale_struk", printSaleStruk},
                   });
}

}  // namespace dravona
