// The updater against a manifest and packages served on loopback, signed with a test key:
// what installs, what is refused, and that a refusal leaves the program's file untouched.
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/domain/errors.h"
#include "shell/updater_commands.h"
#include "shell/updater_signature.h"
#include "update_signer.h"
#include "window_fixture.h"

namespace dravona::test {
namespace {

using nlohmann::json;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  // Writes with truncation, so an existing file is fully replaced.
  std::ofstream(p, std::ios::binary) << bytes;
}

// A build of the program as far as the updater can tell: bytes that carry a version mark.
std::string fakeBuild(const std::string& version) {
  // Starts with the ELF magic byte and carries one "@dravona-version=" mark, then tens of
  // kilobytes of padding. Two builds concatenated carry two marks, which packageVersionOf rejects.
  return "\x7f"
         "ELF pura-pura\n@dravona-version=" +
         version + "\nisi program " + version + std::string(70000, 'x');
}

// The download host: latest.json and one package; answers can be swapped per test.
struct UpdateHost {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  // mu guards manifestStatus, manifest and package, which the server thread reads in its handlers
  // while the test thread changes them.
  std::mutex mu;
  int manifestStatus = 200;
  json manifest;
  std::string package;

  UpdateHost() {
    http.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.status = manifestStatus;
      res.set_content(manifest.dump(), "application/json");
    });
    http.Get("/paket/dravona", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(package, "application/octet-stream");
    });
    // The server binds to a free loopback port and serves on its own thread. The constructor
    // returns only once the server reports that it is running.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
  }
  ~UpdateHost() {
    // stop() makes listen_after_bind return, so join does not wait forever.
    http.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // Offers `version` in the manifest, serving `bytes` signed with `signature`.
  void offer(const std::string& version, const std::string& bytes, const std::string& signature,
             const std::string& target = "linux-x86_64") {
    std::lock_guard lock(mu);
    package = bytes;
    manifest = {
        {"version", version},
        {"notes", "Perbaikan kecil"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{target, {{"url", url("/paket/dravona")}, {"signature", signature}}}}}};
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  // The fake executable is at version 0.2.32 with mode 0755. Both are checked after an install to
  // show the file was replaced and its mode kept.
  void SetUp() override {
    exe = dir.path() / "dravona";
    writeFile(exe, fakeBuild("0.2.32"));
    ::chmod(exe.c_str(), 0755);
    settings.endpoints = {host.url("/latest.json")};
    settings.pubkey = signer.publicKeySetting();
    settings.currentVersion = "0.2.32";
    settings.target = "linux-x86_64";
    settings.executable = exe;
  }
  void TearDown() override {
    // The listener captures this, so it is removed before the fixture's members go away.
    if (core) core->bridge.unsubscribe(listener);
  }

  // The core with the updater on the test's settings.
  void registerCommands() {
    core = std::make_unique<TestCore>(settings);
    listener = core->bridge.subscribe([this](const std::string& event, const json& payload) {
      std::lock_guard lock(eventsMu);
      // Only channel payloads are kept. eventsMu is also held by the test when it reads channel.
      if (event == CHANNEL_EVENT) channel.push_back(payload);
    });
  }

  BridgeResult call(const std::string& cmd, json args = json::object()) {
    return core->bridge.invokeBlocking("plugin:updater|" + cmd, std::move(args));
  }

  // Files beside the program other than the program itself (left-over temporary files).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(exe.parent_path())) {
      if (e.path() != exe) out.push_back(e.path().string());
    }
    return out;
  }

  TempDir dir;
  UpdateHost host;
  UpdateSigner signer;
  UpdaterSettings settings;
  std::filesystem::path exe;
  // Members are destroyed in reverse order, so core goes before signer, host and the temporary
  // directory.
  std::unique_ptr<TestCore> core;
  int listener = 0;
  std::mutex eventsMu;
  std::vector<json> channel;
};

