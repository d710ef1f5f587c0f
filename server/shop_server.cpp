// Start-up of the shop server: data directory, signing key, store, routes and listener.
#include "server/shop_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/platform/random.h"
#include "server/context.h"
#include "server/demo_seed.h"
#include "server/http.h"
#include "server/pg_store.h"
#include "server/routes.h"
#include "server/sqlite_store.h"

namespace dravona::server {

namespace fs = std::filesystem;

namespace {
// Shortest accepted signing key, in characters. It applies both to a key given in the options and
// to one read from signing.key.
constexpr size_t SIGNING_KEY_MIN = 32;
// Enough for hundreds of idle or slow connections beside the real ones.
constexpr size_t MAX_WORKERS = 512;

bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// Drops trailing whitespace first, then skips leading whitespace, so "  abc\n" becomes "abc" and a
// final newline in a hand-edited key file does not count toward the key length.
std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t a = 0;
  while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  return s.substr(a);
}

// The signing key kept in the data directory: created once with a random value, owner-only.
std::string signingKeyFromDir(const std::string& dir) {
  std::string path = dir + "/signing.key";
  // O_EXCL combines the existence check and the creation in one call. The call succeeds only when
  // no key file exists yet, so a key already on disk is never overwritten, and the new file has
  // mode 0600 from the moment it appears.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    std::string key = randomHex(32);
    // A short or failed write throws, so start-up never goes on with a key that was only partly
    // stored.
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("Tidak dapat menulis kunci penanda di " + path);
    return key;
  }
  // Reached when the file already exists or open failed for another reason. Any group or other
  // permission bit is cleared before the key is read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    std::cerr << "[server] " << path << " dapat dibaca pengguna lain; izinnya dijadikan 0600\n";
    ::chmod(path.c_str(), 0600);
  }
  // A missing or unreadable file gives an empty string here, which the length check below then
  // refuses.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string key = trimmed(ss.str());
  if (key.size() < SIGNING_KEY_MIN) {
    throw std::runtime_error("Kunci penanda di " + path + " terlalu pendek (minimal 32 karakter).");
  }
  return key;
}
}  // namespace

// Appends each mail as one JSON line with to, subject and body to the outbox file. The mutex stops
// lines from concurrent sends from interleaving. If the file cannot be opened, the error is only
// logged and the mail is dropped.
void MailOutbox::send(const std::string& to, const std::string& subject, const std::string& body) {
  std::lock_guard lock(mu_);
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) {
    std::cerr << "[server/mail] tidak dapat menulis kotak keluar surel " << path_ << "\n";
    return;
  }
  std::string line = nlohmann::json{{"to", to}, {"subject", subject}, {"body", body}}.dump() + "\n";
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

// Members are destroyed in reverse order of declaration, so ctx outlives the router and the HTTP
// server whose handlers refer to it. stopped is written by the listener thread and polled by
// start().
struct ShopServer::Impl {
  std::unique_ptr<ServerContext> ctx;
  std::unique_ptr<httplib::Server> http;
  std::unique_ptr<Router> router;
  std::thread thread;
  int port = -1;
  std::atomic<bool> stopped{false};
  std::optional<DemoAccount> demo;
};

