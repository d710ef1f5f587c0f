/*
 * Checks resolveWebRequest and inlineScriptHashes against a fixed fake file table. It covers path
 * resolution with fallback to /index.html and the MIME type of each file. It also checks a CSP
 * that lists each inline script by its SHA-256 hash, an HTML transform applied before hashing, and
 * a 404 from an empty table.
 */
#include "shell/web_content.h"

#include <gtest/gtest.h>

#include "fake_files.h"
#include "shell/config.h"

using namespace dravona;
using dravona::testing::FakeFiles;
using dravona::testing::TEST_INDEX_HTML;

namespace {
// Built on first call and kept for the whole run, so every WebFiles in these tests points into the
// same table.
const FakeFiles& files() {
  static FakeFiles f({{"/index.html", TEST_INDEX_HTML},
                      {"/assets/app.js", "console.log(1)"},
                      {"/laporan.html", "<html><head></head>laporan</html>"},
                      {"/bantuan/index.html", "<html><head></head>bantuan</html>"},
                      {"/manifest.webmanifest", "{}"},
                      {"/fonts/a.woff2", "x"}});
  return f;
}

// Returns the first header whose name matches exactly, with case counting, or an empty string when
// there is none.
std::string header(const WebResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}
}  // namespace

TEST(WebContent, ResolvesPathsWithSinglePageFallback) {
  WebFiles web(files().table());
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
      {"/laporan", "/laporan.html", "text/html; charset=utf-8"},
      {"/bantuan", "/bantuan/index.html", "text/html; charset=utf-8"},
      {"/bantuan/", "/bantuan/index.html", "text/html; charset=utf-8"},
      {"/kasir/123", "/index.html", "text/html; charset=utf-8"},
      {"/../../etc/passwd", "/index.html", "text/html; charset=utf-8"},
      {"/manifest.webmanifest", "/manifest.webmanifest", "application/manifest+json"},
      {"/fonts/a.woff2", "/fonts/a.woff2", "font/woff2"},
  };
  // Extensionless paths resolve to name.html or name/index.html; any other unknown path, including
  // one that climbs with "..", falls back to /index.html, and only HTML replies carry a CSP.
  for (const auto& c : cases) {
    WebResponse r = resolveWebRequest(web, c.request, appConfig().csp);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.path, c.served) << c.request;
    EXPECT_EQ(r.mime, c.mime) << c.request;
    EXPECT_EQ(header(r, "Content-Type"), c.mime) << c.request;
    EXPECT_EQ(r.html, !header(r, "Content-Security-Policy").empty()) << c.request;
  }
  // A non-HTML file is served with its original bytes, decompressed, even when the CSP is empty.
  EXPECT_EQ(resolveWebRequest(web, "/assets/app.js", {}).body, "console.log(1)");
}

TEST(WebContent, CspAllowsExactlyTheInlineScriptsByHash) {
  // echo -n "document.documentElement.dataset.tema='ok';" | openssl dgst -sha256 -binary | base64
  auto hashes = inlineScriptHashes(TEST_INDEX_HTML);
  // Each hash already comes quoted in CSP form, ready to paste into a directive.
  ASSERT_EQ(hashes.size(), 1u);  // the module script has a src and is not hashed
  EXPECT_EQ(hashes[0], "'sha256-mVpUQNweSqkPj3Zg7EA6QrN1i8X5HZoM9T+eNOOjBPE='");

  WebResponse r = resolveWebRequest(WebFiles(files().table()), "/kasir", appConfig().csp);
  std::string csp = header(r, "Content-Security-Policy");
  // script-src holds 'self' plus the computed hash and nothing else, while style-src allows inline
  // styles.
  EXPECT_NE(csp.find("script-src 'self' " + hashes[0] + ";"), std::string::npos) << csp;
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << csp;
  size_t scriptSrc = csp.find("script-src");
  std::string scriptDirective = csp.substr(scriptSrc, csp.find(';', scriptSrc) - scriptSrc);
  EXPECT_EQ(scriptDirective.find("unsafe-inline"), std::string::npos) << scriptDirective;
  // The policy must begin with default-src and base-uri, directly followed by script-src.
  EXPECT_EQ(csp.rfind("default-src 'self'; base-uri 'self'; script-src", 0), 0u) << csp;
  EXPECT_NE(csp.find("object-src 'none'; frame-ancestors 'none'"), std::string::npos);
  // connect-src lists the loopback address and port from appConfig, and the policy carries the
  // ipc: entries.
  EXPECT_NE(csp.find("connect-src 'self' http://127.0.0.1:6005 "), std::string::npos) << csp;
  EXPECT_NE(csp.find(" ipc: http://ipc.localhost;"), std::string::npos) << csp;
}

TEST(WebContent, InlineScriptDetection) {
  struct Case {
    const char* html;
    size_t hashes;
  } cases[] = {
      {"<script>a()</script><SCRIPT>b()</SCRIPT>", 2},
      {"<script src=\"/x.js\"></script>", 0},
      {"<script type=module src='/x.js'></script>", 0},
      {"<script data-src=\"x\">c()</script>", 1},  // data-src is not src
      {"<script>unterminated", 0},
      {"", 0},
  };
  // Tag names match without regard to case, a src attribute excludes a script while data-src does
  // not, and an unterminated script is not counted.
  for (const auto& c : cases) EXPECT_EQ(inlineScriptHashes(c.html).size(), c.hashes) << c.html;
}

TEST(WebContent, TransformRunsBeforeHashing) {
  WebFiles web(files().table());
  // The transform rewrites the inline script's text before the page is returned.
  WebResponse r = resolveWebRequest(web, "/", appConfig().csp, [](std::string html) {
    return html.replace(html.find("'ok'"), 4, "'changed'");
  });
  auto want = inlineScriptHashes(r.body);
  // The CSP carries the hash of the transformed body, so hashing runs after the transform.
  EXPECT_NE(header(r, "Content-Security-Policy").find(want[0]), std::string::npos);
  EXPECT_NE(r.body.find("'changed'"), std::string::npos);
}

TEST(WebContent, EmptyTableAnswersNotFound) {
  // With no files at all, even the index fallback has nothing to serve.
  WebFiles web({});
  EXPECT_EQ(resolveWebRequest(web, "/", {}).status, 404);
}