TEST_F(UpdaterTest, GoodPackageInstallsOverTheProgramWithProgress) {
  std::string build = fakeBuild("0.2.33");
  host.offer("0.2.33", build, signer.sign(build));
  registerCommands();
  BridgeResult checked = call("check");
  ASSERT_TRUE(checked.ok) << checked.error;
  EXPECT_EQ(checked.value["version"], "0.2.33");
  EXPECT_EQ(checked.value["currentVersion"], "0.2.32");
  EXPECT_EQ(checked.value["body"], "Perbaikan kecil");
  ASSERT_TRUE(checked.value["rid"].is_number_integer());

  BridgeResult installed =
      call("download_and_install", {{"rid", checked.value["rid"]}, {"onEvent", 7}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(readFile(exe), build);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(strayFiles().empty());

  std::lock_guard lock(eventsMu);
  ASSERT_GE(channel.size(), 3u);
  // The first message announces the full package size. The chunkLength values of the progress
  // messages must add up to that same size, and the last message is finished.
  EXPECT_EQ(
      channel.front(),
      (json{{"id", 7},
            {"message", {{"event", "started"}, {"data", {{"contentLength", build.size()}}}}}}));
  EXPECT_EQ(channel.back(), (json{{"id", 7}, {"message", {{"event", "finished"}}}}));
  size_t received = 0;
  for (const auto& m : channel) {
    if (m["message"]["event"] == "progress")
      received += m["message"]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, build.size());

  // The pending update was used up by the install.
  BridgeResult again = call("download_and_install", {{"rid", checked.value["rid"]}});
  EXPECT_EQ(again.error["code"], "unknown_rid");
}

// In every case check succeeds, because the manifest is well formed. The refusal comes at
// download_and_install, and afterwards the executable and its directory must be as they were.
TEST_F(UpdaterTest, RefusedPackagesLeaveTheProgramUntouched) {
  std::string build = fakeBuild("0.2.33");
  std::string original = readFile(exe);
  UpdateSigner stranger;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const char* code;
  } cases[] = {
      {"tampered after signing", build + "!", signer.sign(build), "bad_signature"},
      {"one byte changed",
       [&] {
         std::string b = build;
         // Byte 100 lies in the build's padding. Flipping one bit keeps the length but changes the
         // signed content.
         b[100] ^= 1;
         return b;
       }(),
       signer.sign(build), "bad_signature"},
      {"signed by another key", build, stranger.sign(build), "bad_signature"},
      {"trusted comment altered", build, signer.signWithAlteredComment(build), "bad_signature"},
      {"signature not Base64", build, "%%%", "bad_signature"},
      {"replayed older build", fakeBuild("0.2.31"), signer.sign(fakeBuild("0.2.31")), "not_newer"},
      {"same build again", fakeBuild("0.2.32"), signer.sign(fakeBuild("0.2.32")), "not_newer"},
      {"build without a version", std::string(5000, 'z'), signer.sign(std::string(5000, 'z')),
       "not_newer"},
  };
  registerCommands();
  for (const auto& c : cases) {
    host.offer("0.2.33", c.served, c.signature);
    BridgeResult checked = call("check");
    ASSERT_TRUE(checked.ok) << c.name;
    BridgeResult r = call("download_and_install", {{"rid", checked.value["rid"]}});
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error["code"], c.code) << c.name;
    EXPECT_EQ(readFile(exe), original) << c.name;
    EXPECT_TRUE(strayFiles().empty()) << c.name;
  }
}

TEST_F(UpdaterTest, PackageSignedWithoutPrehashAlsoInstalls) {
  std::string build = fakeBuild("0.3.0");
  // The "Ed" form signs the bytes directly, without the BLAKE2b digest.
  host.offer("0.3.0", build, signer.sign(build, /*prehashed=*/false));
  registerCommands();
  BridgeResult checked = call("check");
  ASSERT_TRUE(checked.ok);
  BridgeResult r = call("download_and_install", {{"rid", checked.value["rid"]}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readFile(exe), build);
}

TEST_F(UpdaterTest, CheckAnswersNullWhenNothingNewerForThisPlatform) {
  registerCommands();
  struct Case {
    const char* version;
    const char* target;
  } cases[] = {{"0.2.31", "linux-x86_64"},
               {"0.2.32", "linux-x86_64"},
               {"0.2.33-beta.1", "darwin-aarch64"},
               {"0.2.33", "windows-x86_64"}};
  for (const auto& c : cases) {
    // check only reads the manifest, so the one-byte package is never downloaded.
    host.offer(c.version, "x", signer.sign("x"), c.target);
    BridgeResult r = call("check");
    ASSERT_TRUE(r.ok) << c.version << " " << r.error;
    EXPECT_TRUE(r.value.is_null()) << c.version << " " << c.target;
  }
}

// Builds an Updater directly from settings, so each case's changes to settings take effect without
// rebuilding a core.
TEST_F(UpdaterTest, FailingCheckIsAnErrorWithASentence) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
  } cases[] = {
      {"server error", [&] { host.manifestStatus = 500; }, "network"},
      {"nobody listening", [&] { settings.endpoints = {"http://127.0.0.1:1/latest.json"}; },
       "network"},
      {"not HTTPS", [&] { settings.endpoints = {"http://download.example/latest.json"}; },
       "network"},
      {"manifest without version",
       [&] {
         host.manifest = {{"notes", "x"}};
       },
       "bad_manifest"},
      {"manifest not a version",
       [&] {
         host.manifest = {{"version", "baru"}};
       },
       "bad_manifest"},
      {"no key configured", [&] { settings.pubkey = ""; }, "not_configured"},
      {"key malformed", [&] { settings.pubkey = base64Encode("untrusted comment: x\nAAAA\n"); },
       "not_configured"},
  };
  for (const auto& c : cases) {
    // Offering again restores a valid manifest after a case that replaced it.
    host.offer("0.2.33", "x", signer.sign("x"));
    UpdaterSettings saved = settings;
    {
      // Held because some arrangements change host fields that the server thread reads.
      std::lock_guard lock(host.mu);
      c.arrange();
    }
    Updater updater(settings);
    try {
      updater.check();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UserError& e) {
      EXPECT_EQ(e.extra()["code"], c.code) << c.name << ": " << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    // settings and the status are restored so the next case starts from the working configuration.
    settings = saved;
    host.manifestStatus = 200;
  }
}

