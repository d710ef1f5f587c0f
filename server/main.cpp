// dravona-server: the reference shop server.
//
//   dravona-server --data DIR --listen 127.0.0.1:6005 [--demo] [--cert FILE --key FILE]
//                  [--store postgres://USER@HOST:PORT/DB [--store-pool N]]
//
// Shops are kept in SQLite in DIR unless --store names a PostgreSQL database; its password
// comes from PGPASSWORD or ~/.pgpass, so it never shows on the command line.
// Settings from the environment: DRAVONA_SIGNING_KEY (the token signing key; default: the key
// kept in DIR/signing.key) and DRAVONA_DEMO_PASSWORD (the demo owner's password; default: a
// new random one on every start, printed).
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "server/pg_store.h"
#include "server/shop_server.h"

namespace {
const char* USAGE =
    "Penggunaan: dravona-server --data DIR --listen 127.0.0.1:PORT [--demo]\n"
    "                           [--cert FILE --key FILE] [--test-hooks]\n"
    "                           [--store postgres://PENGGUNA@HOST:PORT/DB [--store-pool N]]\n";

bool parseListen(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  try {
    size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    return used == text.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (...) {
    return false;
  }
}
}  // namespace

int main(int argc, char** argv) {
  dravona::server::ServerOptions o;
  bool listenGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " butuh nilai.\n" << USAGE;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << USAGE;
      return 0;
    } else if (a == "--data") {
      o.dataDir = value();
    } else if (a == "--listen") {
      if (!parseListen(value(), o.host, o.port)) {
        std::cerr << "Alamat --listen tidak valid (contoh: 127.0.0.1:6005).\n";
        return 2;
      }
      listenGiven = true;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--cert") {
      o.certFile = value();
    } else if (a == "--key") {
      o.keyFile = value();
    } else if (a == "--store") {
      o.storeUrl = value();
      if (!dravona::server::isPostgresUrl(o.storeUrl)) {
        std::cerr << "--store harus berupa alamat postgres://.\n";
        return 2;
      }
    } else if (a == "--store-pool") {
      std::string n = value();
      if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1) {
        std::cerr << "--store-pool harus bilangan 1 sampai 999.\n";
        return 2;
      }
      o.storePoolSize = std::stoi(n);
    } else if (a == "--test-hooks") {
      o.testHooks = true;
    } else {
      std::cerr << "Pilihan tidak dikenal: " << a << "\n" << USAGE;
      return 2;
    }
  }
  if (o.dataDir.empty() || !listenGiven) {
    std::cerr << USAGE;
    return 2;
  }
  if (const char* k = std::getenv("DRAVONA_SIGNING_KEY")) o.signingKey = k;
  if (const char* p = std::getenv("DRAVONA_DEMO_PASSWORD")) o.demoPassword = p;

  // Signals are taken by this thread only, so the server can stop cleanly on Ctrl-C.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    dravona::server::ServerOptions opts = o;
    dravona::server::ShopServer server(opts);
    int port = server.start();
    std::string scheme = o.certFile.empty() ? "http" : "https";
    std::cout << "[server] dravona-server siap di " << scheme << "://" << o.host << ":" << port
              << " (data: " << o.dataDir << ")\n";
    if (auto demo = server.demoAccount()) {
      std::cout << "[server] Toko demo siap. Masuk dengan email " << demo->email
                << " dan kata sandi " << demo->password << "\n";
    }
    if (o.testHooks) std::cout << "[server] kait uji coba aktif (hanya loopback)\n";
    std::cout.flush();
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::cout << "[server] berhenti\n";
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "[server] " << e.what() << "\n";
    return 1;
  }
  return 0;
}
