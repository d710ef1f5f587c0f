// The print path of this device: which saved printer gets a job, how the bytes reach it (the
// printer plugin's command for the address's transport), the struk of a stored sale composed
// from the replica, the drawer pulse by policy, and the device's printer settings.
//
//   PrintPath path(services);
//   path.send(address, bytes, [](std::optional<std::string> error) { ... });   // on any thread
//   StrukJob job = path.strukOf(*db, saleId, change, paper, columns);          // on the loop
// Everything but send()'s callback runs on the core loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app/services.h"
#include "core/printing/printer_target.h"
#include "core/printing/struk.h"

namespace dravona {

// The receipt printers saved on this device, the chosen one and the receipt paper setting.
struct PrinterSetup {
  std::vector<SavedPrinter> printers;
  std::optional<std::string> chosen;
  std::string paper = "80mm";  // the shop's receipt paper: 58mm, 80mm, A5 or A4
  std::string tokoName;
  bool transports = false;  // the printer plugin is present
};

class PrintPath {
 public:
  explicit PrintPath(AppServices& s) : s_(s) {}

  bool transportsAvailable() const;
  PrinterSetup setup() const;
  void saveSetup(const std::vector<SavedPrinter>& printers,
                 const std::optional<std::string>& chosen);

  // Sends the job through the plugin; done(nothing) on success, done(the sentence) otherwise.
  void send(const std::string& address, std::vector<uint8_t> bytes,
            std::function<void(std::optional<std::string>)> done) const;

  // The struk of a stored sale for a paper and a printer's columns; nothing when the sale is
  // not in the replica.
  std::optional<Struk> strukOf(const std::string& saleId, int64_t change, const std::string& paper,
                               std::optional<int64_t> columns) const;
  // The stored sale's payments (for the drawer's cash rule); null when the sale is absent.
  nlohmann::json salePayments(const std::string& saleId) const;

 private:
  AppServices& s_;
};

void registerPrintPathCommands(AppContext& ctx, AppServices& services);

}  // namespace dravona