// The page's own update flow through the window's bridge, progress on its channel.
class UpdaterInWindowTest : public WindowTest {
 protected:
  // updater is assigned before WindowTest::SetUp is called, so whatever that setup builds sees
  // these settings.
  void SetUp() override {
    std::filesystem::path exe = dir.path() / "dravona";
    writeFile(exe, fakeBuild("0.2.32"));
    build = fakeBuild("0.2.33");
    host.offer("0.2.33", build, signer.sign(build));
    // Fields in order: endpoints, key setting, current version, target, executable.
    updater = UpdaterSettings{
        {host.url("/latest.json")}, signer.publicKeySetting(), "0.2.32", "linux-x86_64", exe};
    WindowTest::SetUp();
  }
  TempDir dir;
  UpdateHost host;
  UpdateSigner signer;
  std::string build;
};

TEST_F(UpdaterInWindowTest, PageChecksDownloadsAndInstalls) {
  // The script wraps __dravonaEvent to record channel events for id 9 while still passing every
  // event on. It then waits up to 200 × 10 ms for finished, because progress events arrive
  // separately from the call's answer.
  json page = pageEval(*window, std::string(RECORD_EVENTS) + R"(
    const events = [];
    const seen = window.__dravonaEvent;
    window.__dravonaEvent = (e, p) => { if (e === 'channel' && p.id === 9) events.push(p.message.event); seen(e, p); };
    const call = (cmd, args) => window.webkit.messageHandlers.dravona.postMessage({cmd, args});
    const check = await call('plugin:updater|check', {});
    const done = await call('plugin:updater|download_and_install', {rid: check.value.rid, onEvent: 9});
    // Progress events travel beside the answer; wait for the last one.
    for (let i = 0; i < 200 && events.at(-1) !== 'finished'; i++)
      await new Promise((r) => setTimeout(r, 10));
    return {version: check.value.version, installed: done.ok, first: events[0], last: events.at(-1)};)");
  EXPECT_EQ(
      page,
      (json{
          {"version", "0.2.33"}, {"installed", true}, {"first", "started"}, {"last", "finished"}}));
  EXPECT_EQ(readFile(updater->executable), build);
}

// want is the sign of the comparison, or nullopt when either side is not a full three-part
// version. Parts compare as numbers, so 0.10.0 is above 0.9.9. A leading v is accepted, a
// prerelease ranks below its release, and +build metadata is ignored. Leading zeros and empty
// strings give nullopt.
TEST(UpdaterVersions, CompareAndReadFromBuilds) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> want;
  } cases[] = {
      {"0.2.33", "0.2.32", 1},          {"0.2.32", "0.2.32", 0},
      {"0.2.31", "0.2.32", -1},         {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},          {"v0.2.33", "0.2.32", 1},
      {"0.2.33-beta.1", "0.2.33", -1},  {"0.2.33-beta.2", "0.2.33-beta.1", 1},
      {"0.2.33+abc", "0.2.33", 0},      {"0.2", "0.2.0", std::nullopt},
      {"0.2.x", "0.2.0", std::nullopt}, {"01.2.3", "1.2.3", std::nullopt},
      {"", "0.0.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " " << c.b;

  EXPECT_EQ(packageVersionOf(fakeBuild("0.2.40")), "0.2.40");
  EXPECT_EQ(packageVersionOf("tanpa tanda versi"), std::nullopt);
  // Two version marks in one file are ambiguous and give nullopt.
  EXPECT_EQ(packageVersionOf(fakeBuild("0.2.40") + fakeBuild("0.2.41")), std::nullopt);
  // The program built here carries its own version where an updater will look for it.
  EXPECT_EQ(packageVersionOf(readFile(std::string(DRAVONA_BINARY_DIR) + "/dravona")), "0.2.32");
}

TEST(UpdaterSignature, KeySettingAndSignatureFormat) {
  UpdateSigner signer;
  auto key = parseUpdatePublicKey(signer.publicKeySetting());
  ASSERT_TRUE(key);
  EXPECT_TRUE(verifyUpdateSignature(*key, signer.sign("paket"), "paket"));
  EXPECT_TRUE(verifyUpdateSignature(*key, signer.sign("", false), ""));
  // One trailing space in the data is enough to fail verification.
  EXPECT_FALSE(verifyUpdateSignature(*key, signer.sign("paket"), "paket "));
  for (const char* bad : {"", "AAAA", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    EXPECT_FALSE(parseUpdatePublicKey(bad)) << bad;
  }
  // Decoding is strict. Padding may appear only as the end of a complete four-character group, and
  // spaces or text after padding are rejected.
  EXPECT_EQ(base64Decode("YWJj"), "abc");
  EXPECT_EQ(base64Decode("YWI="), "ab");
  EXPECT_EQ(base64Decode("YQ=="), "a");
  for (const char* bad : {"YQ=", "Y===", "YW=j", "YW J", "YQ==YQ=="}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace dravona::test
