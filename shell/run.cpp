/*
 * Parses the command line into Options, then run picks exactly one mode: help, version, one bridge
 * command ("invoke"), a windowless loopback server (--serve) or the desktop window. Usage errors
 * exit with 2, runtime failures with 1, success with 0. Each mode builds its own CoreHost on the
 * --data directory, or on defaultDataDir() when none is given, tagged with a platform name ("cli",
 * "web" or DESKTOP_PLATFORM). Exceptions thrown by any mode are caught in run: a UserError prints
 * its text alone, anything else is prefixed as fatal.
 */
#include "shell/run.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/context.h"
#include "core/domain/errors.h"
#include "core/json/parse.h"
#include "shell/config.h"
#include "shell/core_host.h"
#include "shell/serve.h"
#include "shell/web_content.h"
#include "shell/window.h"
#include "shell/window_bridge.h"
#include "shell/window_extensions.h"

namespace dravona {

namespace {

// The --dev line appears only in builds that define DRAVONA_DEV_SERVER; the text goes to stderr
// for usage errors and to stdout for --help.
const char* USAGE =
    "Penggunaan:\n"
    "  dravona                               buka jendela program\n"
#ifdef DRAVONA_DEV_SERVER
    "  dravona --dev                         jendela dengan antarmuka dari server\n"
    "                                        pengembangan (http://localhost:6004)\n"
#endif
    "  dravona --serve [--port N] [--data DIR]\n"
    "                                        tanpa jendela: layani antarmuka di 127.0.0.1\n"
    "  dravona invoke PERINTAH 'JSON' [--data DIR]\n"
    "                                        jalankan satu perintah jembatan\n"
    "  dravona --version\n";

// port 0 means "any free port" (see ServeServer::start); a non-empty error stops parsing;
// positional keeps the non-option words in order.
struct Options {
  bool serve = false;
  bool dev = false;
  bool help = false;
  bool version = false;
  int port = 0;
  std::optional<std::string> dataDir;
  std::vector<std::string> positional;
  std::string error;
};

// Options and positional words may come in any order. The first failure records error and breaks
// out, so later arguments are never looked at. Any unknown word starting with "--" is refused,
// while a word such as "-x" (other than -h) lands in positional.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as this option's value and advances i so the loop skips it; at the
    // end of argv it sets error and returns nullopt.
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        o.error = std::string("Opsi ") + name + " memerlukan nilai.";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--dev") {
      o.dev = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--port") {
      auto v = value("--port");
      if (!v) break;
      char* end = nullptr;
      // The end check refuses trailing text: "8080" gives 8080, "8080x" stops at 'x' and is
      // refused, and "70000" or "-1" fail the range test.
      long p = std::strtol(v->c_str(), &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) {
        o.error = "Nomor port tidak sah: " + *v;
        break;
      }
      o.port = static_cast<int>(p);
    } else if (a == "--data") {
      auto v = value("--data");
      if (!v) break;
      o.dataDir = *v;
    } else if (a.rfind("--", 0) == 0) {
      o.error = "Opsi tidak dikenal: " + a;
      break;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// positional[0] is "invoke", [1] the command and [2] the optional JSON arguments, which default to
// {}. Fewer than two or more than three words prints usage and exits 2. The outcome is one JSON
// line on stdout, and the exit code is 0 only when the bridge reports ok.
int runInvoke(const Options& o) {
  if (o.positional.size() < 2 || o.positional.size() > 3) {
    std::cerr << USAGE;
    return 2;
  }
  json args = json::object();
  if (o.positional.size() == 3) {
    JsonRead read = readJson(o.positional[2]);
    args = std::move(read.value);
    // A value that is valid JSON but not an object, such as "[1]", is refused here just like
    // unreadable text.
    if (!read.ok() || !args.is_object()) {
      std::cout << BridgeResult::failure("Argumen harus berupa objek JSON.").error.dump() << "\n";
      return 1;
    }
  }
  CoreHost core(o.dataDir ? std::filesystem::path(*o.dataDir) : defaultDataDir(), "cli");
  BridgeResult r = core.bridge.invokeBlocking(o.positional[1], std::move(args));
  std::cout << (r.ok ? r.value : r.error).dump() << "\n";
  return r.ok ? 0 : 1;
}

int runServe(const Options& o) {
  // SIGINT/SIGTERM are taken by sigwait below; block them before any thread starts so
  // every thread inherits the mask and no handler runs in the middle of server code.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  CoreHost core(o.dataDir ? std::filesystem::path(*o.dataDir) : defaultDataDir(), "web");
  // The browser is on this machine: receipts print through this program's printer plugin.
  registerPrinterExtension(core.ctx);
  WebFiles files(embeddedFiles());
  // Binds to loopback only; with port 0 the server picks a free port, and url() reports the real
  // one.
  ServeServer server(core.ctx, files, {.host = "127.0.0.1", .port = o.port});
  if (server.start() < 0) {
    std::cerr << "Port " << o.port << " tidak dapat dipakai.\n";
    return 1;
  }
  std::cout << "Dravona " << CLIENT_VERSION << " berjalan tanpa jendela.\n"
            << "Buka di peramban: " << server.url() << std::endl;
  int sig = 0;
  // The main thread sleeps here until SIGINT or SIGTERM while the server thread answers requests;
  // stop then closes event streams and joins that thread.
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}

// The desktop program: both extensions are registered before the window exists; the window
// then lives until the user closes it.
int runDesktop(const Options& o, std::string pageOrigin) {
  CoreHost core(o.dataDir ? std::filesystem::path(*o.dataDir) : defaultDataDir(), DESKTOP_PLATFORM);
  registerWindowExtensions(core.ctx, appConfig());
  WebFiles files(embeddedFiles());
  // run blocks until the window is closed, and its value becomes the process exit code.
  std::unique_ptr<AppWindow> window =
      createAppWindow(core.ctx, files, appConfig(), std::move(pageOrigin));
  return window->run();
}

// Either X11 or Wayland counts; a variable that is set but empty counts as absent.
bool hasDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

}  // namespace

// The checks run in a fixed order: a parse error wins over --help, and --help wins over --version,
// so "--help --version" prints only the usage.
int run(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (!o.error.empty()) {
    std::cerr << o.error << "\n" << USAGE;
    return 2;
  }
  if (o.help) {
    std::cout << USAGE;
    return 0;
  }
  if (o.version) {
    std::cout << appConfig().productName << " " << appConfig().version << "\n";
    return 0;
  }
  try {
    // Asked of a build without the development server, --dev is refused before anything
    // starts: the program never loads its pages from anywhere but its own files.
    std::string pageOrigin = pageOriginFor(appConfig(), o.dev);
    // pageOriginFor has already run, so a refused --dev stops invoke and --serve too, not only the
    // window.
    if (!o.positional.empty() && o.positional[0] == "invoke") return runInvoke(o);
    // Any other positional word is an unknown command, even if --serve is also given.
    if (!o.positional.empty()) {
      std::cerr << "Perintah tidak dikenal: " << o.positional[0] << "\n" << USAGE;
      return 2;
    }
    if (o.serve) return runServe(o);
    // Only the window needs a display; --serve and invoke are chosen before this check.
    if (!hasDisplay()) {
      std::cerr << "Tidak ada layar (DISPLAY kosong). Jalankan tanpa jendela dengan:\n"
                << "  dravona --serve [--port N]\n"
                << "lalu buka alamat yang dicetak di peramban.\n";
      return 1;
    }
    return runDesktop(o, std::move(pageOrigin));
  } catch (const UserError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Kesalahan fatal: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace dravona