// All option checks run before anything is created on disk, so a rejected combination leaves no
// data directory behind.
ShopServer::ShopServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  if (options.dataDir.empty()) throw std::runtime_error("--data DIR wajib diisi.");
  if (options.testHooks && !isLoopback(options.host)) {
    throw std::runtime_error("Kait uji coba hanya boleh dipakai pada alamat loopback.");
  }
  // Passes when both files are given (HTTPS) or neither is given (plain HTTP). It throws when only
  // one of the two is set.
  if (options.certFile.empty() != options.keyFile.empty()) {
    throw std::runtime_error("HTTPS butuh sertifikat dan kunci sekaligus (--cert dan --key).");
  }
  // Permissions are set only on a directory created here. An existing directory keeps whatever
  // mode it already has.
  if (!fs::exists(options.dataDir)) {
    // A new data directory holds password hashes and the signing key: owner only.
    fs::create_directories(options.dataDir);
    fs::permissions(options.dataDir, fs::perms::owner_all, fs::perm_options::replace);
  }
  // A key in the options takes precedence. The key file is read, or created, only when signingKey
  // is empty.
  std::string key =
      options.signingKey.empty() ? signingKeyFromDir(options.dataDir) : options.signingKey;
  if (key.size() < SIGNING_KEY_MIN) {
    throw std::runtime_error("Kunci penanda token terlalu pendek (minimal 32 karakter).");
  }
  const Clock& clock = options.clock ? *options.clock : systemClock();
  std::unique_ptr<Store> store;
  // An empty storeUrl selects the SQLite file inside the data directory. Otherwise the URL and
  // pool size go to the Postgres store.
  if (options.storeUrl.empty()) {
    store = SqliteStore::open(options.dataDir + "/dravona-server.db");
  } else {
    store = PgStore::open({options.storeUrl, options.storePoolSize});
  }
  std::string mail = options.dataDir + "/mail-outbox.jsonl";
  // The context takes ownership of the store and must exist before any route is registered,
  // because every register call receives it.
  impl_->ctx = std::make_unique<ServerContext>(options, std::move(store), clock, key, mail);

  if (!options.certFile.empty()) {
    auto ssl =
        std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!ssl->is_valid())
      throw std::runtime_error("Sertifikat atau kunci HTTPS tidak dapat dibaca.");
    impl_->http = std::move(ssl);
  } else {
    impl_->http = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *impl_->http;
  applyConnectionLimits(http, MAX_WORKERS);
  impl_->router = std::make_unique<Router>(http, *impl_->ctx);
  installPreRouting(http, *impl_->ctx, *impl_->router);
  registerAuthRoutes(*impl_->router, *impl_->ctx);
  registerDeviceRoutes(*impl_->router, *impl_->ctx);
  registerUserRoutes(*impl_->router, *impl_->ctx);
  registerPromoRoutes(*impl_->router, *impl_->ctx);
  registerCustomerRoutes(*impl_->router, *impl_->ctx);
  registerCashRoutes(*impl_->router, *impl_->ctx);
  registerSyncRoutes(*impl_->router, *impl_->ctx);
  registerAppRoutes(*impl_->router, *impl_->ctx);
  registerSettingsRoutes(*impl_->router, *impl_->ctx, http);
  // Test routes are added only with testHooks, which the check above already limits to loopback
  // hosts.
  if (options.testHooks) registerTestRoutes(*impl_->router, *impl_->ctx);
  if (options.demo) {
    // Without a configured password, each --demo start draws a new random one. The result is kept
    // in impl_->demo so that demoAccount() can report it.
    std::string password = options.demoPassword.empty() ? randomHex(6) : options.demoPassword;
    impl_->demo = ensureDemoAccount(*impl_->ctx, password);
  }
}

ShopServer::~ShopServer() { stop(); }

int ShopServer::start() {
  httplib::Server& http = *impl_->http;
  const auto& o = impl_->ctx->options;
  // Port 0 lets the library choose and return a free port. For a fixed port, for example 6005, a
  // successful bind returns 6005 and a failed bind returns -1.
  int port = o.port == 0 ? http.bind_to_any_port(o.host)
                         : (http.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port < 0) {
    throw std::runtime_error("Tidak dapat membuka " + o.host + ":" + std::to_string(o.port) +
                             " (mungkin sudah dipakai).");
  }
  impl_->port = port;
  impl_->stopped = false;
  // http refers to the server owned by impl_, which lives until the ShopServer is destroyed.
  // stopped is set whenever listening returns, for any reason.
  impl_->thread = std::thread([this, &http] {
    http.listen_after_bind();
    impl_->stopped = true;
  });
  // Polls every 1 ms until the server reports running, or until the listener thread has already
  // finished, so start never waits forever when listening ends at once.
  while (!http.is_running() && !impl_->stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port;
}

void ShopServer::run() {
  start();
  // Blocks until another thread calls stop() or listening ends on its own.
  impl_->thread.join();
}

void ShopServer::stop() {
  // Also runs from the destructor. A second call finds the thread no longer joinable and only asks
  // the server to stop again.
  if (!impl_ || !impl_->http) return;
  impl_->http->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// -1 until start() has bound a port.
int ShopServer::port() const { return impl_->port; }

Store& ShopServer::store() { return *impl_->ctx->store; }

std::optional<DemoAccount> ShopServer::demoAccount() const { return impl_->demo; }

}  // namespace dravona::server
