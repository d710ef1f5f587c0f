// The updater's work: manifest, download, signature and version checks, atomic install.
#include "shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "core/bridge/context.h"
#include "core/domain/errors.h"
#include "shell/updater_signature.h"

namespace dravona {

namespace {

// This build's version in its own bytes, where packageVersionOf finds it in a package.
[[gnu::used]] const char VERSION_MARK[] = "\n@dravona-version=" DRAVONA_CLIENT_VERSION "\n";
// Must stay identical to the start of VERSION_MARK, which the gnu::used attribute keeps in the
// binary even though no code reads it; packageVersionOf scans package bytes for this prefix and
// reads the version up to the next newline.
constexpr std::string_view MARK_PREFIX = "\n@dravona-version=";

// Caps on the reply body, enforced chunk by chunk in onBody: 1 MiB for a manifest and 1 GiB for a
// package.
constexpr size_t MANIFEST_MAX_BYTES = 1 << 20;
constexpr size_t PACKAGE_MAX_BYTES = size_t(1) << 30;

using json = nlohmann::json;

// Chosen at compile time; on any other architecture the platform key becomes "linux-unknown".
const char* targetArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

// Plain HTTP only to this machine (tests, a local mirror); anything else must be HTTPS.
bool urlAllowed(const std::string& url) {
  if (url.rfind("https://", 0) == 0) return true;
  for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                            "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
    if (url.rfind(local, 0) == 0) return true;
  }
  return false;
}

// replied is true only when libcurl finished without a transport error, and status then holds the
// HTTP code. A body cut off by the size limit leaves replied false and sets tooLarge.
struct Fetched {
  bool replied = false;
  long status = 0;
  std::string body;
  bool tooLarge = false;
};

// Handed to onBody through CURLOPT_WRITEDATA. progress may be null or hold an empty function;
// started ensures "started" is sent at most once per fetch.
struct FetchState {
  Fetched* out;
  CURL* curl;
  size_t limit;
  const UpdateProgress* progress;
  bool started = false;
};

// The first body chunk arrives after the headers, so curl already knows the Content-Length by
// then; curl reports -1 when it is unknown, which becomes null.
void announceStart(FetchState& s) {
  if (s.started || !s.progress || !*s.progress) return;
  s.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  (*s.progress)(json{{"event", "started"},
                     {"data", {{"contentLength", length >= 0 ? json(length) : json(nullptr)}}}});
}

// Checks the limit before appending, so the body never grows past it. Returning 0 instead of n
// makes libcurl abort with a write error. Example: with a 1,048,576-byte limit, a 1,048,000-byte
// body plus a 1,000-byte chunk exceeds it and ends the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& s = *static_cast<FetchState*>(user);
  size_t n = size * count;
  if (s.out->body.size() + n > s.limit) {
    s.out->tooLarge = true;
    return 0;
  }
  announceStart(s);
  s.out->body.append(data, n);
  if (s.progress && *s.progress)
    (*s.progress)(json{{"event", "progress"}, {"data", {{"chunkLength", n}}}});
  return n;
}

// Never throws; any failure comes back as replied=false or as a non-200 status. call_once makes
// the global libcurl setup happen once, even when fetches start on several worker threads.
Fetched fetch(const std::string& url, size_t limit, const UpdateProgress* progress) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Fetched out;
  CURL* curl = curl_easy_init();
  if (!curl) return out;
  FetchState state{&out, curl, limit, progress};
  std::string agent = std::string(PRODUCT_NAME) + "/" + CLIENT_VERSION;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The first URL may be http or https, but redirects may only go to https, at most five times.
  // NOSIGNAL keeps libcurl from using signals in a threaded program. The low-speed pair aborts a
  // transfer that moves under 1 byte/s for 60 s.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    out.replied = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (out.status == 200) announceStart(state);  // an empty body still starts and ends
  }
  curl_easy_cleanup(curl);
  return out;
}

// A non-object input fails the same way as a missing, non-string or empty field. This includes the
// discarded value json::parse returns for text that is not JSON.
std::string requireString(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string() ||
      obj[key].get<std::string>().empty()) {
    throw UserError("Berkas info pembaruan tidak sah.", json{{"code", "bad_manifest"}});
  }
  return obj[key].get<std::string>();
}

// An absent or non-string field yields "", never an error.
std::string optionalString(const json& obj, const char* key) {
  return obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : "";
}

// pre is everything after the first '-' (build metadata already removed) and is compared as a
// plain string.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

// At most 9 digits, so v stays under 10^9 and cannot overflow. A leading zero is refused except
// for "0" itself: "07" gives nullopt, "0" gives 0.
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::optional<Version> parseVersion(std::string_view s) {
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  s = s.substr(0, s.find('+'));
  Version v;
  size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  size_t a = s.find('.');
  size_t b = a == std::string_view::npos ? a : s.find('.', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto major = number(s.substr(0, a));
  auto minor = number(s.substr(a + 1, b - a - 1));
  auto patch = number(s.substr(b + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Serializes install across every Updater in the process, so two installs never interleave their
// temp-file and rename steps.
std::mutex g_installMu;

}  // namespace

// Pre-release tags are compared byte-wise, not by dot-separated fields. So "1.2.3-rc.10" is older
// than "1.2.3-rc.2", and "1.2.3-rc.1" versus "1.2.3" gives -1.
std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto x = parseVersion(a), y = parseVersion(b);
  if (!x || !y) return std::nullopt;
  auto key = [](const Version& v) { return std::tie(v.major, v.minor, v.patch); };
  if (key(*x) != key(*y)) return key(*x) < key(*y) ? -1 : 1;
  if (x->pre == y->pre) return 0;
  if (x->pre.empty()) return 1;  // a release is newer than its pre-releases
  if (y->pre.empty()) return -1;
  return x->pre < y->pre ? -1 : 1;
}

// Collects every marked version that ends in a newline within 64 bytes and parses. The set lets
// repeated copies of the same version count once, while two different versions, or none, give
// nullopt. Searching again from at+1 also finds overlapping marks.
std::optional<std::string> packageVersionOf(std::string_view bytes) {
  std::set<std::string> found;
  for (size_t at = bytes.find(MARK_PREFIX); at != std::string_view::npos;
       at = bytes.find(MARK_PREFIX, at + 1)) {
    std::string_view rest = bytes.substr(at + MARK_PREFIX.size(), 64);
    size_t end = rest.find('\n');
    if (end == std::string_view::npos) continue;
    std::string version(rest.substr(0, end));
    if (parseVersion(version)) found.insert(version);
  }
  if (found.size() != 1) return std::nullopt;
  return *found.begin();
}

UpdaterSettings updaterSettingsFrom(const AppConfig& config) {
  UpdaterSettings s;
  s.endpoints = config.updater.endpoints;
  s.pubkey = config.updater.pubkey;
  s.currentVersion = config.version;
  s.target = std::string("linux-") + targetArch();
  std::error_code ec;
  // If the symlink cannot be read, ec is set and the path stays empty, which install then refuses.
  s.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return s;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

// Endpoints are tried in order. Non-HTTPS ones and unreachable ones are skipped, and lastError
// keeps the most recent reason. The first endpoint answering 200 decides the result: a bad
// manifest there throws instead of moving on to the next endpoint.
std::optional<UpdateOffer> Updater::check() const {
  if (settings_.endpoints.empty() || !parseUpdatePublicKey(settings_.pubkey)) {
    throw UserError("Pembaruan belum diatur pada versi program ini.",
                    json{{"code", "not_configured"}});
  }
  std::string lastError = "Server pembaruan tidak dapat dihubungi.";
  for (const auto& endpoint : settings_.endpoints) {
    if (!urlAllowed(endpoint)) {
      lastError = "Alamat pembaruan harus memakai HTTPS.";
      continue;
    }
    Fetched f = fetch(endpoint, MANIFEST_MAX_BYTES, nullptr);
    if (!f.replied) continue;
    if (f.status != 200) {
      lastError =
          "Server pembaruan menjawab dengan kesalahan (HTTP " + std::to_string(f.status) + ").";
      continue;
    }
    json manifest = json::parse(f.body, nullptr, false);
    std::string version = requireString(manifest, "version");
    auto newer = compareVersions(version, settings_.currentVersion);
    if (!newer) throw UserError("Berkas info pembaruan tidak sah.", json{{"code", "bad_manifest"}});
    // An equal or older manifest version means no offer, not an error.
    if (*newer <= 0) return std::nullopt;
    const json& platforms = manifest.value("platforms", json::object());
    // A manifest without platforms, or without this target, also yields no offer.
    if (!platforms.is_object() || !platforms.contains(settings_.target)) return std::nullopt;
    const json& entry = platforms[settings_.target];
    UpdateOffer offer{version,
                      optionalString(manifest, "notes"),
                      optionalString(manifest, "pub_date"),
                      requireString(entry, "url"),
                      requireString(entry, "signature"),
                      manifest};
    return offer;
  }
  // Reached only when no endpoint answered 200.
  throw UserError(lastError, json{{"code", "network"}});
}

// Verifies the signature before reading the version, so the version comes from signed bytes. It
// must be newer than the running version and equal to the version the manifest offered.
std::string Updater::download(const UpdateOffer& offer, const UpdateProgress& progress) const {
  auto key = parseUpdatePublicKey(settings_.pubkey);
  if (!key) {
    throw UserError("Pembaruan belum diatur pada versi program ini.",
                    json{{"code", "not_configured"}});
  }
  if (!urlAllowed(offer.url)) {
    throw UserError("Alamat pembaruan harus memakai HTTPS.", json{{"code", "bad_manifest"}});
  }
  Fetched f = fetch(offer.url, PACKAGE_MAX_BYTES, &progress);
  if (!f.replied || f.status != 200) {
    throw UserError("Paket pembaruan gagal diunduh. Periksa koneksi lalu coba lagi.",
                    json{{"code", "network"}});
  }
  // Sent before verification, so a "finished" event does not mean the package was accepted.
  if (progress) progress(json{{"event", "finished"}});
  if (!verifyUpdateSignature(*key, offer.signature, f.body)) {
    throw UserError("Tanda tangan paket pembaruan tidak sah. Pembaruan dibatalkan.",
                    json{{"code", "bad_signature"}});
  }
  auto version = packageVersionOf(f.body);
  auto newer = version ? compareVersions(*version, settings_.currentVersion) : std::nullopt;
  if (!newer || *newer <= 0 || *version != offer.version) {
    throw UserError("Paket pembaruan bukan versi yang lebih baru. Pembaruan dibatalkan.",
                    json{{"code", "not_newer"}});
  }
  return std::move(f.body);
}

// Writes the package to a hidden temp file in the target's own directory, so rename replaces the
// target atomically on one filesystem. The current permission bits are kept (0755 if stat fails)
// and owner execute is added.
void Updater::install(const std::string& package) const {
  std::lock_guard lock(g_installMu);
  const std::filesystem::path& target = settings_.executable;
  auto fail = [](const std::string& why) {
    throw UserError("Pembaruan tidak dapat dipasang: " + why, json{{"code", "install"}});
  };
  if (target.empty()) fail("lokasi program tidak diketahui.");
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
  // Example: /opt/app/dravona gets a sibling named ".dravona." plus a suffix ending in six X,
  // which mkstemp replaces in place through temp.data().
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".pembaruan-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(std::strerror(errno));
  // Closes and removes the temp file before throwing, so a failed write leaves the target
  // untouched.
  auto abandon = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(why);
  };
  // Loops over partial writes and retries on EINTR; a zero or negative result otherwise abandons
  // the install.
  for (size_t done = 0; done < package.size();) {
    ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abandon(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  // The data is flushed to disk before the name is switched, so after a crash the target holds
  // either the old or the complete new file.
  if (::fchmod(fd, mode | S_IXUSR) != 0 || ::fsync(fd) != 0) abandon(std::strerror(errno));
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it.
    int err = errno;
    ::unlink(temp.c_str());
    fail(std::strerror(err));
  }
  // Syncing the directory makes the rename itself durable; a failure to open it is ignored because
  // the install has already happened.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace dravona
